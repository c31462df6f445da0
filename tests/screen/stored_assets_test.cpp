// Stored pictures against their sources: each decodes to exactly its PNG, keeps its colours, holds its count.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "port/png_file.h"
#include "screen/codecs.h"
#include "screen_test_support.h"

namespace {

// Compares the pictures, glyph sets and master palette built into the program with the source
// files in the assets folder. source_picture() loads an indexed PNG, and each test decodes or
// indexes the stored data and compares it with those pixels one by one. RlePictures also checks
// that the colours used stay within the ranges given for each picture.
const std::string assets_dir = KORVANTIS_ASSETS_DIR;

// A failed read is recorded but does not end the test, because ASSERT cannot be used in a function
// that returns a value. Callers check the size before they index the pixels.
IndexedImage source_picture(const std::string& relative)
{
    IndexedImage image;
    std::string error;
    EXPECT_TRUE(read_indexed_png(assets_dir + "/" + relative, image, error)) << error;
    return image;
}

// Pixels the stream produces when decoded to its end, counted item by item.
size_t pixels_in_stream(std::span<const uint8_t> stream)
{
    // A byte other than 0xFF is one pixel; 0xFF opens an item of three bytes whose second byte is
    // the count. The bytes 5, 0xFF, 10, 7 therefore give 1 + 10 = 11 pixels.
    size_t pixels = 0;
    for (size_t i = 0; i < stream.size();) {
        if (stream[i] != 0xFF) {
            ++pixels;
            ++i;
        } else {
            // An item cut off before its count adds nothing, and the step of 3 then ends the loop.
            pixels += i + 1 < stream.size() ? size_t{stream[i + 1]} : 0;
            i += 3;
        }
    }
    return pixels;
}

// Both ends belong to the range.
struct ColourRange {
    int first, last;
};

struct RlePictureCase {
    std::string name;
    std::string file;
    std::span<const uint8_t> stream;
    int width, height;
    std::vector<ColourRange> allowed;
};

std::ostream& operator<<(std::ostream& out, const RlePictureCase& c)
{
    return out << c.name;
}

bool allowed_colour(uint8_t value, const std::vector<ColourRange>& allowed)
{
    return std::any_of(allowed.begin(), allowed.end(),
                       [value](ColourRange r) { return value >= r.first && value <= r.last; });
}

class RlePictures : public ::testing::TestWithParam<RlePictureCase> {};

TEST_P(RlePictures, DecodeToTheirSourceInTheirColours)
{
    const RlePictureCase& c = GetParam();
    const size_t count = static_cast<size_t>(c.width * c.height);
    // The stream may hold more pixels than the picture needs, since decoding is asked for only
    // this count; fewer would leave the picture short.
    EXPECT_GE(pixels_in_stream(c.stream), count) << "the stream must hold its requested count";

    const IndexedImage source = source_picture(c.file);
    ASSERT_EQ(source.width, c.width);
    ASSERT_EQ(source.height, c.height);
    // A Layer holds a whole screen of pixels, so it is kept on the heap.
    auto decoded = std::make_unique<Layer>();
    decoded->fill(0);
    decode_rle(c.stream, *decoded, 0, count);
    const auto width = static_cast<size_t>(c.width);
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ((*decoded)[i], source.pixels[i]) << "pixel (" << i % width << ", " << i / width << ")";
        ASSERT_TRUE(allowed_colour((*decoded)[i], c.allowed))
            << "colour " << int((*decoded)[i]) << " at (" << i % width << ", " << i / width << ")";
    }
}

// Loading a ramp changes entries 192 to 255 only, so the side panel, which stays within 0 to 191,
// keeps its colours under every ramp. The title leaves out 192 and 255, which are both black in
// its ramp.
INSTANTIATE_TEST_SUITE_P(
    StoredAssets, RlePictures,
    ::testing::Values(
        RlePictureCase{"Title", "pictures/title.png", title_picture, 320, 200, {{0, 191}, {193, 254}}},
        RlePictureCase{"SidePanel", "pictures/panel.png", side_panel_picture, 120, 200, {{0, 191}}},
        RlePictureCase{"HighScoreHeader", "pictures/header.png", high_score_header, 320, 49, {{192, 254}}}),
    [](const ::testing::TestParamInfo<RlePictureCase>& param_info) { return param_info.param.name; });

TEST(StoredAssets, BackdropsUnpackToTheirSources)
{
    for (int number = 1; number <= 4; ++number) {
        SCOPED_TRACE("backdrop " + std::to_string(number));
        const IndexedImage source = source_picture("pictures/backdrop" + std::to_string(number) + ".png");
        ASSERT_EQ(source.width, 180);
        ASSERT_EQ(source.height, 190);
        auto unpacked = std::make_unique<Layer>();
        unpack_packed_picture(backdrop_pictures[static_cast<size_t>(number - 1)], *unpacked);
        // 180 * 190 pixels make 34200; the rest of the layer is not compared.
        for (size_t i = 0; i < 34200; ++i)
            ASSERT_EQ((*unpacked)[i], source.pixels[i]) << "pixel (" << i % 180 << ", " << i / 180 << ")";
    }
}

TEST(StoredAssets, GlyphSetsAreTheirSheets)
{
    const std::pair<const char*, const std::array<uint8_t, glyph_set_bytes>*> sets[] = {
        {"glyphs/text_glyphs.png", &text_glyphs}, {"glyphs/tile_glyphs.png", &tile_glyphs}};
    for (const auto& [file, set] : sets) {
        SCOPED_TRACE(file);
        const IndexedImage sheet = source_picture(file);
        ASSERT_EQ(sheet.width, 160);
        ASSERT_EQ(sheet.height, 80);
        for (int glyph = 0; glyph < 128; ++glyph)
            for (int i = 0; i < 10; ++i)
                for (int j = 0; j < 10; ++j) {
                    // The sheet holds 16 glyphs to a row, each 10 by 10 pixels. Glyph 65 is in
                    // column 1 of row 4, so its top left pixel is at (10, 40).
                    const int x = glyph % 16 * 10 + j;
                    const int y = glyph / 16 * 10 + i;
                    ASSERT_EQ((*set)[static_cast<size_t>(100 * glyph + 10 * i + j)],
                              sheet.pixels[static_cast<size_t>(160 * y + x)])
                        << "glyph " << glyph << " row " << i << " column " << j;
                }
    }
}

TEST(StoredAssets, MasterPaletteIsTheEditedPalette)
{
    std::ifstream in(assets_dir + "/vga-palette.txt");
    ASSERT_TRUE(in);
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        // Cuts a comment off the line. Without a '#', find() gives npos and substr() keeps the
        // whole line.
        line = line.substr(0, line.find('#'));
        int index = 0, red = 0, green = 0, blue = 0;
        // Blank lines, comment lines and others without four leading numbers are passed over.
        if (std::sscanf(line.c_str(), "%d %d %d %d", &index, &red, &green, &blue) != 4)
            continue;
        ++entries;
        // The index comes from the file, so its range is asserted before it is used to read
        // master_palette.
        ASSERT_GE(index, 0);
        ASSERT_LE(index, 255);
        EXPECT_EQ(master_palette[static_cast<size_t>(3 * index)], red) << "entry " << index;
        EXPECT_EQ(master_palette[static_cast<size_t>(3 * index + 1)], green) << "entry " << index;
        EXPECT_EQ(master_palette[static_cast<size_t>(3 * index + 2)], blue) << "entry " << index;
    }
    // Comparing only the lines found would let a shortened file pass, so the number of entries is
    // checked as well.
    EXPECT_EQ(entries, 256);
}

} // namespace
