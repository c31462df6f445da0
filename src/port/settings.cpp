// The settings file: one table of keys, each with its reader, writer and default.
#include "port/settings.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "os/os.h"

namespace {

// Turns settings text into PlatformOptions and back through one table, whose rows hold a key's
// name, its help texts and the functions that read, write and reset its option.
// apply_settings_text splits the text into lines, finds the row for each key and lets it parse the
// value; a bad line becomes a numbered warning and the rest is still read. format_settings walks
// the same table, so a new row reaches both directions. read_settings_file only fetches the text
// and leaves the parsing to its caller. The limits here are the inclusive bounds that the rows'
// readers enforce.
constexpr int largest_scale = 16;
constexpr int largest_volume = 100;
constexpr int largest_dead_zone = 90;
constexpr double smallest_sensitivity = 0.1;
constexpr double largest_sensitivity = 10.0;
// A settings file is a few hundred bytes; anything this large is not one.
constexpr size_t largest_settings_file = 64 * 1024;
constexpr size_t longest_quote = 40;

constexpr std::string_view blanks = " \t";

// The result is a view into the caller's text, not a copy, and must not outlive it. Only spaces
// and tabs at the ends go; text made of nothing else gives an empty view.
std::string_view trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Folds only the letters A to Z, so the result does not depend on the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Returns nullopt for any other word, so a caller can tell an unreadable value from a plain no.
std::optional<bool> read_yes_no(std::string_view text)
{
    for (std::string_view yes : {"yes", "true", "on", "1"}) {
        if (equals_ignoring_case(text, yes))
            return true;
    }
    for (std::string_view no : {"no", "false", "off", "0"}) {
        if (equals_ignoring_case(text, no))
            return false;
    }
    return std::nullopt;
}

std::optional<int> read_whole(std::string_view text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that does not fit, so "12x" parses as 12 but fails
    // the `stop != end` test. A number too large for int comes back as an error instead of
    // wrapping.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

#if defined(__cpp_lib_to_chars)
std::optional<double> read_factor(std::string_view text, double low, double high)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    // The fixed format takes no exponent, so "1e1" stops at the 'e' and is refused. from_chars
    // does accept "inf" and "nan", and a NaN would slip through both range comparisons, hence the
    // isfinite test.
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(value) || value < low ||
        value > high)
        return std::nullopt;
    return value;
}
#else
// The browser build's C++ library has no floating-point charconv: the same
// fixed notation (sign, digits, one point), checked here, read by strtod.
std::optional<double> read_factor(std::string_view text, double low, double high)
{
    size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; at < text.size(); ++at) {
        if (text[at] >= '0' && text[at] <= '9')
            digits = true;
        else if (text[at] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    // A lone sign or point passes the loop, and strtod would turn it into 0.
    if (!digits)
        return std::nullopt;
    // strtod needs a terminating null, which a string_view does not promise, hence the copy.
    const double value = std::strtod(std::string(text).c_str(), nullptr);
    if (!std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}
#endif

// Stores "auto" as 0, which lies outside 1 to 16 and so cannot be mistaken for a real scale. The
// row's writer turns 0 back into "auto".
std::optional<int> read_scale(std::string_view text)
{
    if (equals_ignoring_case(text, "auto"))
        return 0;
    return read_whole(text, 1, largest_scale);
}

std::string write_yes_no(bool value)
{
    return value ? "yes" : "no";
}

std::string write_factor(double value)
{
    std::array<char, 32> buffer{};
#if defined(__cpp_lib_to_chars)
    const auto [stop, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // to_chars writes no terminating null, so the string ends at `stop`.
    return error == std::errc{} ? std::string(buffer.data(), stop) : std::string("1");
#else
    // The shortest figure that reads back as the same value, as to_chars writes it.
    for (int digits = 1; digits <= 17; ++digits) {
        // For 1.25, one digit gives "1" and two give "1.2", which read back as other values; three
        // give "1.25" and end the loop. Seventeen digits are enough for any double.
        std::snprintf(buffer.data(), buffer.size(), "%.*g", digits, value);
        if (std::strtod(buffer.data(), nullptr) == value)
            break;
    }
    return buffer.data();
#endif
}

struct RendererName {
    RendererChoice choice;
    std::string_view name;
};
// Searched by name when reading and by choice when writing, so a renderer missing here could be
// neither set nor written under its own name.
constexpr std::array<RendererName, 3> renderer_names{{
    {RendererChoice::automatic, "auto"},
    {RendererChoice::gl, "gl"},
    {RendererChoice::software, "software"},
}};

// Supplies both the values that the rows' reset functions restore and the default named in a
// warning.
const PlatformOptions default_options{};

// clang-format off
constexpr std::array<SettingKey, 8> keys{{
    {"fullscreen", "Start in desktop fullscreen; Alt+Enter switches at any time.", "yes or no",
     [](std::string_view t, PlatformOptions& o) { auto v = read_yes_no(t); if (v) o.fullscreen = *v; return v.has_value(); },
     [](const PlatformOptions& o) { return write_yes_no(o.fullscreen); },
     [](PlatformOptions& o) { o.fullscreen = default_options.fullscreen; }},
    {"integer-scaling", "Show the picture only at whole-number scales, with black borders.", "yes or no",
     [](std::string_view t, PlatformOptions& o) { auto v = read_yes_no(t); if (v) o.integer_scaling = *v; return v.has_value(); },
     [](const PlatformOptions& o) { return write_yes_no(o.integer_scaling); },
     [](PlatformOptions& o) { o.integer_scaling = default_options.integer_scaling; }},
    {"renderer", "How the window draws the picture: auto, gl or software.", "auto, gl or software",
     [](std::string_view t, PlatformOptions& o) {
         // An unknown name leaves the option as it was and returns false; falling back to the
         // default is left to apply_settings_text.
         for (const RendererName& r : renderer_names)
             if (equals_ignoring_case(t, r.name)) { o.renderer = r.choice; return true; }
         return false; },
     [](const PlatformOptions& o) {
         for (const RendererName& r : renderer_names)
             if (r.choice == o.renderer) return std::string(r.name);
         return std::string("auto"); },
     [](PlatformOptions& o) { o.renderer = default_options.renderer; }},
    {"scale", "The window's starting size in steps of 320x240, or auto to fit the display.",
     "auto or a whole number from 1 to 16",
     [](std::string_view t, PlatformOptions& o) { auto v = read_scale(t); if (v) o.window_scale = *v; return v.has_value(); },
     [](const PlatformOptions& o) { return o.window_scale == 0 ? std::string("auto") : std::to_string(o.window_scale); },
     [](PlatformOptions& o) { o.window_scale = default_options.window_scale; }},
    {"volume", "Loudness of the speaker from 0 to 100; 50 is the level the game always had.",
     "a whole number from 0 to 100",
     [](std::string_view t, PlatformOptions& o) { auto v = read_whole(t, 0, largest_volume); if (v) o.volume = *v; return v.has_value(); },
     [](const PlatformOptions& o) { return std::to_string(o.volume); },
     [](PlatformOptions& o) { o.volume = default_options.volume; }},
    {"mouse-sensitivity", "Factor on the mouse's motion, from 0.1 to 10.", "a number from 0.1 to 10",
     [](std::string_view t, PlatformOptions& o) {
         auto v = read_factor(t, smallest_sensitivity, largest_sensitivity); if (v) o.mouse_sensitivity = *v; return v.has_value(); },
     [](const PlatformOptions& o) { return write_factor(o.mouse_sensitivity); },
     [](PlatformOptions& o) { o.mouse_sensitivity = default_options.mouse_sensitivity; }},
    {"gamepad-dead-zone", "How far the left stick moves, in percent of its travel, before it steers.",
     "a whole number from 0 to 90",
     [](std::string_view t, PlatformOptions& o) { auto v = read_whole(t, 0, largest_dead_zone); if (v) o.gamepad_dead_zone = *v; return v.has_value(); },
     [](const PlatformOptions& o) { return std::to_string(o.gamepad_dead_zone); },
     [](PlatformOptions& o) { o.gamepad_dead_zone = default_options.gamepad_dead_zone; }},
    {"capture-scale", "Screenshots (F12) are enlarged this many times, from 1 to 16.", "a whole number from 1 to 16",
     [](std::string_view t, PlatformOptions& o) { auto v = read_whole(t, 1, largest_scale); if (v) o.capture_scale = *v; return v.has_value(); },
     [](const PlatformOptions& o) { return std::to_string(o.capture_scale); },
     [](PlatformOptions& o) { o.capture_scale = default_options.capture_scale; }},
}};
// clang-format on

std::string unknown_key_message(std::string_view key)
{
    std::string message = std::string("unknown key '") + quote_for_message(key) + "'";
    // Underscores for dashes is the likeliest slip.
    std::string dashed(key);
    for (char& c : dashed)
        c = c == '_' ? '-' : c;
    // A hint appears only if the swap changed something and the result is a real key:
    // "capture_scale" suggests "capture-scale", while "foo_bar" gets no hint.
    if (dashed != key && find_setting_key(dashed))
        message += " (did you mean '" + dashed + "'?)";
    return message + "; ignored";
}

} // namespace

std::span<const SettingKey> setting_keys()
{
    return keys;
}

// Key names must match exactly, upper and lower case included, unlike the words accepted as
// values. The pointer leads into the static table, and apply_settings_text relies on that to work
// out the row's index.
const SettingKey* find_setting_key(std::string_view name)
{
    for (const SettingKey& key : keys) {
        if (key.name == name)
            return &key;
    }
    return nullptr;
}

std::ostream& operator<<(std::ostream& out, const SettingsWarning& warning)
{
    return out << "line " << warning.line << ": " << warning.message;
}

// Makes text from the file fit for a one-line message: control characters and bytes outside ASCII
// become '?', so a two-byte UTF-8 letter shows as two. Text over 40 bytes is cut there and marked
// with "...".
std::string quote_for_message(std::string_view text)
{
    std::string quoted;
    for (char c : text.substr(0, longest_quote)) {
        const auto byte = static_cast<unsigned char>(c);
        quoted.push_back(byte < 0x20 || byte >= 0x7F ? '?' : c);
    }
    if (text.size() > longest_quote)
        quoted += "...";
    return quoted;
}

// Changes only the options whose keys appear in the text, so the caller's other values stay. The
// warnings come back in line order.
std::vector<SettingsWarning> apply_settings_text(std::string_view text, PlatformOptions& options)
{
    // Left in place, the mark would become part of the first key and make it unknown.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.starts_with(byte_order_mark))
        text.remove_prefix(byte_order_mark.size());

    std::vector<SettingsWarning> warnings;
    // One slot per row of the table, holding the line where the key was first accepted. Lines
    // count from 1, so 0 means not yet set.
    std::array<int, keys.size()> set_on_line{};
    int line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const size_t line_end = text.find('\n');
        std::string_view line = text.substr(0, line_end);
        // A last line without a newline takes all the remaining text; otherwise the newline goes
        // too. Either way the text gets shorter, which is what ends the loop.
        text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
        // Lines that end in CR LF still carry the CR here, and trim() would not remove it.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // The comment is cut before trimming, so "volume = 50  # loud" leaves "volume = 50" with
        // no blanks behind it. There is no escape for '#', so a value cannot contain one.
        line = trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;

        const auto warn = [&](std::string message) { warnings.push_back({line_number, std::move(message)}); };
        // Splits at the first '=', so any further one belongs to the value.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            warn(std::string("'") + quote_for_message(line) +
                 "' is not a setting; a setting is 'key = value'");
            continue;
        }
        const std::string_view name = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        if (name.empty()) {
            warn("no key before '='");
            continue;
        }
        const SettingKey* key = find_setting_key(name);
        if (!key) {
            warn(unknown_key_message(name));
            continue;
        }
        if (!key->read(value, options)) {
            // A bad value also undoes an earlier good one: "volume = 80" followed by "volume =
            // 200" ends at the default, in keeping with the rule that the last line counts. The
            // bad line is not recorded in `set_on_line`.
            key->reset(options);
            warn(std::string(key->name) + " must be " + std::string(key->expected) + ", not '" +
                 quote_for_message(value) + "'; using the default " + key->write(default_options));
            continue;
        }
        int& first_line = set_on_line[static_cast<size_t>(key - keys.data())];
        if (first_line != 0) {
            // `first_line` is left alone here, so a third setting of the same key still names the
            // first line.
            warn(std::string(key->name) + " is set again (first on line " + std::to_string(first_line) +
                 "); the last one counts");
        } else {
            first_line = line_number;
        }
    }
    return warnings;
}

// The output can be read back by apply_settings_text: descriptions stand behind '#', and each
// row's writer produces a form its reader takes. The test for empty text puts a blank line between
// entries but none before the first.
std::string format_settings(const PlatformOptions& options)
{
    std::string text;
    for (const SettingKey& key : keys) {
        if (!text.empty())
            text += '\n';
        text += "# ";
        text += key.description;
        text += '\n';
        text += key.name;
        text += " = ";
        text += key.write(options);
        text += '\n';
    }
    return text;
}

// Returns nullopt only for a missing file. Other failures return a SettingsFile with `error` set
// and no text, so the caller can tell having no settings yet from having settings that cannot be
// read.
std::optional<SettingsFile> read_settings_file(const std::string& path)
{
    // Only a regular file: a FIFO or a device given as the file must not hang the start.
    os::FileRead read = os::read_regular_file(path, largest_settings_file);
    SettingsFile file;
    switch (read.status) {
    case os::FileRead::Status::missing:
        return std::nullopt;
    case os::FileRead::Status::read:
        // The bytes of an oversized file are dropped, so a cut-off part of it is not parsed as
        // settings.
        if (read.larger)
            file.error = "too large to be a settings file";
        else
            file.text = std::move(read.bytes);
        break;
    case os::FileRead::Status::not_regular:
    case os::FileRead::Status::folder:
        file.error = "not a regular file";
        break;
    case os::FileRead::Status::failed:
        file.error = read.reason;
        break;
    }
    return file;
}
