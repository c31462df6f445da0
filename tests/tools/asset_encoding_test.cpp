// The asset tool: streams that decode to their pixels, and checks that name the file and the line or pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pc/platform.h"
#include "screen/codecs.h"
#include "tools/assets/asset_encoding.h"

namespace {

// Checks the asset tool's encoders against the game's own decoders, and its validators against the
// exact messages they throw. Encoder tests pack pixels, unpack them into a Layer and compare.
// Validator tests start from input that passes, spoil one detail and read the AssetError text
// through error_of, where an empty string means acceptance. Glyph tests go through
// read_glyph_sheet first, then the check for the tile or text set, so an error can come from
// either stage. Since whole messages are compared, rewording one in the tool means changing it
// here.
struct RleSource {
    std::string name;
    std::vector<uint8_t> pixels;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name instead
// of a dump of its pixels.
std::ostream& operator<<(std::ostream& out, const RleSource& c)
{
    return out << c.name;
}

std::vector<uint8_t> repeated(size_t count, uint8_t value)
{
    return std::vector<uint8_t>(count, value);
}

std::vector<uint8_t> joined(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Builds runs rather than single random bytes: about one run in three is the marker 0xFF, the
// others are 0 to 7, and lengths of 1 to 300 fall on both sides of the 255 a count byte can hold.
// The last run is cut to land exactly on `count`. The standard fixes the output of mt19937, so a
// seed gives the same pixels everywhere.
std::vector<uint8_t> random_pixels(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels;
    while (pixels.size() < count) {
        const uint8_t value = random() % 3 == 0 ? 0xFF : static_cast<uint8_t>(random() % 8);
        pixels.insert(pixels.end(), std::min<size_t>(random() % 300 + 1, count - pixels.size()), value);
    }
    return pixels;
}

class RleEncoder : public ::testing::TestWithParam<RleSource> {};

TEST_P(RleEncoder, StreamDecodesToExactlyItsPixels)
{
    const std::vector<uint8_t>& pixels = GetParam().pixels;
    const std::vector<uint8_t> stream = encode_rle(pixels);
    auto decoded = std::make_unique<Layer>();
    // A filler that shows what the decoder wrote: the bytes after the pixels must still be 0x5A at
    // the end. The pixels must fit into one Layer.
    decoded->fill(0x5A);
    decode_rle(stream, *decoded, 0, pixels.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded->begin()));
    EXPECT_TRUE(std::all_of(decoded->begin() + static_cast<long>(pixels.size()), decoded->end(),
                            [](uint8_t b) { return b == 0x5A; }))
        << "the stream holds more than its pixels";

    // Every marker starts a run: a literal 0xFF cannot be written.
    for (size_t i = 0; i < stream.size();)
        if (stream[i] == 0xFF) {
            // A run takes three bytes, the marker, its count and its value, so the walk steps over
            // all three. Stepping by one would take a run's value 0xFF for another marker.
            ASSERT_LE(i + 3, stream.size()) << "run cut short at byte " << i;
            ASSERT_NE(stream[i + 1], 0) << "empty run at byte " << i;
            i += 3;
        } else {
            ++i;
        }
}

// The cases gather around the format's edges: no input at all, runs of 255 and 256, where one
// count byte is just enough and then too small, and the marker value alone, repeated and between
// literals.
INSTANTIATE_TEST_SUITE_P(
    Tools, RleEncoder,
    ::testing::Values(RleSource{"Nothing", {}}, RleSource{"OneMarkerValue", {0xFF}},
                      RleSource{"LongRunOfMarkerValue", repeated(600, 0xFF)},
                      RleSource{"LongRunOfZero", repeated(64000, 0)},
                      RleSource{"RunOfExactly255", repeated(255, 7)}, RleSource{"RunOf256", repeated(256, 7)},
                      RleSource{"ShortRunsStayLiterals", {1, 1, 1, 2, 2, 3}},
                      RleSource{"MarkersBetweenLiterals", {0xFE, 0xFF, 0xFE, 0xFF, 0xFF, 0x00}},
                      RleSource{"MixedRuns",
                                joined({repeated(3, 0xFF), repeated(1000, 192), {5}, repeated(4, 254)})},
                      RleSource{"RandomFullScreen", random_pixels(64000, 1)}),
    [](const ::testing::TestParamInfo<RleSource>& param_info) { return param_info.param.name; });

TEST(BackdropPacker, PacksTheFieldsOfEachPairSwapped)
{
    // Each colour is stored as its distance from 192 in six bits, four colours to three bytes. The
    // first four give 2, 1, 4, 3; swapped within each pair they are 1, 2, 3, 4, or 000001 000010
    // 000011 000100, which regroups into 04 20 C4. 255 becomes 63, all ones, and 192 becomes 0.
    const std::vector<uint8_t> pixels = {194, 193, 196, 195, 255, 255, 255, 255, 192, 192, 192, 192};
    const std::vector<uint8_t> packed = pack_backdrop(pixels, "b.png");
    EXPECT_EQ(packed, (std::vector<uint8_t>{0x04, 0x20, 0xC4, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00}));

    Layer unpacked{};
    unpack_packed_picture(packed, unpacked);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), unpacked.begin()));
}

TEST(BackdropPacker, RejectsColoursBelowTheRamp)
{
    EXPECT_THROW(
        {
            try {
                pack_backdrop(std::vector<uint8_t>{192, 193, 191, 200}, "b.png");
            } catch (const AssetError& error) {
                EXPECT_STREQ(error.what(), "b.png: pixel 2 has colour 191; a backdrop uses 192-255 only");
                // Thrown again so that EXPECT_THROW sees it; the inner catch is only there to
                // compare the message.
                throw;
            }
        },
        AssetError);
}

// The message of the AssetError that `check` throws, or "" for none.
template <typename Check> std::string error_of(Check check)
{
    // Only AssetError is turned into text. Another exception passes through and fails the test, so
    // it cannot be mistaken for a message.
    try {
        check();
    } catch (const AssetError& error) {
        return error.what();
    }
    return "";
}

std::string full_palette_text()
{
    std::string text = "# index red green blue\n";
    for (int i = 0; i < 256; ++i)
        text += std::to_string(i) + " " + std::to_string(i % 64) + " 0 63\n";
    return text;
}

TEST(PaletteFile, ReadsEveryEntry)
{
    const std::array<uint8_t, 768> palette = parse_palette(full_palette_text(), "p.txt");
    // Entry 65 is the first whose red differs from its index: 65 % 64 is 1. Its three components
    // start at byte 195, with blue at 197.
    EXPECT_EQ(palette[3 * 65], 1);
    EXPECT_EQ(palette[3 * 65 + 2], 63);
}

TEST(PaletteFile, NamesTheBadLine)
{
    std::string text = full_palette_text();
    EXPECT_EQ(error_of([&] { parse_palette(text + "3 1 2\n", "p.txt"); }),
              "p.txt:258: expected \"index red green blue\"");
    EXPECT_EQ(error_of([&] { parse_palette(text + "300 1 2 3\n", "p.txt"); }),
              "p.txt:258: index 300 is not 0-255");
    EXPECT_EQ(error_of([&] { parse_palette(text + "7 1 2 3\n", "p.txt"); }),
              "p.txt:258: entry 7 given twice");
    EXPECT_EQ(error_of([&] { parse_palette("0 64 0 0\n", "p.txt"); }),
              "p.txt:1: component 64 is not a 6-bit value (0-63)");
    EXPECT_EQ(error_of([&] { parse_palette("0 1 x 0\n", "p.txt"); }), "p.txt:1: \"x\" is not a number");
    // The trailing comment is accepted and entry 0 is complete, so the first gap reported is entry
    // 1.
    EXPECT_EQ(error_of([&] { parse_palette("0 1 1 0 # black\n", "p.txt"); }), "p.txt: entry 1 is missing");
}

IndexedImage image_of(int width, int height, uint8_t value)
{
    IndexedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width * height), value);
    return image;
}

// The name must be in the table: there is no check for find_if returning end(), and dereferencing
// that is undefined.
const PictureRule& rule_named(std::string_view name)
{
    const std::vector<PictureRule>& rules = picture_rules();
    return *std::find_if(rules.begin(), rules.end(), [name](const PictureRule& r) { return r.name == name; });
}

TEST(PictureChecks, NameTheFirstPixelOutsideTheRange)
{
    IndexedImage title = image_of(320, 200, 193);
    EXPECT_EQ(error_of([&] { check_picture(title, rule_named("title.png"), "title.png"); }), "");
    // Offset 320 * 5 + 7 is pixel (7, 5). The second bad pixel, further down at (1, 9), must not
    // be named but must raise the count to 2.
    title.pixels[320 * 5 + 7] = 192;
    title.pixels[320 * 9 + 1] = 255;
    EXPECT_EQ(
        error_of([&] { check_picture(title, rule_named("title.png"), "title.png"); }),
        "title.png: pixel (7, 5) has colour 192; allowed colours are 0-191, 193-254 (2 pixel(s) outside)");

    // Every pixel is outside the range here, so the count is the whole picture: 120 * 200 = 24000.
    const IndexedImage panel = image_of(120, 200, 192);
    EXPECT_EQ(error_of([&] { check_picture(panel, rule_named("panel.png"), "panel.png"); }),
              "panel.png: pixel (0, 0) has colour 192; allowed colours are 0-191 (24000 pixel(s) outside)");
    const IndexedImage header = image_of(320, 49, 255);
    // Only a rejection is required here; the wording is left open.
    EXPECT_NE(error_of([&] { check_picture(header, rule_named("header.png"), "header.png"); }), "");
    const IndexedImage backdrop = image_of(180, 190, 255);
    EXPECT_EQ(error_of([&] { check_picture(backdrop, rule_named("backdrop3.png"), "backdrop3.png"); }), "");
}

TEST(PictureChecks, NameAWrongSize)
{
    EXPECT_EQ(error_of([] { check_picture(image_of(180, 189, 200), rule_named("backdrop1.png"), "b1.png"); }),
              "b1.png: picture is 180x189, must be 180x190");
}

// A sheet that passes both glyph-set checks: figures in place, solid frame
// pieces, everything else blank.
IndexedImage valid_sheet()
{
    IndexedImage sheet = image_of(160, 80, 0);
    // Figures 0 to 13 all stand in the sheet's first row of glyphs, so the offset needs no term
    // for a glyph row.
    for (int figure = 0; figure <= 13; ++figure)
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 10; ++column)
                sheet.pixels[static_cast<size_t>(160 * row + 10 * figure + column)] =
                    seven_segment_pixel(figure, row, column);
    // The sheet has 16 glyphs of 10x10 pixels to a row, at the place of their character code. 'A'
    // is 65, row 4 and column 1, so its top left pixel is (10, 40). For these pieces any value but
    // 0 would serve, within the limit of 127.
    for (const char piece : std::string_view("ABCQR"))
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 10; ++column)
                sheet.pixels[static_cast<size_t>(160 * (piece / 16 * 10 + row) + piece % 16 * 10 + column)] =
                    25;
    return sheet;
}

// Row and column count inside the glyph. Glyph 81 with row 9 and column 9 is sheet pixel (19, 59):
// 81 / 16 = 5 gives 50 + 9 down, 81 % 16 = 1 gives 10 + 9 across.
void set_sheet_pixel(IndexedImage& sheet, int glyph, int row, int column, uint8_t value)
{
    sheet.pixels[static_cast<size_t>(160 * (glyph / 16 * 10 + row) + glyph % 16 * 10 + column)] = value;
}

TEST(GlyphChecks, SevenSegmentFiguresLightTheirSegments)
{
    // Figure 8 lights all seven segments; 13 none.
    EXPECT_EQ(seven_segment_pixel(8, 0, 3), 11);
    EXPECT_EQ(seven_segment_pixel(8, 4, 6), 11);
    // An unlit segment is 1, not 0: it stays distinct from the empty pixels around the segments.
    EXPECT_EQ(seven_segment_pixel(13, 8, 4), 1);
    EXPECT_EQ(seven_segment_pixel(1, 1, 2), 1);  // f unlit in 1
    EXPECT_EQ(seven_segment_pixel(1, 7, 7), 11); // c lit in 1
    EXPECT_EQ(seven_segment_pixel(8, 0, 2), 0);  // the corners stay empty
    EXPECT_EQ(seven_segment_pixel(8, 9, 4), 0);
}

TEST(GlyphChecks, NameTheBrokenGlyphAndPixel)
{
    const std::string file = "tile_glyphs.png";
    IndexedImage sheet = valid_sheet();
    EXPECT_EQ(error_of([&] { check_tile_glyphs(read_glyph_sheet(sheet, file), file); }), "");

    // Each fault gets a fresh valid sheet, so that an earlier one cannot be reported in its place.
    IndexedImage figure = valid_sheet();
    // 1 is a proper value for an unlit segment, but this pixel belongs to one that figure 3
    // lights; the check compares with the expected figure, not just with a range.
    set_sheet_pixel(figure, 3, 4, 5, 1);
    EXPECT_EQ(error_of([&] { check_tile_glyphs(read_glyph_sheet(figure, file), file); }),
              "tile_glyphs.png: glyph 3, pixel (35, 4) of the sheet of figure 3 is 1, must be 11 (lit)");

    IndexedImage frame = valid_sheet();
    // The glyph's very last pixel, so the check has to scan all of it to find the hole.
    set_sheet_pixel(frame, 'Q', 9, 9, 0);
    EXPECT_EQ(error_of([&] { check_tile_glyphs(read_glyph_sheet(frame, file), file); }),
              "tile_glyphs.png: glyph 81, pixel (19, 59) of the sheet: frame piece 'Q' must have no empty "
              "(0) pixel");

    IndexedImage space = valid_sheet();
    set_sheet_pixel(space, ' ', 0, 0, 4);
    EXPECT_EQ(
        error_of([&] { check_tile_glyphs(read_glyph_sheet(space, file), file); }),
        "tile_glyphs.png: glyph 32, pixel (0, 20) of the sheet: this glyph must be blank (all pixels 0)");

    IndexedImage high = valid_sheet();
    // 128 is the first value over the limit. read_glyph_sheet throws this itself, before either
    // glyph-set check runs, as it does for the wrong sheet size below.
    set_sheet_pixel(high, 100, 2, 2, 128);
    EXPECT_EQ(error_of([&] { read_glyph_sheet(high, file); }),
              "tile_glyphs.png: glyph 100, pixel (42, 62) of the sheet has value 128; glyph values must be "
              "below 128");
    EXPECT_EQ(error_of([&] { read_glyph_sheet(image_of(160, 90, 0), file); }),
              "tile_glyphs.png: glyph sheet is 160x90, must be 160x80");
}

TEST(GlyphChecks, TextSetKeepsControlCodesBlankAndSmallLettersCapital)
{
    const std::string file = "text_glyphs.png";
    IndexedImage sheet = image_of(160, 80, 0);
    // The same pixel goes into both letters, as a change to 'K' alone would break the rule that
    // 'k' repeats it. The extra pixel set in 'k' afterwards does just that.
    set_sheet_pixel(sheet, 'K', 3, 3, 15);
    set_sheet_pixel(sheet, 'k', 3, 3, 15);
    EXPECT_EQ(error_of([&] { check_text_glyphs(read_glyph_sheet(sheet, file), file); }), "");

    set_sheet_pixel(sheet, 'k', 3, 4, 15);
    EXPECT_EQ(
        error_of([&] { check_text_glyphs(read_glyph_sheet(sheet, file), file); }),
        "text_glyphs.png: glyph 107, pixel (114, 63) of the sheet: small letter 'k' must be the same glyph "
        "as 'K'");
    IndexedImage control = image_of(160, 80, 0);
    // Glyph 7 must be blank in the text set, while the tile set keeps a figure in that very place,
    // so the two checks are not interchangeable.
    set_sheet_pixel(control, 7, 0, 0, 1);
    EXPECT_EQ(
        error_of([&] { check_text_glyphs(read_glyph_sheet(control, file), file); }),
        "text_glyphs.png: glyph 7, pixel (70, 0) of the sheet: this glyph must be blank (all pixels 0)");
}

} // namespace
