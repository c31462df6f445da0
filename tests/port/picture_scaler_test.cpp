// The CPU scaler: runs of whole pixels with single blended seams, exact blends, and redraws of changed rows
// only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "port/picture_layout.h"
#include "port/picture_scaler.h"
#include "port/png_file.h"

namespace {

// Tests the scaler from its parts up: the taps that map output positions to source pixels along
// one axis, the blend of two colours, and then whole pictures drawn through both. A scaler gets
// its layout first, then pixels and palette through update(), and it collects the output rows that
// need drawing until take_changed_rows() hands them over and clears them. The later tests rely on
// that clearing to see what a single update changed, and compare partial redraws and every output
// pixel with results worked out independently.
struct AxisCase {
    const char* name;
    int picture;
    int upscale;
    int target;
    int shortest_run; // whole pixels a source pixel gets at least
    int longest_run;  // and at most
    // Seams appear only where an output pixel falls between the enlarged copies of two source
    // pixels. 200 rows enlarged to 600 and shown on 480 start with two whole rows of source 0, a
    // seam at 2.625, one whole row of source 1 and a seam at 5.125, hence runs of 1 to 2.
    bool seams_blend; // whether any output pixel blends two source pixels
};

std::ostream& operator<<(std::ostream& out, const AxisCase& c)
{
    return out << c.name;
}

// clang-format off
const AxisCase axis_cases[] = {
    {"Across960",            320, 1280,  960, 3, 3, false},
    {"Down720",              200,  800,  720, 2, 3, true},
    {"AcrossFullscreen1280", 320, 1600, 1280, 4, 4, false},
    {"DownFullscreen960",    200, 1000,  960, 4, 4, true},
    {"IntegerDownByFive",    200, 1000, 1000, 5, 5, false},
    {"SmallestAcross",       320,  640,  320, 1, 1, false},
    {"DownAtTwice",          200,  600,  480, 1, 2, true},
};
// clang-format on

class ScaleAxis : public testing::TestWithParam<AxisCase> {};

TEST_P(ScaleAxis, EverySourcePixelIsARunOfWholePixelsWithAtMostOneBlendBetween)
{
    const AxisCase& c = GetParam();
    const std::vector<ScaleTap> taps = scale_taps(c.picture, c.upscale, c.target);
    ASSERT_EQ(taps.size(), static_cast<size_t>(c.target));
    EXPECT_EQ(taps.front(), (ScaleTap{0, 0})) << "the first output pixel is the first source pixel whole";
    // A tap with a weight also shows the source after it, so that one is counted as the last
    // source reached.
    EXPECT_EQ(taps.back().source + (taps.back().weight != 0 ? 1 : 0), c.picture - 1);

    // Counts only unblended output pixels for each source pixel.
    std::vector<int> run_lengths(static_cast<size_t>(c.picture), 0);
    bool any_blend = false;
    for (size_t o = 0; o < taps.size(); ++o) {
        const ScaleTap& tap = taps[o];
        SCOPED_TRACE(testing::Message() << "output " << o);
        ASSERT_LT(tap.source, c.picture);
        // The weight is the next source's share in 256ths. A full 256 would be that source alone
        // and has to be written as its own tap with weight 0.
        ASSERT_LT(tap.weight, 256);
        if (tap.weight == 0) {
            ++run_lengths[tap.source];
            continue;
        }
        any_blend = true;
        // A blend reads the following source pixel too, so it must exist.
        ASSERT_LT(tap.source + 1, c.picture);
        // A seam lies between the runs of its two source pixels, never beside another seam.
        ASSERT_GT(o, 0u);
        ASSERT_LT(o + 1, taps.size());
        // Together these two checks force a whole pixel on both sides of each seam, the left one
        // from its first source and the right one from its second.
        EXPECT_EQ(taps[o - 1], (ScaleTap{tap.source, 0}));
        EXPECT_EQ(taps[o + 1], (ScaleTap{static_cast<uint16_t>(tap.source + 1), 0}));
    }
    EXPECT_EQ(any_blend, c.seams_blend);
    // The sources follow in order: each run starts where the one before ended.
    for (size_t o = 1; o < taps.size(); ++o)
        EXPECT_LE(taps[o - 1].source, taps[o].source) << "output " << o;
    const auto [shortest, longest] = std::minmax_element(run_lengths.begin(), run_lengths.end());
    // The minimum covers every source pixel, so a value of at least 1 also proves that none is
    // skipped or seen only in a blend.
    EXPECT_EQ(*shortest, c.shortest_run);
    EXPECT_EQ(*longest, c.longest_run);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScaleAxis, testing::ValuesIn(axis_cases),
                         [](const testing::TestParamInfo<AxisCase>& param_info) {
                             return param_info.param.name;
                         });

TEST(ScaleAxis, SeamWeightsAreTheLinearStepsPositions)
{
    // 800 rows shown on 720: output row 3 samples the upscaled copy at 3.5 * 800 / 720 - 0.5
    // = 3.389, between its rows 3 and 4, which are source rows 0 and 1: 0.389 of row 1.
    const std::vector<ScaleTap> taps = scale_taps(200, 800, 720);
    // 0.389 * 256 is 99.6, which rounds to 100.
    EXPECT_EQ(taps[3], (ScaleTap{0, 100}));
    // Row 7: 7.833, between upscaled rows 7 and 8, source rows 1 and 2: 0.833 of row 2.
    EXPECT_EQ(taps[7], (ScaleTap{1, 213}));
}

struct BlendCase {
    const char* name;
    uint32_t a;
    uint32_t b;
    // Runs from 0 to 256 inclusive, so that 256 can give b exactly.
    uint32_t weight_of_b;
    uint32_t expected;
};

void PrintTo(const BlendCase& c, std::ostream* out)
{
    *out << c.name << " (0x" << std::hex << c.a << " and 0x" << c.b << std::dec << ", " << c.weight_of_b
         << " of b)";
}

// clang-format off
const BlendCase blend_cases[] = {
    {"NoneOfB",         0xFF102030, 0xFFF0E0D0,   0, 0xFF102030},
    {"AllOfB",          0xFF102030, 0xFFF0E0D0, 256, 0xFFF0E0D0},
    {"HalfWayRoundsUp", 0xFF000000, 0xFF010101, 128, 0xFF010101},
    {"QuarterOfWhite",  0xFF000000, 0xFFFFFFFF,  64, 0xFF404040},
    {"ChannelsApart",   0xFFFF0000, 0xFF0000FF, 128, 0xFF800080},
    {"AlphaStaysFull",  0x00000000, 0x00000000,  77, 0xFF000000},
};
// clang-format on

class BlendTable : public testing::TestWithParam<BlendCase> {};

// Each channel is the weighted sum plus 128, divided by 256. A quarter of white is (255 * 64 +
// 128) / 256 = 64, or 0x40, and half of 1 rounds up to 1. Alpha comes out as 0xFF even when both
// inputs have 0.
TEST_P(BlendTable, BlendsEachChannelRoundedWithoutSpillingIntoTheNext)
{
    const BlendCase& c = GetParam();
    EXPECT_EQ(blend_pixels(c.a, c.b, c.weight_of_b), c.expected)
        << std::hex << blend_pixels(c.a, c.b, c.weight_of_b);
}

INSTANTIATE_TEST_SUITE_P(Pixels, BlendTable, testing::ValuesIn(blend_cases),
                         [](const testing::TestParamInfo<BlendCase>& param_info) {
                             return param_info.param.name;
                         });

// A scaler with a picture of random pixels and a palette of distinct grey levels.
class ScalerTest : public testing::Test {
  protected:
    // A 4:3 area 740 high is about 987 wide, which leaves a border at the sides and a factor
    // across that is not whole.
    static constexpr int output_w = 1000;
    static constexpr int output_h = 740;

    void SetUp() override
    {
        // The remainder keeps each component within the 0 to 63 of a VGA palette; entry 1 becomes
        // 7, 18, 29.
        for (size_t i = 0; i < 256; ++i)
            for (size_t c = 0; c < 3; ++c)
                palette[3 * i + c] = static_cast<uint8_t>((i * 7 + c * 11) % 64);
        for (uint8_t& pixel : pixels)
            pixel = static_cast<uint8_t>(random());
        layout = layout_smooth(output_w, output_h);
        scaler.set_layout(output_w, output_h, layout);
        // No row is marked here. The last argument announces new colours, and that alone makes the
        // scaler take in the whole picture.
        scaler.update(pixels.data(), palette, PictureScaler::SourceRows{}, true);
    }

    // The whole output, drawn from scratch by a scaler of its own.
    std::vector<uint32_t> drawn_from_scratch() const
    {
        // A new scaler has no earlier rows to reuse, so its output depends only on the current
        // pixels, palette and layout.
        PictureScaler fresh;
        fresh.set_layout(output_w, output_h, layout);
        fresh.update(pixels.data(), palette, PictureScaler::SourceRows{}, true);
        std::vector<uint32_t> out(static_cast<size_t>(output_w) * output_h);
        fresh.draw_rows(0, output_h, out.data(), output_w * 4);
        return out;
    }

    // The fixed seed makes each run use the same pixels and the same changes.
    std::mt19937 random{2024};
    std::array<uint8_t, 768> palette{};
    std::array<uint8_t, 64000> pixels{};
    PictureLayout layout;
    PictureScaler scaler;
};

TEST_F(ScalerTest, ANewLayoutRedrawsEveryRowAndTheBorderIsBlack)
{
    const std::vector<RowSpan> spans = scaler.take_changed_rows();
    EXPECT_EQ(spans, (std::vector<RowSpan>{{0, output_h}}));
    // The filler differs from black, so a border pixel that draw_rows() left untouched would be
    // noticed.
    std::vector<uint32_t> out(static_cast<size_t>(output_w) * output_h, 0x12345678);
    scaler.draw_rows(0, output_h, out.data(), output_w * 4);
    const PictureRect& target = layout.target;
    for (int y = 0; y < output_h; ++y) {
        for (int x = 0; x < output_w; ++x) {
            const bool inside =
                x >= target.x && x < target.x + target.w && y >= target.y && y < target.y + target.h;
            if (!inside) {
                ASSERT_EQ(out[static_cast<size_t>(y) * output_w + static_cast<size_t>(x)], 0xFF000000u)
                    << "at " << x << ", " << y;
            }
        }
    }
    EXPECT_TRUE(scaler.take_changed_rows().empty()) << "nothing changed since";
}

TEST_F(ScalerTest, AChangedRowRedrawsOnlyTheRowsThatShowIt)
{
    // Clears the full redraw left by the new layout; otherwise the spans below would cover the
    // whole output.
    scaler.take_changed_rows();
    PictureScaler::SourceRows changed{};
    changed[100] = 1;
    // An exclusive or with a nonzero value is certain to change the pixel, whatever the random one
    // was.
    pixels[100 * 320 + 7] ^= 0x55;
    scaler.update(pixels.data(), palette, changed, false);
    const std::vector<RowSpan> spans = scaler.take_changed_rows();
    ASSERT_EQ(spans.size(), 1u);
    // Source row 100 is whole in 2 or 3 rows, and blends into at most one seam on each side.
    const int rows = spans[0].end - spans[0].first;
    // Two whole rows are the least, and three whole rows with a seam on each side make five.
    EXPECT_GE(rows, 2);
    EXPECT_LE(rows, 5);
    const std::vector<ScaleTap> taps = scale_taps(200, layout.upscale_height, layout.target.h);
    for (int y = spans[0].first; y < spans[0].end; ++y) {
        // Spans count from the top of the output but taps from the top of the picture, so the
        // offset of the target is taken off.
        const ScaleTap& tap = taps[static_cast<size_t>(y - layout.target.y)];
        // A seam is stored under its upper source, so the one blending rows 99 and 100 has source
        // 99 and a weight.
        EXPECT_TRUE(tap.source == 100 || (tap.weight != 0 && tap.source == 99)) << "row " << y;
    }
}

TEST_F(ScalerTest, ARowMarkedButWrittenWithTheSamePixelsRedrawsNothingUntilItsLastPixelChanges)
{
    scaler.take_changed_rows();
    PictureScaler::SourceRows marked{};
    marked[100] = 1;
    scaler.update(pixels.data(), palette, marked, false);
    // A mark only says that a row may have changed. The scaler compares the pixels and drops the
    // row if they are the same.
    EXPECT_TRUE(scaler.take_changed_rows().empty());
    // Column 319 is the last of the row, so a comparison that stops short of the end would miss
    // this change.
    pixels[100 * 320 + 319] ^= 1;
    scaler.update(pixels.data(), palette, marked, false);
    EXPECT_EQ(scaler.take_changed_rows().size(), 1u);
    // New colours redraw every row, the same pixels or not.
    scaler.update(pixels.data(), palette, marked, true);
    EXPECT_EQ(scaler.take_changed_rows(), (std::vector<RowSpan>{{0, output_h}}));
}

TEST_F(ScalerTest, RedrawingOnlyChangedRowsGivesWhatAFullRedrawGives)
{
    std::vector<uint32_t> out(static_cast<size_t>(output_w) * output_h);
    const auto redraw_changed = [&] {
        // draw_rows() writes its first row at the pointer it gets, so the pointer has to be moved
        // to the start of the span. The last argument is the length of an output row in bytes.
        for (const RowSpan& span : scaler.take_changed_rows())
            scaler.draw_rows(span.first, span.end, out.data() + static_cast<size_t>(span.first) * output_w,
                             output_w * 4);
    };
    // Fills the buffer once with the full first picture, since the rounds below only patch it.
    redraw_changed();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        PictureScaler::SourceRows changed{};
        const int first = static_cast<int>(random() % 200);
        const int count = 1 + static_cast<int>(random() % 12);
        // A block that starts near the bottom is cut at row 200; from row 195 with a count of 12,
        // only 5 rows change.
        for (int row = first; row < std::min(200, first + count); ++row) {
            changed[static_cast<size_t>(row)] = 1;
            for (int x = 0; x < 320; ++x)
                pixels[static_cast<size_t>(row * 320 + x)] = static_cast<uint8_t>(random());
        }
        // Rounds 9, 19, 29 and 39 also change a colour, which affects rows that are not marked.
        const bool new_colours = round % 10 == 9;
        // Flipping the six low bits turns v into 63 - v, which is always a different value and
        // still a valid component.
        if (new_colours)
            palette[3 * (random() % 256)] ^= 0x3F;
        scaler.update(pixels.data(), palette, changed, new_colours);
        redraw_changed();
        // Comparing after each round catches a stale row at once, before a later round could paint
        // over it.
        ASSERT_EQ(out, drawn_from_scratch());
    }
}

// Whole-number factors across take a path of their own; every layout's pixels
// are still what the taps of both axes say, whatever path drew them.
struct OutputCase {
    const char* name;
    int width;
    int height;
    bool integer;
};

std::ostream& operator<<(std::ostream& out, const OutputCase& c)
{
    return out << c.name;
}

// clang-format off
const OutputCase output_cases[] = {
    {"Window960x720",          960,  720, false},
    {"Window640x480",          640,  480, false},
    {"Fullscreen1280x1024",   1280, 1024, false},
    {"Integer1280x960",       1280,  960, true},
    {"Integer1600x1200",      1600, 1200, true},
    {"Fractional1000x740",    1000,  740, false},
    {"Smallest320x240",        320,  240, false},
};
// clang-format on

class ScalerOutput : public testing::TestWithParam<OutputCase> {};

// Works out each pixel straight from the taps, first across within a source row and then down
// between two such rows. The blend rounds each time, so the scaler has to keep this order to match
// exactly.
TEST_P(ScalerOutput, EveryPixelIsWhatTheTapsAcrossAndDownGive)
{
    const OutputCase& c = GetParam();
    std::mt19937 random(7);
    std::array<uint8_t, 768> palette{};
    for (uint8_t& component : palette)
        component = static_cast<uint8_t>(random() % 64);
    std::array<uint8_t, 64000> pixels{};
    for (uint8_t& pixel : pixels)
        pixel = static_cast<uint8_t>(random());
    const PictureLayout layout =
        c.integer ? layout_integer(c.width, c.height) : layout_smooth(c.width, c.height);
    PictureScaler scaler;
    scaler.set_layout(c.width, c.height, layout);
    scaler.update(pixels.data(), palette, PictureScaler::SourceRows{}, true);
    std::vector<uint32_t> out(static_cast<size_t>(c.width) * static_cast<size_t>(c.height));
    scaler.draw_rows(0, c.height, out.data(), c.width * 4);

    const PictureRect& target = layout.target;
    const std::vector<ScaleTap> across = scale_taps(320, layout.upscale_width, target.w);
    const std::vector<ScaleTap> down = scale_taps(200, layout.upscale_height, target.h);
    // Looks a source pixel up in the palette and packs it as opaque alpha, red, green and blue,
    // with the 6-bit components widened to 8 bits.
    const auto colour = [&](int x, int y) {
        const uint8_t* rgb = &palette[3 * size_t{pixels[static_cast<size_t>(320 * y + x)]}];
        return 0xFF000000u | uint32_t{vga_component_to_8bit(rgb[0])} << 16 |
               uint32_t{vga_component_to_8bit(rgb[1])} << 8 | vga_component_to_8bit(rgb[2]);
    };
    const auto scaled_across = [&](int ox, int y) {
        const ScaleTap& tap = across[static_cast<size_t>(ox)];
        const uint32_t left = colour(tap.source, y);
        // Weight 0 must skip the blend: in the last column source + 1 would be 320, which is
        // already the first pixel of the next row.
        return tap.weight == 0 ? left : blend_pixels(left, colour(tap.source + 1, y), tap.weight);
    };
    for (int oy = 0; oy < target.h; ++oy) {
        const ScaleTap& row = down[static_cast<size_t>(oy)];
        for (int ox = 0; ox < target.w; ++ox) {
            const uint32_t upper = scaled_across(ox, row.source);
            // The same holds downwards, where the row after the last would lie outside the pixel
            // array.
            const uint32_t expected =
                row.weight == 0 ? upper : blend_pixels(upper, scaled_across(ox, row.source + 1), row.weight);
            // Taps count from the corner of the picture, so the border offset is added to find the
            // pixel in the whole output.
            const size_t at = static_cast<size_t>(target.y + oy) * static_cast<size_t>(c.width) +
                              static_cast<size_t>(target.x + ox);
            ASSERT_EQ(out[at], expected) << "at " << target.x + ox << ", " << target.y + oy;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScalerOutput, testing::ValuesIn(output_cases),
                         [](const testing::TestParamInfo<OutputCase>& param) { return param.param.name; });

} // namespace
