// The script parser: every command, the time rules and the errors with their line numbers.
#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "hosts/headless/script.h"
#include "pc/virtual_clock.h"

namespace {

using namespace std::string_view_literals;

// Checks parse_script with a table of good scripts and a table of bad ones, then the level set
// check, the typing of text, the error format and random input. The builders start from this one,
// which turns microseconds into clock units and leaves unused fields at their defaults, so a good
// case compares the parser's whole command list with the expected one. A bad case must give the
// right line, a telling message and no commands. The case names become test names, so they must be
// unique and hold only letters, digits and underscores.
ScriptCommand command(uint64_t time_us, int line, ScriptAction action)
{
    ScriptCommand c;
    c.time_us = time_us;
    c.due_units = ns_to_clock_units(time_us * 1000);
    c.line = line;
    c.action = action;
    return c;
}

// The code has the scan code in the high byte and the character in the low one. Named keys, hex
// codes, single characters and alt codes all end as this one action.
ScriptCommand key_at(uint64_t time_us, int line, uint16_t code)
{
    ScriptCommand c = command(time_us, line, ScriptAction::key);
    c.key = code;
    return c;
}

// The value is the signed movement for mouse, or the shift state for shift: 1 right, 2 left, 3
// both, 0 none.
ScriptCommand value_at(uint64_t time_us, int line, ScriptAction action, int32_t value)
{
    ScriptCommand c = command(time_us, line, action);
    c.value = value;
    return c;
}

ScriptCommand path_at(uint64_t time_us, int line, ScriptAction action, const char* path)
{
    ScriptCommand c = command(time_us, line, action);
    c.path = path;
    return c;
}

// The whole string stays in one command with a single due time; its keystrokes are worked out
// later, character by character.
ScriptCommand text_at(uint64_t time_us, int line, const char* text)
{
    ScriptCommand c = command(time_us, line, ScriptAction::text);
    c.text = text;
    return c;
}

// An empty command list stands for a script that is valid but does nothing, which differs from one
// with an error.
struct GoodCase {
    const char* name;
    const char* text;
    std::vector<ScriptCommand> commands;
};

// GoogleTest finds this through the argument's namespace, so it must stay beside the type. Without
// it a failure would print the case as raw bytes.
void PrintTo(const GoodCase& c, std::ostream* out)
{
    *out << c.name;
}

class GoodScriptTest : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodScriptTest, GivesItsCommands)
{
    const ParsedScript parsed = parse_script(GetParam().text);
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(parsed.commands, GetParam().commands);
}

// Times are written in milliseconds and kept in microseconds: 2.5 becomes 2500 and 0.001 becomes
// 1. Lines count from 1. An alt code is reduced modulo 256, so 300 gives 300 - 256 = 44, or
// 0x002C, with no scan code. Text keeps the blanks after its first character, trailing ones
// included, while the other commands ignore extra blanks and a carriage return at the line end.
const GoodCase good_cases[] = {
    {"Empty", "", {}},
    {"CommentsAndBlankLines", "# a comment\n\n   \n  # indented comment\n", {}},
    {"HexKey", "100 key 0x1C0D\n", {key_at(100000, 1, 0x1C0D)}},
    {"ShortHexKey", "0 key 0x1b\n", {key_at(0, 1, 0x001B)}},
    {"NamedKeys",
     "1 key enter\n2 key esc\n3 key f10\n4 key del\n5 key Left\n",
     {key_at(1000, 1, 0x1C0D), key_at(2000, 2, 0x011B), key_at(3000, 3, 0x4400), key_at(4000, 4, 0x5300),
      key_at(5000, 5, 0x4B00)}},
    {"CharactersWithUsScanCodes",
     "1 key s\n1 key S\n1 key z\n1 key 5\n1 key #\n",
     {key_at(1000, 1, 0x1F73), key_at(1000, 2, 0x1F53), key_at(1000, 3, 0x2C7A), key_at(1000, 4, 0x0635),
      key_at(1000, 5, 0x0423)}},
    {"TextIsOneCommandWithItsCharacters", "2.5 text Hi there\n", {text_at(2500, 1, "Hi there")}},
    {"TextKeepsInnerAndTrailingBlanks", "0 text a  \n", {text_at(0, 1, "a  ")}},
    {"AltDeliversTheCodeAlone", "7 alt 185\n8 alt 300\n", {key_at(7000, 1, 0x00B9), key_at(8000, 2, 0x002C)}},
    {"ClickAndMouse",
     "0.001 click\n0.002 mouse -20\n0.003 mouse 7\n",
     {command(1, 1, ScriptAction::click), value_at(2, 2, ScriptAction::mouse, -20),
      value_at(3, 3, ScriptAction::mouse, 7)}},
    {"ShiftStates",
     "1 shift left\n2 shift right\n3 shift both\n4 shift none\n",
     {value_at(1000, 1, ScriptAction::shift, 2), value_at(2000, 2, ScriptAction::shift, 1),
      value_at(3000, 3, ScriptAction::shift, 3), value_at(4000, 4, ScriptAction::shift, 0)}},
    {"OutputCommands",
     "10 screenshot title.png\n10 dump screen.bin\n10 state out.json\n11 quit\n",
     {path_at(10000, 1, ScriptAction::screenshot, "title.png"),
      path_at(10000, 2, ScriptAction::dump, "screen.bin"), path_at(10000, 3, ScriptAction::state, "out.json"),
      command(11000, 4, ScriptAction::quit)}},
    {"CrLfLineEndsAndExtraBlanks",
     "  5 \t key   esc  \r\n6 quit\r\n",
     {key_at(5000, 1, 0x011B), command(6000, 2, ScriptAction::quit)}},
    {"NoNewlineAtTheEnd", "3 quit", {command(3000, 1, ScriptAction::quit)}},
    {"TwelveDigitTime", "999999999999 quit\n", {command(999999999999000, 1, ScriptAction::quit)}},
    {"EqualTimesAreFine",
     "5 click\n5 click\n",
     {command(5000, 1, ScriptAction::click), command(5000, 2, ScriptAction::click)}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, GoodScriptTest, ::testing::ValuesIn(good_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Only a part of the message is compared, so the wording around it can change without breaking the
// case.
struct BadCase {
    const char* name;
    std::string_view text; // may hold a NUL byte
    int line;
    const char* message_part;
};

void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadScriptTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScriptTest, StopsAtTheLineThatIsWrong)
{
    const ParsedScript parsed = parse_script(GetParam().text);
    // The lines below dereference the error, so the test must stop here if there is none.
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->line, GetParam().line);
    EXPECT_NE(parsed.error->message.find(GetParam().message_part), std::string::npos) << *parsed.error;
    EXPECT_TRUE(parsed.commands.empty()) << "nothing of a bad script runs";
}

const BadCase bad_cases[] = {
    {"TimeGoesBack", "# start\n100 click\n99.999 click\n", 3, "before the line above"},
    {"NoTime", "key esc\n", 1, "\"key\""},
    {"NegativeTime", "-1 click\n", 1, "\"-1\""},
    {"FourDecimals", "1.0005 click\n", 1, "three decimals"},
    // Thirteen digits would still fit the clock, but no run lasts 300 years.
    {"ThirteenDigitTime", "1234567890123 click\n", 1, "\"1234567890123\" is not a number"},
    {"NulByteInALine", "1 click\n2 screenshot a\0b.png\n"sv, 2, "NUL byte"},
    {"DotWithoutDecimals", "1. click\n", 1, "\"1.\""},
    {"TimeOnly", "\n\n15\n", 3, "command must follow"},
    {"UnknownCommand", "1 jump\n", 1, "unknown command \"jump\""},
    {"CommandsAreLowerCase", "1 Click\n", 1, "unknown command"},
    {"KeyWithoutCode", "1 key\n", 1, "key needs"},
    {"UnknownKeyName", "1 key f11\n", 1, "unknown key \"f11\""},
    {"HexTooLong", "1 key 0x12345\n", 1, "16-bit hex"},
    {"HexNotHex", "1 key 0xZZ\n", 1, "16-bit hex"},
    {"TwoKeys", "1 key a b\n", 1, "one code"},
    {"NonAsciiCharacter", "1 key \xC3\xBC\n", 1, "unknown key"},
    {"TextWithoutString", "1 text\n", 1, "something to type"},
    {"TextWithUntypeableCharacter", "1 text M\xC3\xBCller\n", 1, "no key types byte 0xc3"},
    {"AltNotDecimal", "1 alt 0xB9\n", 1, "decimal"},
    {"AltNegative", "1 alt -5\n", 1, "decimal"},
    {"MouseNotANumber", "1 mouse left\n", 1, "mickeys"},
    {"MouseBeyondThirtyTwoBits", "1 mouse 99999999999\n", 1, "mickeys"},
    {"ShiftUnknown", "1 shift up\n", 1, "none, left, right or both"},
    {"ClickWithArgument", "1 click 2\n", 1, "takes no argument"},
    {"QuitWithArgument", "1 quit now\n", 1, "takes no argument"},
    {"ScreenshotWithoutFile", "1 screenshot\n", 1, "needs a file name"},
    {"StateWithoutFile", "1 state   \n", 1, "needs a file name"},
    {"LaterLineCountsItsNumber", "1 click\n2 click\n\n# c\n5 bogus\n", 5, "bogus"},
    {"LevelsWithoutHash", "0 levels\n", 1, "16 hex digits"},
    {"LevelsWithAShortHash", "0 levels 0123abcd Castles\n", 1, "16 hex digits, found \"0123abcd\""},
    {"LevelsInCapitals", "0 levels 0123456789ABCDEF\n", 1, "16 hex digits"},
    {"LevelsTwice", "0 levels 0123456789abcdef A\n1 levels 0123456789abcdef A\n", 2,
     "given already on line 1"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, BadScriptTest, ::testing::ValuesIn(bad_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ScriptParser, NamesTheLevelSetItWasRecordedWithAndRefusesAnother)
{
    const ParsedScript parsed =
        parse_script("# by hand\n0 levels 0123456789abcdef Castles  of  Sand \n5 click\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    ASSERT_TRUE(parsed.level_set);
    // The title keeps its inner double blanks and loses the trailing one. The line is 2 because
    // the comment above it counts.
    EXPECT_EQ(*parsed.level_set, (ScriptLevelSet{2, "0123456789abcdef", "Castles  of  Sand"}));
    EXPECT_EQ(parsed.commands.size(), 1u) << "the set is no command of the run";
    // The hash alone decides: another title with the same hash is accepted, and an empty string
    // means the script may run.
    EXPECT_EQ(check_script_level_set(parsed, "0123456789abcdef", "Other name"), "");
    EXPECT_EQ(check_script_level_set(parsed, "fedcba9876543210", "built-in"),
              "script:2: recorded with the level set \"Castles  of  Sand\" (0123456789abcdef), but this run "
              "plays \"built-in\" (fedcba9876543210); give it with --levels");
    EXPECT_EQ(check_script_level_set(parse_script("5 click\n"), "fedcba9876543210", "built-in"), "")
        << "a script that names no set plays with any";
}

TEST(ScriptParser, ALevelSetTitleReachesTheTerminalWithoutItsControlBytes)
{
    // ESC and BEL can start or end terminal control sequences, so the message shows each as a
    // question mark. The bytes of the UTF-8 letter pass unchanged. The title from the script and
    // the title of the current set are both treated this way.
    const ParsedScript parsed = parse_script("0 levels 0123456789abcdef K\xC3\xA4mmern\x1B]0;pwned\x07\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    EXPECT_EQ(
        check_script_level_set(parsed, "fedcba9876543210", "Tief\x1B[2Jgang"),
        "script:1: recorded with the level set \"K\xC3\xA4mmern?]0;pwned?\" (0123456789abcdef), but this "
        "run plays \"Tief?[2Jgang\" (fedcba9876543210); give it with --levels");
}

TEST(ScriptParser, QuotesOnlyTheStartOfALongBadArgument)
{
    // The message quotes the first 60 characters and three dots, so its length does not grow with
    // the argument.
    const std::string name(100000, 'q');
    const ParsedScript parsed = parse_script("1 key " + name + "\n");
    ASSERT_TRUE(parsed.error);
    EXPECT_NE(parsed.error->message.find("\"" + name.substr(0, 60) + "...\""), std::string::npos)
        << parsed.error->message.substr(0, 200);
    EXPECT_LT(parsed.error->message.size(), 300u);
}

TEST(ScriptParser, KeepsALongTextAsOneCommand)
{
    // Ten megabytes to type: one command holding the characters once, not a command for each.
    const std::string typed(10'000'000, 'a');
    const ParsedScript parsed = parse_script("0 text " + typed + "\n");
    ASSERT_FALSE(parsed.error) << *parsed.error;
    // The next line reads commands[0], so the count must be certain first.
    ASSERT_EQ(parsed.commands.size(), 1u);
    EXPECT_EQ(parsed.commands[0].text, typed);
}

TEST(ScriptParser, TextCharactersTypeWithTheirUsScanCodes)
{
    const std::string typed = "Hi there";
    // Upper and lower case share a scan code and differ in the low byte: H is 0x2348 and h is
    // 0x2368. The blank is 0x3920.
    const std::vector<uint16_t> keystrokes = {0x2348, 0x1769, 0x3920, 0x1474, 0x2368, 0x1265, 0x1372, 0x1265};
    for (size_t i = 0; i < typed.size(); ++i)
        EXPECT_EQ(keystroke_for_text_character(typed[i]), keystrokes[i]) << typed[i];
}

TEST(ScriptError, FormatsWithItsLineNumber)
{
    EXPECT_EQ(format_script_error({12, "unknown command \"x\""}), "script:12: unknown command \"x\"");
}

TEST(ScriptParser, SurvivesRandomInput)
{
    // A cheap fuzz run: any bytes give commands or an error, never a crash,
    // and the commands that come out never go back in time.
    std::mt19937 random(2024);
    // The alphabet is mostly digits, blanks and letters found in command names, so that some lines
    // get past the time and reach the later checks.
    const std::string alphabet = "0123456789. \t\n\r#-xkeytqutiscrdmpahflnobgw\x1b\xc3\xbc";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 80);
        // About one character in eight is any byte value, NUL included; the others come from the
        // alphabet. The generator's fixed seed gives the same texts on every run, so a failure can
        // be repeated.
        for (int i = 0; i < length; ++i)
            text.push_back(random() % 8 == 0 ? static_cast<char>(random() % 256)
                                             : alphabet[random() % alphabet.size()]);
        const ParsedScript parsed = parse_script(text);
        if (parsed.error) {
            EXPECT_GE(parsed.error->line, 1);
            continue;
        }
        // Each command is compared with the one before it, so lists of none or one pass without a
        // check. Equal times are allowed.
        for (size_t i = 1; i < parsed.commands.size(); ++i)
            ASSERT_LE(parsed.commands[i - 1].time_us, parsed.commands[i].time_us) << text;
    }
}

TEST(ScriptParser, TellsInputFromOutput)
{
    // The headless back end holds input for a poll, while the other group also runs at busy waits.
    // Quit belongs to that second group, so a program that never polls can still be ended.
    for (ScriptAction action : {ScriptAction::key, ScriptAction::text, ScriptAction::click,
                                ScriptAction::mouse, ScriptAction::shift})
        EXPECT_TRUE(is_input_action(action)) << action;
    for (ScriptAction action :
         {ScriptAction::screenshot, ScriptAction::dump, ScriptAction::state, ScriptAction::quit})
        EXPECT_FALSE(is_input_action(action)) << action;
}

} // namespace
