// The settings file: every key read and written, every kind of mistake, and reading the file itself.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "port/settings.h"
#include "temp_folder.h"

namespace {

// The value of every key as the file's format writes it.
std::vector<std::pair<std::string, std::string>> written_values(const PlatformOptions& options)
{
    // Goes through setting_keys() and each key's own writer, so a key added there is covered by
    // every comparison built on this list. The pairs keep the order of setting_keys().
    std::vector<std::pair<std::string, std::string>> values;
    for (const SettingKey& key : setting_keys())
        values.emplace_back(std::string(key.name), key.write(options));
    return values;
}

// Every key but `changed` still holds its default.
void expect_only_changed(const PlatformOptions& options, std::string_view changed)
{
    const auto defaults = written_values(PlatformOptions{});
    const auto values = written_values(options);
    // Both lists come from the same setting_keys(), so index i is the same key in each. A
    // difference is reported with the key's name, and the loop goes on to show all of them.
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].first != changed) {
            EXPECT_EQ(values[i].second, defaults[i].second) << values[i].first << " changed too";
        }
    }
}

// A text that must be accepted without a warning, the key it sets and the form in which that key
// is written back. The text may hold several lines, such as comments around the one setting.
struct GoodLine {
    const char* name;
    const char* text;
    const char* key;
    const char* written; // the value as --print-config writes it back
};

// GoogleTest calls this to show a parameter in its output, so a failure prints the row's name and
// not raw pointers.
void PrintTo(const GoodLine& c, std::ostream* out)
{
    *out << c.name;
}

class GoodLineTest : public ::testing::TestWithParam<GoodLine> {};

// Applies the text to fresh options, then looks up the key by name and has it write its value.
// Comparing written forms lets one test serve booleans, numbers and choices alike.
TEST_P(GoodLineTest, SetsItsKeyAndNothingElse)
{
    PlatformOptions options;
    const std::vector<SettingsWarning> warnings = apply_settings_text(GetParam().text, options);
    EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
    const SettingKey* key = find_setting_key(GetParam().key);
    // A misspelt key in the table stops the test here, before the pointer is used.
    ASSERT_NE(key, nullptr);
    // The written form is the normal one and not a copy of the input: TRUE comes back as yes, 070
    // as 70 and 10.0 as 10.
    EXPECT_EQ(key->write(options), GetParam().written);
    // Catches a line that reaches a neighbouring key too, such as capture-scale also changing
    // scale.
    expect_only_changed(options, GetParam().key);
}

// clang-format off
const GoodLine good_lines[] = {
    {"FullscreenYes",           "fullscreen = yes\n",          "fullscreen",        "yes"},
    {"FullscreenTrueAnyCase",   "fullscreen = TRUE\n",         "fullscreen",        "yes"},
    {"FullscreenOn",            "fullscreen=on",               "fullscreen",        "yes"},
    {"FullscreenOne",           "fullscreen = 1\n",            "fullscreen",        "yes"},
    {"IntegerScalingYes",       "integer-scaling = yes\n",     "integer-scaling",   "yes"},
    {"IntegerScalingOffStays",  "integer-scaling = off\n",     "integer-scaling",   "no"},
    {"RendererGl",              "renderer = gl\n",             "renderer",          "gl"},
    {"RendererSoftware",        "renderer = Software\n",       "renderer",          "software"},
    {"RendererAuto",            "renderer = auto\n",           "renderer",          "auto"},
    {"ScaleNumber",             "scale = 3\n",                 "scale",             "3"},
    {"ScaleLargest",            "scale = 16\n",                "scale",             "16"},
    {"ScaleAuto",               "scale = AUTO\n",              "scale",             "auto"},
    {"VolumeSilent",            "volume = 0\n",                "volume",            "0"},
    {"VolumeLoudest",           "volume = 100\n",              "volume",            "100"},
    {"VolumeLeadingZero",       "volume = 070\n",              "volume",            "70"},
    {"SensitivityFraction",     "mouse-sensitivity = 0.5\n",   "mouse-sensitivity", "0.5"},
    {"SensitivityWhole",        "mouse-sensitivity = 3\n",     "mouse-sensitivity", "3"},
    {"SensitivityLowest",       "mouse-sensitivity = 0.1\n",   "mouse-sensitivity", "0.1"},
    {"SensitivityHighest",      "mouse-sensitivity = 10.0\n",  "mouse-sensitivity", "10"},
    {"DeadZoneNone",            "gamepad-dead-zone = 0\n",     "gamepad-dead-zone", "0"},
    {"DeadZoneLargest",         "gamepad-dead-zone = 90\n",    "gamepad-dead-zone", "90"},
    {"CaptureScale",            "capture-scale = 4\n",         "capture-scale",     "4"},
    {"TabsAndBlanksAround",     " \tvolume\t=\t 20 \t\n",      "volume",            "20"},
    {"CommentAfterTheValue",    "volume = 20 # quieter\n",     "volume",            "20"},
    {"WindowsLineEnds",         "# mine\r\nvolume = 20\r\n",   "volume",            "20"},
    {"ByteOrderMarkFirst",      "\xEF\xBB\xBFvolume = 20\n",   "volume",            "20"},
    {"CommentsAndBlankLines",   "# a\n\n   # b\nvolume = 20\n\n", "volume",         "20"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Settings, GoodLineTest, ::testing::ValuesIn(good_lines),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A text with exactly one mistake and the warning it must give. The message is matched in part, so
// a row quotes only the words that matter to it.
struct Mistake {
    const char* name;
    const char* text;
    int line;            // of the one warning
    const char* message; // a part of it
    const char* key;     // a key that must hold its default afterwards, or null
};

void PrintTo(const Mistake& c, std::ostream* out)
{
    *out << c.name;
}

class MistakeTest : public ::testing::TestWithParam<Mistake> {};

// Starts from options that all differ from their defaults, applies the text and checks the single
// warning. If the row names a key, that key must have gone back to its default: a bad value resets
// the key and does not merely leave it alone.
TEST_P(MistakeTest, GivesOneWarningOnItsLineAndKeepsTheDefault)
{
    const Mistake& mistake = GetParam();
    PlatformOptions options;
    // Every key away from its default first, so that a kept default shows.
    options.fullscreen = true;
    // These values are all valid and all differ from what PlatformOptions starts with, for example
    // a volume of 9 against 50 and a dead zone of 60 against 25. A parser that simply skipped the
    // bad line would leave them in place and fail the last check.
    options.integer_scaling = true;
    options.renderer = RendererChoice::software;
    options.window_scale = 5;
    options.volume = 9;
    options.mouse_sensitivity = 4.5;
    options.gamepad_dead_zone = 60;
    options.capture_scale = 3;
    const std::vector<SettingsWarning> warnings = apply_settings_text(mistake.text, options);
    // Asserted and not just expected, because warnings[0] is read right after and must exist.
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0].line, mistake.line);
    EXPECT_NE(warnings[0].message.find(mistake.message), std::string::npos) << warnings[0].message;
    // Values from the file are quoted in the message, so this also guards against a line end being
    // carried over from the input.
    EXPECT_EQ(warnings[0].message.find('\n'), std::string::npos) << "a warning is one line";
    // The key is null where no default is to be expected: the line names no known key, or, as in
    // SetTwice, the later value is valid and stays.
    if (mistake.key) {
        const SettingKey* key = find_setting_key(mistake.key);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->write(options), key->write(PlatformOptions{}));
    }
}

// clang-format off
const Mistake mistakes[] = {
    {"UnknownKey",              "\nloudness = 3\n",             2, "unknown key 'loudness'; ignored",          nullptr},
    {"UnderscoreForDash",       "mouse_sensitivity = 2\n",      1, "did you mean 'mouse-sensitivity'?",        nullptr},
    {"KeysAreLowerCase",        "Volume = 2\n",                 1, "unknown key 'Volume'",                     nullptr},
    {"NoEqualsSign",            "# x\nfullscreen yes\n",        2, "'fullscreen yes' is not a setting",        nullptr},
    {"NoKey",                   "= 3\n",                        1, "no key before '='",                        nullptr},
    {"EmptyValue",              "volume =\n",                   1, "volume must be a whole number from 0 to 100, not ''", "volume"},
    {"WordForNumber",           "volume = loud\n",              1, "not 'loud'; using the default 50",         "volume"},
    {"NumberTooLarge",          "volume = 101\n",               1, "not '101'",                                "volume"},
    {"NegativeNumber",          "volume = -1\n",                1, "not '-1'",                                 "volume"},
    {"PlusSign",                "volume = +5\n",                1, "not '+5'",                                 "volume"},
    {"FractionForWhole",        "capture-scale = 2.5\n",        1, "capture-scale must be a whole number from 1 to 16", "capture-scale"},
    {"NumberThenText",          "capture-scale = 2x\n",         1, "not '2x'",                                 "capture-scale"},
    {"NumberOverflow",          "volume = 99999999999999999999\n", 1, "not '99999999999999999999'",          "volume"},
    {"CaptureScaleZero",        "capture-scale = 0\n",          1, "not '0'",                                  "capture-scale"},
    {"ScaleZero",               "scale = 0\n",                  1, "scale must be auto or a whole number from 1 to 16", "scale"},
    {"ScaleTooLarge",           "scale = 17\n",                 1, "not '17'",                                 "scale"},
    {"BooleanWord",             "fullscreen = maybe\n",         1, "fullscreen must be yes or no, not 'maybe'", "fullscreen"},
    {"BooleanNumber",           "integer-scaling = 2\n",        1, "integer-scaling must be yes or no",        "integer-scaling"},
    {"RendererUnknown",         "renderer = vulkan\n",          1, "renderer must be auto, gl or software",    "renderer"},
    {"SensitivityZero",         "mouse-sensitivity = 0\n",      1, "mouse-sensitivity must be a number from 0.1 to 10", "mouse-sensitivity"},
    {"SensitivityTooLarge",     "mouse-sensitivity = 10.5\n",   1, "not '10.5'",                               "mouse-sensitivity"},
    {"SensitivityExponent",     "mouse-sensitivity = 1e0\n",    1, "not '1e0'",                                "mouse-sensitivity"},
    {"SensitivityNotANumber",   "mouse-sensitivity = nan\n",    1, "not 'nan'",                                "mouse-sensitivity"},
    {"SensitivityInfinite",     "mouse-sensitivity = inf\n",    1, "not 'inf'",                                "mouse-sensitivity"},
    {"SensitivityComma",        "mouse-sensitivity = 1,5\n",    1, "not '1,5'",                                "mouse-sensitivity"},
    {"DeadZoneTooLarge",        "gamepad-dead-zone = 95\n",     1, "gamepad-dead-zone must be a whole number from 0 to 90", "gamepad-dead-zone"},
    {"ValueInQuotes",           "renderer = \"gl\"\n",          1, "not '\"gl\"'",                             "renderer"},
    {"ControlBytesAreShownSafely", "volume = \x1b[31m\n",       1, "not '?[31m'",                              "volume"},
    {"LongValueIsCut",          "volume = 12345678901234567890123456789012345678901234567890\n", 1,
                                "not '1234567890123456789012345678901234567890...'",                           "volume"},
    {"SetTwice",                "volume = 20\nvolume = 30\n",   2, "volume is set again (first on line 1); the last one counts", nullptr},
    {"GoodThenBadGivesTheDefault", "volume = 20\nvolume = x\n", 2, "using the default 50",                     "volume"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Settings, MistakeTest, ::testing::ValuesIn(mistakes),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Formats a set of options, reads the text into fresh ones and compares every key as written. The
// text itself is then searched for each key's line and its description, so a key missing from the
// output is noticed even while it holds its default.
TEST(SettingsFormat, WhatItWritesReadsBackTheSameWithNoWarning)
{
    PlatformOptions options;
    // All keys but integer-scaling are moved off their defaults. One that was written wrongly or
    // skipped on reading would otherwise still compare equal, since read_back starts from the
    // defaults.
    options.fullscreen = true;
    options.renderer = RendererChoice::gl;
    options.window_scale = 2;
    options.volume = 85;
    // Two decimals, which the writer must both keep; rounded to 1.3 or 1.2 the value would not
    // come back the same.
    options.mouse_sensitivity = 1.25;
    options.gamepad_dead_zone = 10;
    options.capture_scale = 4;
    const std::string text = format_settings(options);
    PlatformOptions read_back;
    EXPECT_TRUE(apply_settings_text(text, read_back).empty()) << text;
    EXPECT_EQ(written_values(read_back), written_values(options)) << text;
    for (const SettingKey& key : setting_keys()) {
        // The line break in front ties the match to the start of a line. Without it, "scale = "
        // would also be found inside "capture-scale = ", and a missing scale line would go
        // unnoticed.
        const std::string line_start = std::string("\n").append(key.name).append(" = ");
        EXPECT_NE(text.find(line_start), std::string::npos) << key.name;
        // The description must stand in the text behind a comment sign; the reader skips such
        // lines, so they cause no warning when the text is read back.
        const std::string comment = std::string("# ").append(key.description);
        EXPECT_NE(text.find(comment), std::string::npos) << key.name;
    }
}

// Spells out each default as literal text, unlike the other tests, which ask PlatformOptions for
// it. Changing a default, adding a key or reordering setting_keys() fails here, so such a change
// has to be made on purpose in this list as well.
TEST(SettingsFormat, TheDefaultsAreWhatTheGameDidBefore)
{
    const PlatformOptions defaults;
    EXPECT_EQ(written_values(defaults),
              (std::vector<std::pair<std::string, std::string>>{{"fullscreen", "no"},
                                                                {"integer-scaling", "no"},
                                                                {"renderer", "auto"},
                                                                {"scale", "auto"},
                                                                {"volume", "50"},
                                                                {"mouse-sensitivity", "1"},
                                                                {"gamepad-dead-zone", "25"},
                                                                {"capture-scale", "1"}}));
}

TEST(SettingsFormat, MistakesOnSeveralLinesGiveOneWarningEachAndTheGoodLinesCount)
{
    PlatformOptions options;
    const auto warnings = apply_settings_text("volume = 10\nnope\nscale = 2\nfullscreen = perhaps\n"
                                              "capture-scale = 2\n",
                                              options);
    // The count is asserted before the two entries are read. They are expected in the order of the
    // lines, 2 and then 4.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].line, 2);
    EXPECT_EQ(warnings[1].line, 4);
    // The three good lines stand before, between and after the mistakes, and each must take effect
    // with a value other than its default.
    EXPECT_EQ(options.volume, 10);
    EXPECT_EQ(options.window_scale, 2);
    EXPECT_EQ(options.capture_scale, 2);
    // The rejected word leaves fullscreen at its default, which is off.
    EXPECT_FALSE(options.fullscreen);
}

} // namespace
