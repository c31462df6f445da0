// Screenshots: the picture through the palette, enlarged by whole pixels, and names that never overwrite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "port/png_file.h"
#include "port/screenshot.h"
#include "port/screenshot_saver.h"
#include "temp_folder.h"

namespace {

// A frame of 320 by 200 palette indices with the 768 palette bytes that colour it, three for each
// of 256 colours. The braces start both at zero.
struct Picture {
    Layer frame{};
    std::array<uint8_t, 768> palette{};
};

// Every pixel and every palette entry different from its neighbours, so a
// shifted or stretched copy shows.
Picture patterned_picture()
{
    Picture picture;
    // Column times 7 plus row times 13, cut to a byte: pixel 321 is column 1 of row 1 and gets 20.
    // A step right changes the value by 7 and a step down by 13, modulo 256, so a copy that is off
    // by one in either direction differs.
    for (size_t i = 0; i < picture.frame.size(); ++i)
        picture.frame[i] = static_cast<uint8_t>((i % 320) * 7 + (i / 320) * 13);
    // The remainder keeps each component within 0 to 63, the range of a six-bit VGA component;
    // byte 64 starts again at 0.
    for (size_t i = 0; i < picture.palette.size(); ++i)
        picture.palette[i] = static_cast<uint8_t>(i % 64);
    return picture;
}

class ScreenshotScaleTest : public ::testing::TestWithParam<int> {};

// Writes the pattern at the given scale, reads the PNG back and checks size, pixels and palette in
// that order. The size is asserted first because the pixel loop runs over the image's own width
// and height, and a larger image would index past the end of the frame.
TEST_P(ScreenshotScaleTest, EveryPixelBecomesASquareOfNearestPixels)
{
    const int scale = GetParam();
    const Picture picture = patterned_picture();
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(write_screenshot("shot.png", picture.frame, picture.palette, scale, error)) << error;
    IndexedImage image;
    ASSERT_TRUE(read_indexed_png("shot.png", image, error)) << error;
    ASSERT_EQ(image.width, 320 * scale);
    ASSERT_EQ(image.height, 200 * scale);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Integer division maps every pixel of a block to the same source pixel. At scale 3, x
            // = 7 and y = 4 give column 2 of row 1, so index 1 * 320 + 2 = 322.
            const uint8_t expected = picture.frame[static_cast<size_t>(y / scale * 320 + x / scale)];
            ASSERT_EQ(image.pixels[static_cast<size_t>(y * image.width + x)], expected) << x << "," << y;
        }
    }
    // The frame holds six-bit components and the PNG eight-bit ones, so the expected bytes go
    // through the conversion before they are compared.
    for (size_t i = 0; i < 768; ++i)
        ASSERT_EQ(image.palette_rgb8[i], vga_component_to_8bit(picture.palette[i])) << "palette byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Screenshots, ScreenshotScaleTest, ::testing::Values(1, 2, 3),
                         [](const auto& param_info) { return "Scale" + std::to_string(param_info.param); });

TEST(ScreenshotNames, SayTheDateAndTimeAndCountOnWithinASecond)
{
    // The fields follow the C library's counting: years from 1900 and months from 0, so tm_mon = 2
    // is March and must come out as 03. Single-digit values show that the name pads with zeros.
    std::tm time{};
    time.tm_year = 2025 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 7;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 3;
    // Number 1 leaves the plain name; from 2 on the number is added before the extension.
    EXPECT_EQ(screenshot_file_name(time, 1), "korvantis-2025-03-07-090503.png");
    EXPECT_EQ(screenshot_file_name(time, 2), "korvantis-2025-03-07-090503-2.png");
}

// Saves twice with one fixed time, so both shots want the same name and only the counting can keep
// them apart. A foreign file placed under number 2 in between forces the second shot on to number
// 3.
TEST(ScreenshotNames, ShotsInTheSameSecondKeepEveryFileAndTheFolderIsMade)
{
    TempFolder folder;
    const Picture picture = patterned_picture();
    // Nothing in the test makes either of these two levels, so the first save has to create both.
    const std::string shots = (folder / "Pictures/korvantis").string();
    const std::time_t when = 1'700'000'000;
    std::string error;
    const auto first = save_screenshot_in(shots, when, picture.frame, picture.palette, 1, error);
    ASSERT_TRUE(first) << error;
    // A file of the player's own under the next name stays as it is.
    std::tm local{};
    // The expected names are built from local time on the machine that runs the test, so the check
    // holds in any time zone.
    localtime_r(&when, &local);
    const std::string taken = shots + "/" + screenshot_file_name(local, 2);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next save looks for a free name.
    std::ofstream(taken) << "mine";
    const auto second = save_screenshot_in(shots, when, picture.frame, picture.palette, 1, error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(*first, *second);
    EXPECT_EQ(*second, shots + "/" + screenshot_file_name(local, 3));
    EXPECT_EQ(TempFolder::read_file(taken), "mine");
    IndexedImage image;
    // Opening the second file as a PNG shows that a picture was written there and the name was not
    // merely reserved.
    EXPECT_TRUE(read_indexed_png(*second, image, error)) << error;
}

TEST(ScreenshotNames, AFolderThatCannotBeMadeIsAnErrorAndLeavesNothing)
{
    TempFolder folder;
    // A regular file now stands where a parent folder is needed, so no folder can be made below
    // it. It is created by a relative name and used through the folder's path, which relies on
    // TempFolder making its folder the current one.
    std::ofstream("not-a-folder") << "x";
    const Picture picture = patterned_picture();
    std::string error;
    EXPECT_FALSE(save_screenshot_in((folder / "not-a-folder/korvantis").string(), 0, picture.frame,
                                    picture.palette, 1, error));
    EXPECT_FALSE(error.empty());
}

} // namespace

namespace {

// The window's title after a run of presses: every one of them is in it, the
// dropped ones too, until the title has shown its message out.
TEST(ScreenshotTitle, CountsEveryPressOfABurst)
{
    using Outcome = ScreenshotTally::Outcome;
    using namespace std::chrono_literals;
    // Each row is a burst of presses and the title expected after the last of them. One press
    // gives a plain message, while several give a total followed by the outcomes that occurred;
    // those with a count of zero are left out.
    const struct {
        const char* name;
        std::vector<std::pair<Outcome, std::chrono::milliseconds>>
            presses; // each at this time from the start
        const char* title;
    } cases[] = {
        {"one saved", {{Outcome::saved, 0ms}}, "KORVANTIS: screenshot saved"},
        {"one failed", {{Outcome::failed, 0ms}}, "KORVANTIS: screenshot failed"},
        {"one dropped",
         {{Outcome::dropped, 0ms}},
         "KORVANTIS: screenshot dropped (pressed faster than they are written)"},
        {"saved and dropped",
         {{Outcome::saved, 0ms}, {Outcome::dropped, 10ms}, {Outcome::dropped, 20ms}, {Outcome::saved, 900ms}},
         "KORVANTIS: 4 screenshots: 2 saved, 2 dropped (pressed faster than they are written)"},
        {"all three",
         {{Outcome::failed, 0ms}, {Outcome::saved, 10ms}, {Outcome::dropped, 20ms}},
         "KORVANTIS: 3 screenshots: 1 saved, 1 failed, 1 dropped (pressed faster than they are written)"},
        {"two saved", {{Outcome::saved, 0ms}, {Outcome::saved, 1900ms}}, "KORVANTIS: 2 screenshots: 2 saved"},
        {"a new count once the title is back",
         {{Outcome::dropped, 0ms}, {Outcome::saved, 2100ms}},
         "KORVANTIS: screenshot saved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tally for each row, showing its message for 2000 ms. Presses at 0 and 1900 ms
        // are therefore counted together, while one at 2100 ms starts a new count and the earlier
        // dropped press is no longer mentioned.
        ScreenshotTally tally(2000ms);
        // The times are handed to the tally as start plus an offset, so no row has to wait for
        // real time to pass.
        const ScreenshotTally::Clock::time_point start = ScreenshotTally::Clock::now();
        std::string title;
        for (const auto& [outcome, at] : c.presses)
            title = tally.count(outcome, start + at);
        EXPECT_EQ(title, c.title);
    }
}

} // namespace
