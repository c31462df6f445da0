// The command line: long options in both spellings, the settings by their key, and every way to get it wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/command_line.h"

namespace {

// Checks parse_command_line in-process: parse() turns a list of words into the argc and argv that
// a main function would get, and the tests read the CommandLine that comes back. Accepted settings
// are judged by their effect, since setting_after() applies them to fresh options and reads one
// key back as text. Two tables drive most of the checks, one of lines that must parse and one of
// lines that must give an error with a certain text. The single tests cover the actions, the file
// paths, repeated parsing and the help text.
CommandLine parse(std::vector<std::string> args)
{
    // getopt takes argv[0] for the program's name and starts at index 1, so without this word the
    // first option would be skipped. It goes in before the pointers are taken, because inserting
    // moves the strings.
    args.insert(args.begin(), "korvantis");
    std::vector<char*> argv;
    // By reference, so that the pointers lead into args itself; pointers into a loop copy would
    // dangle.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    // The null that ends argv is not part of the count: {"--volume", "80"} gives argc 3 and four
    // pointers.
    argv.push_back(nullptr);
    // args and argv die on return, so the result must not keep pointers into them.
    return parse_command_line(static_cast<int>(args.size()), argv.data());
}

// The key must be a known one, because the result of the lookup is dereferenced unchecked.
std::string setting_after(const CommandLine& command_line, std::string_view key)
{
    PlatformOptions options;
    apply_command_line_settings(command_line, options);
    return find_setting_key(key)->write(options);
}

// One accepted command line. The name becomes part of the test's name, so it must be unique in the
// table and made of letters and digits.
struct GoodCase {
    const char* name;
    std::vector<std::string> args;
    const char* key;      // a setting to look at afterwards, or null
    const char* expected; // its value as the settings file writes it
};

// GoogleTest finds this through the namespace of GoodCase and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const GoodCase& c, std::ostream* out)
{
    *out << c.name;
}

class GoodCommandLine : public ::testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLine, SetsTheSetting)
{
    const CommandLine command_line = parse(GetParam().args);
    // Stops here on an error, as the settings would mean nothing then. The streamed text is
    // evaluated only on failure, so an empty error is not dereferenced.
    ASSERT_FALSE(command_line.error) << *command_line.error;
    EXPECT_EQ(command_line.action, CommandLine::Action::run);
    // For {"--volume=10", "--volume", "20"} the text read back must be "20": both spellings reach
    // the same key and the later one wins.
    EXPECT_EQ(setting_after(command_line, GetParam().key), GetParam().expected);
}

// clang-format off
const GoodCase good_cases[] = {
    {"Fullscreen",              {"--fullscreen"},                          "fullscreen",        "yes"},
    {"NoFullscreenAfterwards",  {"--fullscreen", "--no-fullscreen"},       "fullscreen",        "no"},
    {"IntegerScaling",          {"--integer-scaling"},                     "integer-scaling",   "yes"},
    {"NoIntegerScaling",        {"--no-integer-scaling"},                  "integer-scaling",   "no"},
    {"VolumeSeparate",          {"--volume", "80"},                        "volume",            "80"},
    {"VolumeWithEquals",        {"--volume=0"},                            "volume",            "0"},
    {"LastOneCounts",           {"--volume=10", "--volume", "20"},         "volume",            "20"},
    {"Scale",                   {"--scale", "2"},                          "scale",             "2"},
    {"ScaleAuto",               {"--scale=auto"},                          "scale",             "auto"},
    {"Renderer",                {"--renderer=software"},                   "renderer",          "software"},
    {"MouseSensitivity",        {"--mouse-sensitivity", "2.5"},            "mouse-sensitivity", "2.5"},
    {"Abbreviated",             {"--mouse-s=0.5"},                         "mouse-sensitivity", "0.5"},
    {"GamepadDeadZone",         {"--gamepad-dead-zone=40"},                "gamepad-dead-zone", "40"},
    {"CaptureScale",            {"--capture-scale", "3"},                  "capture-scale",     "3"},
    {"WithTheOtherOptions",     {"--record", "r.txt", "--volume", "5"},    "volume",            "5"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Options, GoodCommandLine, ::testing::ValuesIn(good_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One refused command line. The message may be just a part of the whole error, as "not '-1'" is,
// which leaves the rest of the wording free.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, IsAUsageErrorThatSaysWhy)
{
    const CommandLine command_line = parse(GetParam().args);
    // Must be an ASSERT, because the next line dereferences the error.
    ASSERT_TRUE(command_line.error);
    EXPECT_NE(command_line.error->find(GetParam().message), std::string::npos) << *command_line.error;
}

// clang-format off
const BadCase bad_cases[] = {
    {"UnknownLong",             {"--fast"},                        "unknown option '--fast'"},
    {"UnknownShort",            {"-x"},                            "unknown option '-x'"},
    {"StrayArgument",           {"game.txt"},                      "unknown option 'game.txt'"},
    {"ArgumentAfterDashes",     {"--", "--fullscreen"},            "unknown option '--fullscreen'"},
    {"Ambiguous",               {"--s", "2"},                      "ambiguous option '--s' (--script, --scale)"},
    {"SwitchGivenAValue",       {"--fullscreen=yes"},              "option '--fullscreen' takes no value"},
    {"HeadlessGivenAValue",     {"--headless=1"},                  "option '--headless' takes no value"},
    {"HelpGivenAValue",         {"--help=yes"},                    "option '--help' takes no value"},
    {"VersionGivenAValue",      {"--version=2"},                   "option '--version' takes no value"},
    {"HeadlessWithoutAScript",  {"--headless"},                    "--headless needs --script FILE"},
    {"HeadlessWithOnlyAudio",   {"--headless", "--audio", "a.wav"}, "--headless needs --script FILE"},
    {"ValueMissing",            {"--volume"},                      "option '--volume' needs a value"},
    {"FileMissing",             {"--record"},                      "option '--record' needs a file name"},
    {"FileEmpty",               {"--script="},                     "option '--script' needs a file name"},
    {"ConfigMissing",           {"--config"},                      "option '--config' needs a file name"},
    {"VolumeTooLoud",           {"--volume", "101"},               "option '--volume' must be a whole number from 0 to 100, not '101'"},
    {"ScaleWord",               {"--scale=big"},                   "option '--scale' must be auto or a whole number from 1 to 16"},
    {"RendererUnknown",         {"--renderer", "metal"},           "option '--renderer' must be auto, gl or software"},
    {"SensitivityNegative",     {"--mouse-sensitivity=-1"},        "not '-1'"},
    {"DeadZoneEmpty",           {"--gamepad-dead-zone="},          "not ''"},
    {"CaptureScaleZero",        {"--capture-scale", "0"},          "option '--capture-scale' must be a whole number from 1 to 16"},
    {"EditEmpty",               {"--edit="},                       "option '--edit' needs a file name"},
    {"EditAndLevels",           {"--edit", "a.txt", "--levels", "b.txt"}, "--edit and --levels cannot go together"},
    {"EditRecorded",            {"--edit", "a.txt", "--record", "r.txt"}, "--edit cannot be recorded"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Options, BadCommandLine, ::testing::ValuesIn(bad_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CommandLine, ShortHelpIsHelp)
{
    EXPECT_EQ(parse({"-h"}).action, CommandLine::Action::help);
    EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::help);
    EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::version);
    EXPECT_EQ(parse({"--print-config"}).action, CommandLine::Action::print_config);
}

// Only a run needs the script; asking about the program does not.
TEST(CommandLine, HeadlessWithoutAScriptStillAnswersQuestions)
{
    for (const char* question : {"--help", "--version", "--print-config"}) {
        // All rounds fail on the same lines, so the trace tells which question it was.
        SCOPED_TRACE(question);
        // --headless alone is an error in the table above; the added question must lift that
        // demand, even though it comes after the switch.
        const CommandLine command_line = parse({"--headless", question});
        EXPECT_FALSE(command_line.error) << *command_line.error;
        // A question that was accepted but forgotten would show up here as a plain run.
        EXPECT_NE(command_line.action, CommandLine::Action::run);
    }
}

TEST(CommandLine, FilesAndSwitchesInBothSpellings)
{
    // Mixes "--script=s.txt" with "--audio a.wav" in one line, so a separate value must be
    // consumed without swallowing the option after it.
    const CommandLine command_line =
        parse({"--headless", "--script=s.txt", "--audio", "a.wav", "--record=r.txt", "--config", "my.conf",
               "--use-data-folder", "--levels", "castles.txt"});
    // Parsed on its own because --edit and --levels exclude each other. It also runs before the
    // paths below are checked, so the first result has to survive a second parse.
    EXPECT_EQ(parse({"--edit", "castles.txt"}).edit_path, "castles.txt");
    ASSERT_FALSE(command_line.error) << *command_line.error;
    EXPECT_TRUE(command_line.headless);
    EXPECT_TRUE(command_line.use_data_folder);
    EXPECT_EQ(command_line.script_path, "s.txt");
    EXPECT_EQ(command_line.audio_path, "a.wav");
    EXPECT_EQ(command_line.record_path, "r.txt");
    EXPECT_EQ(command_line.config_path, "my.conf");
    EXPECT_EQ(command_line.levels_path, "castles.txt");
}

TEST(CommandLine, ReadingItTwiceGivesTheSame)
{
    // getopt keeps its place between calls unless told to start afresh.
    EXPECT_TRUE(parse({"--fast"}).error);
    // The failed parse leaves getopt at index 2. Starting there again would pass over "--volume"
    // and meet "7" as a stray argument.
    const CommandLine again = parse({"--volume", "7"});
    ASSERT_FALSE(again.error) << *again.error;
    EXPECT_EQ(setting_after(again, "volume"), "7");
}

TEST(CommandLine, TheHelpNamesEverySetting)
{
    // Walks the table of settings itself, so a new key without a line in the help fails here. The
    // two dashes matter: "--capture-scale" does not contain "--scale", so it cannot stand in for
    // it.
    for (const SettingKey& key : setting_keys())
        EXPECT_NE(usage_text().find("--" + std::string(key.name)), std::string::npos) << key.name;
}

} // namespace
