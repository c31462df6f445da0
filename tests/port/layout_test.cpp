// Where the picture goes in windows of various sizes, and how it is scaled.
#include <gtest/gtest.h>

#include <cmath>

#include "port/picture_layout.h"

namespace {

// Checks where a picture of 320 by 200 is placed in a window and to what size it is enlarged
// first. The smooth layout fits the largest 4:3 area and picks a whole-number enlargement that
// covers it, to be scaled down afterwards; the integer layout shows a whole-number enlargement as
// it is. A table pins exact results, and two sweeps over many window sizes check the rules behind
// them.
struct LayoutCase {
    const char* name;
    int output_w;
    int output_h;
    bool integer;
    // The centred target rectangle, then the size of the enlarged copy. For 1920 by 1080 the
    // target is 1440 by 1080 at x = 240; it needs factors 4.5 and 5.4, so both directions use 6,
    // which gives 1920 by 1200.
    PictureLayout expected;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c)
{
    return out << c.name;
}

const LayoutCase layout_cases[] = {
    {"Exact4To3", 960, 720, false, {{0, 0, 960, 720}, 1280, 800}},
    {"WidescreenPillarbox", 1920, 1080, false, {{240, 0, 1440, 1080}, 1920, 1200}},
    {"TallLetterbox", 800, 1000, false, {{0, 200, 800, 600}, 960, 600}},
    {"Smallest", 320, 240, false, {{0, 0, 320, 240}, 640, 400}},
    {"HighDpi4K", 3840, 2160, false, {{480, 0, 2880, 2160}, 3520, 2200}},
    {"IntegerOneFold", 639, 479, true, {{159, 139, 320, 200}, 320, 200}},
    {"IntegerTwoFold", 800, 600, true, {{80, 100, 640, 400}, 640, 400}},
    {"IntegerExact4To3AtFive", 1600, 1200, true, {{0, 0, 1600, 1200}, 1600, 1200}},
    {"IntegerLimitedByHeight", 1920, 1080, true, {{320, 40, 1280, 1000}, 1280, 1000}},
    {"IntegerDefaultWindowThreeByThree", 960, 720, true, {{0, 60, 960, 600}, 960, 600}},
    {"IntegerWindowOpenedAtThePicture", 960, 600, true, {{0, 0, 960, 600}, 960, 600}},
    {"IntegerTooShortForFourDown", 1000, 700, true, {{20, 50, 960, 600}, 960, 600}},
    {"IntegerXga", 1024, 768, true, {{32, 84, 960, 600}, 960, 600}},
    {"IntegerSxga", 1280, 1024, true, {{0, 12, 1280, 1000}, 1280, 1000}},
    {"IntegerQhd", 2560, 1440, true, {{320, 20, 1920, 1400}, 1920, 1400}},
    {"Integer4K", 3840, 2160, true, {{640, 80, 2560, 2000}, 2560, 2000}},
    {"IntegerTallWindow", 400, 1000, true, {{40, 400, 320, 200}, 320, 200}},
};

class PictureLayoutTable : public testing::TestWithParam<LayoutCase> {};

// In the integer rows the two factors may differ, because the aim is 4:3 on screen. In 1600 by
// 1200 the picture is 5 across and 6 down. An odd remainder is halved downwards: 639 - 320 = 319
// puts x at 159.
TEST_P(PictureLayoutTable, PlacesAndScalesThePicture)
{
    const LayoutCase& c = GetParam();
    const PictureLayout layout =
        c.integer ? layout_integer(c.output_w, c.output_h) : layout_smooth(c.output_w, c.output_h);
    EXPECT_EQ(layout, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Windows, PictureLayoutTable, testing::ValuesIn(layout_cases),
                         [](const testing::TestParamInfo<LayoutCase>& param_info) {
                             return param_info.param.name;
                         });

TEST(PictureLayoutSmooth, UpscaleIsTheWholeMultipleAtOrAboveTheTarget)
{
    // The odd strides give windows of many shapes, so both width and height get to be the limiting
    // side.
    for (int w = 320; w <= 2000; w += 37) {
        for (int h = 240; h <= 1500; h += 41) {
            SCOPED_TRACE(testing::Message() << w << 'x' << h);
            const PictureLayout layout = layout_smooth(w, h);
            ASSERT_LE(layout.target.w, w);
            ASSERT_LE(layout.target.h, h);
            // The factor is taken from the width, and the next check proves the height uses the
            // same one.
            const int n = layout.upscale_width / picture_width;
            EXPECT_EQ(layout.upscale_height, picture_height * n);
            EXPECT_GE(layout.upscale_width, layout.target.w);
            EXPECT_GE(layout.upscale_height, layout.target.h);
            // One less would be below the target in one direction.
            EXPECT_TRUE(picture_width * (n - 1) < layout.target.w ||
                        picture_height * (n - 1) < layout.target.h);
            // 4:3 within a pixel
            EXPECT_NEAR(layout.target.w * 3.0 / 4.0, layout.target.h, 1.0);
        }
    }
}

TEST(PictureLayoutInteger, NoLargerWholeNumberPictureIsAsNearTo4To3)
{
    for (int w = 320; w <= 3000; w += 29) {
        for (int h = 240; h <= 2000; h += 31) {
            SCOPED_TRACE(testing::Message() << w << 'x' << h);
            const PictureLayout layout = layout_integer(w, h);
            ASSERT_LE(layout.target.w, w);
            ASSERT_LE(layout.target.h, h);
            ASSERT_EQ(layout.target.w % picture_width, 0);
            ASSERT_EQ(layout.target.h % picture_height, 0);
            // The logarithm treats too wide and too tall alike, and exact 4:3 gives 0. In an 800
            // by 600 window, 640 by 400 has ratio 1.2 and distance 0.182, while 640 by 600 has 0.8
            // and 0.223, so the smaller picture wins.
            const auto distance = [](int pw, int ph) { return std::abs(std::log(pw * 3.0 / (ph * 4.0))); };
            const double chosen = distance(layout.target.w, layout.target.h);
            for (int across = 1; across * picture_width <= w; ++across) {
                for (int down = 1; down * picture_height <= h; ++down) {
                    const int pw = across * picture_width;
                    const int ph = down * picture_height;
                    // A picture larger one way and no smaller the other is farther from 4:3.
                    if (pw >= layout.target.w && ph >= layout.target.h &&
                        (pw > layout.target.w || ph > layout.target.h)) {
                        // The margin rules out ties as well as nearer shapes: if a larger picture
                        // were equally near to 4:3, the layout would have had to choose it.
                        EXPECT_GT(distance(pw, ph), chosen + 1e-9) << pw << 'x' << ph;
                    }
                }
            }
        }
    }
}

TEST(PictureLayoutSmooth, NothingForAnEmptyOutput)
{
    // With no area to fill, the result is the empty layout.
    EXPECT_EQ(layout_smooth(0, 0), PictureLayout{});
}

} // namespace
