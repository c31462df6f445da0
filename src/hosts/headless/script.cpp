// The script parser: text in, timed commands out, or the first line that is wrong.
#include "hosts/headless/script.h"

#include <array>
#include <cctype>
#include <charconv>
#include <iomanip>
#include <sstream>

#include "pc/pc_keyboard.h"
#include "pc/virtual_clock.h"

namespace {

// One table serves two commands: shift stores the flags as they stand, while pointer looks up the
// same names and then swaps the two bits.
struct ShiftName {
    std::string_view name;
    uint8_t flags;
};

// Bit 0 is the right Shift key, bit 1 the left one.
constexpr std::array<ShiftName, 4> shift_names = {{
    {"none", 0x00},
    {"right", 0x01},
    {"left", 0x02},
    {"both", 0x03},
}};

// Times up to about 31 years of virtual play: far beyond any run, and safe
// from overflow when turned into clock units.
constexpr size_t max_time_whole_digits = 12;
// Three decimals of a millisecond reach down to one microsecond, the unit the time is stored in. A
// fourth digit would meet a scale of zero in parse_time_us and be lost without a word.
constexpr size_t max_time_decimals = 3;

// A bad line is quoted in its error only so far; the rest is cut off.
constexpr size_t max_quoted_characters = 60;

// Thrown by the helpers below, which don't know the line they work on. parse_script catches it and
// adds the line number.
struct Failure {
    std::string message;
};

// A carriage return is not a blank here, so it doesn't end a word; trim and the text command strip
// it on their own.
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// The result is a view into the caller's characters, so it lives only as long as they do.
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (is_blank(text.front()) || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Splits off the first word; `rest` keeps what follows the one blank after it.
std::string_view take_word(std::string_view& text)
{
    size_t end = 0;
    while (end < text.size() && !is_blank(text[end]))
        ++end;
    const std::string_view word = text.substr(0, end);
    // The blank that ended the word stays at the front of `text`. Callers drop it with
    // skip_blanks, or, for the text command, remove exactly one so that further leading blanks are
    // typed.
    text.remove_prefix(end);
    return word;
}

void skip_blanks(std::string_view& text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
}

std::string quoted(std::string_view text)
{
    // The limit counts bytes: 60 are quoted whole, while 61 become the first 60 followed by three
    // dots.
    if (text.size() > max_quoted_characters)
        return "\"" + std::string(text.substr(0, max_quoted_characters)) + "...\"";
    return "\"" + std::string(text) + "\"";
}

// Works in integers, so no rounding creeps in. "12.5" gives 12, then 12000 us, then 5 * 100 more:
// 12500. Signs, exponents and blanks are refused because each character must be a digit.
std::optional<uint64_t> parse_time_us(std::string_view text)
{
    const size_t dot = text.find('.');
    // Without a dot the search yields npos, and substr then takes the whole text.
    const std::string_view whole = text.substr(0, dot);
    const std::string_view decimals =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // Twelve digits stay below 10^12 ms, which is 10^18 ns once parse_script multiplies up, and
    // that still fits in 64 bits. An empty whole part means ".5" is refused; "0.5" is the way to
    // write it.
    if (whole.empty() || whole.size() > max_time_whole_digits)
        return std::nullopt;
    // A dot must be followed by one to three digits, so "5." is an error rather than 5.
    if (dot != std::string_view::npos && (decimals.empty() || decimals.size() > max_time_decimals))
        return std::nullopt;
    uint64_t us = 0;
    for (const char c : whole) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        us = us * 10 + static_cast<uint64_t>(c - '0');
    }
    us *= 1000;
    // The first decimal is worth 100 us, the next 10, the last 1, so missing digits count as
    // zeros.
    uint64_t scale = 100;
    for (const char c : decimals) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        us += static_cast<uint64_t>(c - '0') * scale;
        scale /= 10;
    }
    return us;
}

// Succeeds only when the whole text is one number that fits Integer. A minus sign is taken for
// signed types only, and a "0x" prefix must be removed by the caller.
template <typename Integer> std::optional<Integer> parse_integer(std::string_view text, int base = 10)
{
    Integer value{};
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The first test catches text that isn't a number and values out of range; the second catches
    // leftovers, as in "12a".
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string lower_case(std::string_view text)
{
    std::string lower(text);
    // The cast matters because tolower is undefined for a negative char, which a byte from 0x80 up
    // can be.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Keeps error messages readable: printable ASCII appears in quotes and everything else as hex, so
// a tab becomes "byte 0x09".
std::string describe_character(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return "'" + std::string(1, c) + "'";
    std::ostringstream text;
    // As an unsigned char the byte would print as a character; the int makes it a number.
    text << "byte 0x" << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(byte);
    return text.str();
}

// Tries three forms in order: hex code, single character, key name. A lone "0" is therefore the
// character, and a bare "0x" is too short for hex and ends up looked up as a name.
uint16_t parse_key_code(std::string_view argument)
{
    if (argument.empty())
        throw Failure{"key needs a code, a key name or a character"};
    if (argument.size() > 2 && argument[0] == '0' && (argument[1] == 'x' || argument[1] == 'X')) {
        const std::string_view digits = argument.substr(2);
        // The digit count is limited as well as the value, so "0x00041" is refused although it
        // would fit in 16 bits.
        const auto code = digits.size() <= 4 ? parse_integer<uint16_t>(digits, 16) : std::nullopt;
        if (!code)
            throw Failure{"key code " + quoted(argument) + " is not a 16-bit hex number"};
        return *code;
    }
    if (argument.size() == 1) {
        // Zero from either lookup means no such key. A hex code skips that test, so 0x0000 passes
        // through as given.
        const uint16_t code = us_keystroke_for_character(static_cast<uint8_t>(argument[0]));
        if (code == 0)
            throw Failure{"no key types " + describe_character(argument[0])};
        return code;
    }
    // Names match in any case, since the argument is lowered first; single characters above keep
    // theirs, so "a" and "A" can differ.
    const uint16_t code = keystroke_for_named_key(lower_case(argument));
    if (code == 0)
        throw Failure{"unknown key " + quoted(argument) +
                      " (use 0xHHHH, a single character, or one of enter esc space backspace tab left "
                      "right up down home end ins del f1-f10)"};
    return code;
}

void require_no_argument(std::string_view command, std::string_view argument)
{
    if (!argument.empty())
        throw Failure{std::string(command) + " takes no argument, found " + quoted(argument)};
}

std::string require_path(std::string_view command, std::string_view argument)
{
    if (argument.empty())
        throw Failure{std::string(command) + " needs a file name"};
    return std::string(argument);
}

// Capital digits are refused. check_script_level_set compares hashes as plain strings, so one
// value must have one spelling.
bool is_level_set_hash(std::string_view word)
{
    return word.size() == 16 && word.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// One non-blank, non-comment line after its time: appends its commands.
void parse_command(std::string_view text, ScriptCommand base, ParsedScript& parsed)
{
    std::vector<ScriptCommand>& commands = parsed.commands;
    const std::string_view command = take_word(text);
    // `text` keeps its argument verbatim after the one separating blank.
    std::string_view verbatim = text;
    if (!verbatim.empty())
        verbatim.remove_prefix(1);
    skip_blanks(text);
    // Blanks at both ends are gone, but those inside remain, which lets file names and level set
    // names contain spaces.
    const std::string_view argument = trim(text);

    // The copy brings the time, the due units and the line; each branch fills in its action and
    // data.
    ScriptCommand c = base;
    if (command.empty()) {
        throw Failure{"a command must follow the time"};
    } else if (command == "key") {
        // After trimming, a blank can only stand between two words. The space key itself is
        // written as "key space".
        if (argument.find_first_of(" \t") != std::string_view::npos)
            throw Failure{"key takes one code, found " + quoted(argument) + " (use text to type several)"};
        c.action = ScriptAction::key;
        c.key = parse_key_code(argument);
    } else if (command == "text") {
        // Only carriage returns go; trailing blanks are part of what is typed.
        while (!verbatim.empty() && (verbatim.back() == '\r'))
            verbatim.remove_suffix(1);
        if (verbatim.empty())
            throw Failure{"text needs something to type"};
        // Each character is checked now, so a script with an untypeable one fails at parsing
        // instead of halfway through a run.
        for (const char ch : verbatim) {
            if (keystroke_for_text_character(ch) == 0)
                throw Failure{"text: no key types " + describe_character(ch) + " (type it with alt)"};
        }
        // One command keeps the characters as they are; they become keystrokes
        // only as the game makes room for them.
        c.action = ScriptAction::text;
        c.text = std::string(verbatim);
    } else if (command == "alt") {
        // Starting from false for an empty argument makes a bare "alt" an error, and the digit
        // test also keeps out a minus sign.
        bool digits_only = !argument.empty();
        for (const char ch : argument)
            digits_only = digits_only && std::isdigit(static_cast<unsigned char>(ch));
        // A number too large for 32 bits comes back empty too and gets the same message.
        const auto decimal = digits_only ? parse_integer<uint32_t>(argument) : std::nullopt;
        if (!decimal)
            throw Failure{"alt needs a decimal code, found " + quoted(argument)};
        c.action = ScriptAction::key;
        // The code is turned into a keystroke here, so a run sees an ordinary key action and can't
        // tell alt from key.
        c.key = keystroke_for_alt_code(*decimal);
    } else if (command == "click") {
        require_no_argument(command, argument);
        c.action = ScriptAction::click;
    } else if (command == "mouse") {
        // Negative numbers are allowed, for motion the other way.
        const auto mickeys = parse_integer<int32_t>(argument);
        if (!mickeys)
            throw Failure{"mouse needs a whole number of mickeys, found " + quoted(argument)};
        c.action = ScriptAction::mouse;
        c.value = *mickeys;
    } else if (command == "shift") {
        c.action = ScriptAction::shift;
        bool known = false;
        for (const ShiftName& shift : shift_names) {
            if (shift.name == argument) {
                c.value = shift.flags;
                known = true;
            }
        }
        if (!known)
            throw Failure{"shift must be none, left, right or both, found " + quoted(argument)};
    } else if (command == "pointer") {
        std::string_view rest = argument;
        // A missing word is empty, which parse_integer refuses, so too few arguments end in the
        // shared error below.
        const auto x = parse_integer<int32_t>(take_word(rest));
        skip_blanks(rest);
        const auto y = parse_integer<int32_t>(take_word(rest));
        skip_blanks(rest);
        const std::string_view buttons = trim(rest);
        // A pointer rather than a flags value, because "none" is a valid match with flags 0 and
        // must differ from no match at all.
        const ShiftName* held = nullptr;
        for (const ShiftName& name : shift_names) {
            if (name.name == buttons)
                held = &name;
        }
        // The order counts: x and y must be known to hold values before they are dereferenced.
        // Extra words stay in `buttons`, match no name and fail here as well.
        if (!x || !y || *x < 0 || *x > 319 || *y < 0 || *y > 199 || held == nullptr)
            throw Failure{"pointer needs X 0-319, Y 0-199 and none, left, right or both, found " +
                          quoted(argument)};
        // The buttons' names are the shift keys': left is bit 1 there, bit 0 here.
        const int bits = ((held->flags & 0x02) != 0 ? 1 : 0) | ((held->flags & 0x01) != 0 ? 2 : 0);
        c.action = ScriptAction::pointer;
        // By now "left" has gone from flags 0x02 to bits 1, "right" from 0x01 to 2, and "both"
        // stays 3.
        c.value = pointer_value(*x, *y, bits);
    } else if (command == "screenshot") {
        c.action = ScriptAction::screenshot;
        c.path = require_path(command, argument);
    } else if (command == "dump") {
        c.action = ScriptAction::dump;
        c.path = require_path(command, argument);
    } else if (command == "state") {
        c.action = ScriptAction::state;
        c.path = require_path(command, argument);
    } else if (command == "levels") {
        std::string_view rest = argument;
        const std::string_view hash = take_word(rest);
        if (!is_level_set_hash(hash))
            throw Failure{"levels needs the set's hash of 16 hex digits, found " + quoted(hash)};
        // The earlier line is named so that the user can find both.
        if (parsed.level_set)
            throw Failure{"levels was given already on line " + std::to_string(parsed.level_set->line)};
        skip_blanks(rest);
        // The name is whatever follows the hash, spaces included, and may be empty.
        parsed.level_set = ScriptLevelSet{base.line, std::string(hash), std::string(trim(rest))};
        // Returns before the push below: this describes the script and is not something to run at
        // a time.
        return;
    } else if (command == "quit") {
        require_no_argument(command, argument);
        c.action = ScriptAction::quit;
    } else {
        throw Failure{"unknown command " + quoted(command)};
    }
    commands.push_back(c);
}

} // namespace

// Cuts off a line at a time, reads its time and hands the remainder to parse_command. It stops at
// the first bad line, and errors come back in the result, not as exceptions.
ParsedScript parse_script(std::string_view text)
{
    ParsedScript parsed;
    uint64_t last_time_us = 0;
    int line_number = 0;
    while (!text.empty() || line_number == 0) {
        ++line_number;
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // The last line may lack a newline. When it has one, nothing is left after it and no extra
        // line is counted.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::string_view content = line;
        skip_blanks(content);
        // Skipped lines need no time and aren't searched for NUL bytes. front() is valid because
        // the trimmed content was found not empty first.
        if (trim(content).empty() || content.front() == '#')
            continue;
        try {
            if (line.find('\0') != std::string_view::npos)
                throw Failure{"the line holds a NUL byte"};
            const std::string_view time_text = take_word(content);
            const std::optional<uint64_t> time_us = parse_time_us(time_text);
            if (!time_us)
                throw Failure{"the time " + quoted(time_text) +
                              " is not a number of milliseconds with up to three decimals"};
            // Equal times are fine and keep their order in the file. A levels line takes part in
            // this check too, although it adds no command.
            if (*time_us < last_time_us)
                throw Failure{"the time " + quoted(time_text) + " is before the line above"};
            last_time_us = *time_us;
            skip_blanks(content);
            ScriptCommand base;
            base.time_us = *time_us;
            // Microseconds become nanoseconds before the conversion; the digit limit in
            // parse_time_us keeps the product within 64 bits.
            base.due_units = ns_to_clock_units(*time_us * 1000);
            base.line = line_number;
            parse_command(content, base, parsed);
        } catch (const Failure& failure) {
            // Whatever was parsed so far is thrown away, so a caller that overlooks the error
            // finds no half script to play.
            parsed.commands.clear();
            parsed.level_set.reset();
            parsed.error = ScriptError{line_number, failure.message};
            return parsed;
        }
    }
    return parsed;
}

namespace {

// A set's title comes from a file that may have been shared: its control
// bytes must not reach a terminal as they are. UTF-8 stays.
std::string printable_title(std::string_view title)
{
    std::string text(title);
    // Without the cast, UTF-8 bytes could be negative where char is signed, fall below 0x20 and be
    // replaced as well.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text;
}

} // namespace

std::string check_script_level_set(const ParsedScript& script, const std::string& hash,
                                   const std::string& name)
{
    // Only the hash decides; a set with another name but the same hash passes.
    if (!script.level_set || script.level_set->hash == hash)
        return {};
    const ScriptLevelSet& recorded = *script.level_set;
    std::string message = "recorded with the level set \"";
    message.append(printable_title(recorded.name)).append("\" (").append(recorded.hash);
    message.append("), but this run plays \"")
        .append(printable_title(name))
        .append("\" (")
        .append(hash)
        .append("); give it with --levels");
    return format_script_error(ScriptError{recorded.line, message});
}

std::string format_script_error(const ScriptError& error)
{
    return "script:" + std::to_string(error.line) + ": " + error.message;
}

// Returns 0 when no key types the character, which parse_command relies on. The cast keeps bytes
// from 0x80 up at 128 to 255 instead of negative.
uint16_t keystroke_for_text_character(char character)
{
    return us_keystroke_for_character(static_cast<uint8_t>(character));
}

// An action added to the enum counts as output until it is listed here.
bool is_input_action(ScriptAction action)
{
    switch (action) {
    case ScriptAction::key:
    case ScriptAction::text:
    case ScriptAction::click:
    case ScriptAction::mouse:
    case ScriptAction::shift:
    case ScriptAction::pointer:
        return true;
    default:
        return false;
    }
}

std::ostream& operator<<(std::ostream& out, ScriptAction action)
{
    // Indexed by the enum's value, so names must stay in the order of ScriptAction, with an entry
    // for each action.
    constexpr std::array<std::string_view, 10> names = {"key",     "text",       "click", "mouse", "shift",
                                                        "pointer", "screenshot", "dump",  "state", "quit"};
    return out << names[static_cast<size_t>(action)];
}

std::ostream& operator<<(std::ostream& out, const ScriptCommand& command)
{
    // std::hex sticks to the stream; restoring the flags keeps the caller's later numbers from
    // printing in hex.
    const auto flags = out.flags();
    out << "{line " << command.line << ", " << command.time_us << " us, " << command.action;
    if (command.action == ScriptAction::key)
        out << " 0x" << std::hex << std::setw(4) << std::setfill('0') << command.key;
    else if (command.action == ScriptAction::mouse || command.action == ScriptAction::shift ||
             command.action == ScriptAction::pointer)
        out << ' ' << command.value;
    else if (command.action == ScriptAction::text)
        out << ' ' << quoted(command.text);
    else if (!command.path.empty())
        out << ' ' << quoted(command.path);
    out.flags(flags);
    return out << '}';
}

std::ostream& operator<<(std::ostream& out, const ScriptError& error)
{
    return out << format_script_error(error);
}
