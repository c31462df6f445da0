// Encoders and checks for the art and levels: everything the asset tool knows about the formats.
#include "tools/assets/asset_encoding.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "level/level_file.h"

namespace {

// Encoders turn indexed pixels and palette text into the byte layouts that get stored, and the
// checks reject art that breaks a rule before it is encoded. Functions return their result or
// throw AssetError at the first broken rule, naming the file and the place, except that
// check_picture first counts all the bad pixels. A glyph sheet must pass through read_glyph_sheet
// first, which cuts it into cells. The two sheet checks then work on that cell order and turn a
// position back into sheet coordinates for their messages. The only state kept between calls is
// the constant rule table.
constexpr uint8_t run_marker = 0xFF;
// The count of a run is stored in one byte, so a longer run has to be split.
constexpr int longest_run = 255;
// Shorter runs of an ordinary value cost no less as literals.
constexpr int shortest_worthwhile_run = 4;

// 128 glyphs in rows of 16 make 8 rows of cells, and at 10 pixels a side that fills the 160x80
// sheet exactly.
constexpr int glyph_count = 128;
constexpr int glyph_cells_per_row = 16;
constexpr int glyph_side = 10;

// Gives the ranges as they appear in an error, such as "0-191, 193-254".
std::string describe_ranges(const std::vector<ColourRange>& ranges)
{
    std::string text;
    for (const ColourRange& range : ranges) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(range.first) + "-" + std::to_string(range.last);
    }
    return text;
}

// Both ends of a range are included, and an empty list allows no value.
bool in_ranges(int value, const std::vector<ColourRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [value](const ColourRange& r) { return value >= r.first && value <= r.last; });
}

// Goes from a glyph's own row and column back to the pixel in the whole sheet, where the artist
// has to look. Glyph 65, row 3, column 2 lies in cell column 1, cell row 4, so it is reported as
// pixel (12, 43).
std::string glyph_place(int glyph, int row, int column)
{
    const int x = (glyph % glyph_cells_per_row) * glyph_side + column;
    const int y = (glyph / glyph_cells_per_row) * glyph_side + row;
    return "glyph " + std::to_string(glyph) + ", pixel (" + std::to_string(x) + ", " + std::to_string(y) +
           ") of the sheet";
}

// GlyphBytes holds glyph after glyph, 100 bytes each, row by row within a glyph. Row 3, column 2
// of glyph 65 is therefore byte 6532. The three indexes are not range-checked here, so callers
// keep to 0-127 for the glyph and 0-9 for the others.
uint8_t glyph_pixel(const GlyphBytes& glyphs, int glyph, int row, int column)
{
    return glyphs[static_cast<size_t>(glyph * 100 + row * glyph_side + column)];
}

void check_blank(const GlyphBytes& glyphs, int glyph, const std::string& file)
{
    for (int row = 0; row < glyph_side; ++row)
        for (int column = 0; column < glyph_side; ++column)
            if (glyph_pixel(glyphs, glyph, row, column) != 0)
                throw AssetError(file + ": " + glyph_place(glyph, row, column) +
                                 ": this glyph must be blank (all pixels 0)");
}

} // namespace

// Walks the pixels run by run and writes either a triple of marker, count and value, or the plain
// values. 300 pixels of 7 become FF FF 07 and then FF 2D 07, while three pixels of 5 stay as 05 05
// 05. Empty input gives an empty stream, and no end mark is written, so the stream does not state
// its pixel count.
std::vector<uint8_t> encode_rle(std::span<const uint8_t> pixels)
{
    std::vector<uint8_t> stream;
    size_t i = 0;
    while (i < pixels.size()) {
        const uint8_t value = pixels[i];
        size_t run = 1;
        // The bounds test has to come first, since it guards the read of the next pixel at the end
        // of the picture.
        while (i + run < pixels.size() && pixels[i + run] == value && run < longest_run)
            ++run;
        // A pixel equal to the marker takes the triple even when it stands alone, as FF 01 FF,
        // because a bare FF would read as the start of a run.
        if (value == run_marker || run >= shortest_worthwhile_run) {
            stream.push_back(run_marker);
            stream.push_back(static_cast<uint8_t>(run));
            stream.push_back(value);
        } else {
            stream.insert(stream.end(), run, value);
        }
        i += run;
    }
    return stream;
}

// Packs each four pixels into three bytes, six bits a pixel. Pixels 193, 194, 195, 196 give the
// fields 2, 1, 4, 3, hence the bits 0x081103 and the bytes 08 11 03.
std::vector<uint8_t> pack_backdrop(std::span<const uint8_t> pixels, const std::string& file)
{
    if (pixels.size() % 4 != 0)
        throw AssetError(file + ": pixel count " + std::to_string(pixels.size()) + " is not a multiple of 4");
    std::vector<uint8_t> packed;
    packed.reserve(pixels.size() / 4 * 3);
    for (size_t g = 0; g < pixels.size(); g += 4) {
        // All four pixels are checked before any is packed. A colour below 192 would wrap round in
        // the unsigned subtraction and spill over the neighbouring fields; from 192 up, the
        // difference is at most 63 and fits six bits.
        for (size_t k = 0; k < 4; ++k)
            if (pixels[g + k] < 192)
                throw AssetError(file + ": pixel " + std::to_string(g + k) + " has colour " +
                                 std::to_string(pixels[g + k]) + "; a backdrop uses 192-255 only");
        // The two fields of each pair are stored in swapped order.
        const uint32_t f0 = pixels[g + 1] - 192u;
        const uint32_t f1 = pixels[g] - 192u;
        const uint32_t f2 = pixels[g + 3] - 192u;
        const uint32_t f3 = pixels[g + 2] - 192u;
        const uint32_t bits = (f0 << 18) | (f1 << 12) | (f2 << 6) | f3;
        // The 24 bits go out highest byte first, and each cast keeps just the low eight bits of
        // the shifted value.
        packed.push_back(static_cast<uint8_t>(bits >> 16));
        packed.push_back(static_cast<uint8_t>(bits >> 8));
        packed.push_back(static_cast<uint8_t>(bits));
    }
    return packed;
}

// Entries may come in any order, since each line carries its own index. Line "5 10 20 30" fills
// bytes 15, 16 and 17.
std::array<uint8_t, 768> parse_palette(std::string_view text, const std::string& file)
{
    std::array<uint8_t, 768> palette{};
    // Needed beside the palette itself, because a missing entry would look the same as a black one
    // given as 0 0 0.
    std::array<bool, 256> seen{};
    const std::vector<std::string_view> lines = split_lines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        // With no '#' in the line, find returns npos and substr keeps the whole line.
        std::string line(lines[n].substr(0, lines[n].find('#')));
        const std::string where = file + ":" + std::to_string(n + 1) + ": ";
        std::istringstream fields(line);
        std::vector<long> numbers;
        std::string word;
        while (fields >> word) {
            long number = 0;
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
            // Comparing the end pointer rejects a word that only starts as a number, such as
            // "12x". A number too large for a long also ends here, through the error code.
            if (error != std::errc() || end != word.data() + word.size())
                throw AssetError(where + "\"" + word + "\" is not a number");
            numbers.push_back(number);
        }
        // Blank and comment-only lines are skipped but still counted, so the line numbers in
        // messages match the file.
        if (numbers.empty())
            continue;
        if (numbers.size() != 4)
            throw AssetError(where + "expected \"index red green blue\"");
        if (numbers[0] < 0 || numbers[0] > 255)
            throw AssetError(where + "index " + std::to_string(numbers[0]) + " is not 0-255");
        const size_t index = static_cast<size_t>(numbers[0]);
        if (seen[index])
            throw AssetError(where + "entry " + std::to_string(index) + " given twice");
        seen[index] = true;
        for (size_t c = 0; c < 3; ++c) {
            if (numbers[c + 1] < 0 || numbers[c + 1] > 63)
                throw AssetError(where + "component " + std::to_string(numbers[c + 1]) +
                                 " is not a 6-bit value (0-63)");
            palette[index * 3 + c] = static_cast<uint8_t>(numbers[c + 1]);
        }
    }
    // Runs after all lines are read, because only then is a gap certain; the lowest missing index
    // is reported.
    for (size_t index = 0; index < seen.size(); ++index)
        if (!seen[index])
            throw AssetError(file + ": entry " + std::to_string(index) + " is missing");
    return palette;
}

// The order and the names both matter to the tool that walks this table: a name starting with
// "backdrop" selects the packed format, and the other pictures are matched by position to the
// names of their generated arrays. The table is built on the first call and shared by reference
// afterwards.
const std::vector<PictureRule>& picture_rules()
{
    // The title may use the grey ramp but neither its base (192) nor black 255;
    // the panel stands beside every ramp, so it keeps to the master palette.
    static const std::vector<PictureRule> rules = {
        {"title.png", 320, 200, {{0, 191}, {193, 254}}}, {"panel.png", 120, 200, {{0, 191}}},
        {"header.png", 320, 49, {{192, 254}}},           {"backdrop1.png", 180, 190, {{192, 255}}},
        {"backdrop2.png", 180, 190, {{192, 255}}},       {"backdrop3.png", 180, 190, {{192, 255}}},
        {"backdrop4.png", 180, 190, {{192, 255}}},
    };
    return rules;
}

void check_picture(const IndexedImage& image, const PictureRule& rule, const std::string& file)
{
    // The size comes first, so the width used below to find a pixel's place is the rule's own and
    // not zero.
    if (image.width != rule.width || image.height != rule.height)
        throw AssetError(file + ": picture is " + std::to_string(image.width) + "x" +
                         std::to_string(image.height) + ", must be " + std::to_string(rule.width) + "x" +
                         std::to_string(rule.height));
    size_t bad = 0;
    std::string first_bad;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        if (in_ranges(image.pixels[i], rule.allowed))
            continue;
        // Only the first bad pixel is described, while the count goes on to show how much of the
        // picture is wrong. In a picture 320 wide, index 645 is pixel (5, 2).
        if (bad++ == 0)
            first_bad = "pixel (" + std::to_string(i % static_cast<size_t>(image.width)) + ", " +
                        std::to_string(i / static_cast<size_t>(image.width)) + ") has colour " +
                        std::to_string(image.pixels[i]);
    }
    if (bad != 0)
        throw AssetError(file + ": " + first_bad + "; allowed colours are " + describe_ranges(rule.allowed) +
                         " (" + std::to_string(bad) + " pixel(s) outside)");
}

// Regroups the sheet from picture rows into cells, so that a glyph's 100 pixels lie together. The
// top left pixel of glyph 65 is at (10, 40), which is read from index 6410 and stored at 6500. The
// size check has to precede the loops, as the index arithmetic assumes a sheet 160 wide.
GlyphBytes read_glyph_sheet(const IndexedImage& image, const std::string& file)
{
    if (image.width != glyph_sheet_width || image.height != glyph_sheet_height)
        throw AssetError(file + ": glyph sheet is " + std::to_string(image.width) + "x" +
                         std::to_string(image.height) + ", must be 160x80");
    GlyphBytes glyphs{};
    for (int glyph = 0; glyph < glyph_count; ++glyph)
        for (int row = 0; row < glyph_side; ++row)
            for (int column = 0; column < glyph_side; ++column) {
                const int x = (glyph % glyph_cells_per_row) * glyph_side + column;
                const int y = (glyph / glyph_cells_per_row) * glyph_side + row;
                const uint8_t value = image.pixels[static_cast<size_t>(y * glyph_sheet_width + x)];
                if (value >= 128)
                    throw AssetError(file + ": " + glyph_place(glyph, row, column) + " has value " +
                                     std::to_string(value) + "; glyph values must be below 128");
                glyphs[static_cast<size_t>(glyph * 100 + row * glyph_side + column)] = value;
            }
    return glyphs;
}

// Glyph numbers are character codes here, so the first loop covers codes 0 to 32. Glyphs outside
// the blanks and the letters are not compared with anything.
void check_text_glyphs(const GlyphBytes& glyphs, const std::string& file)
{
    for (int glyph = 0; glyph <= ' '; ++glyph)
        check_blank(glyphs, glyph, file);
    for (int capital = 'A'; capital <= 'Z'; ++capital) {
        // The distance is 32, so 'A' at 65 is compared with 'a' at 97. A difference is reported at
        // the small letter's place.
        const int small = capital + ('a' - 'A');
        for (int row = 0; row < glyph_side; ++row)
            for (int column = 0; column < glyph_side; ++column)
                if (glyph_pixel(glyphs, small, row, column) != glyph_pixel(glyphs, capital, row, column))
                    throw AssetError(file + ": " + glyph_place(small, row, column) + ": small letter '" +
                                     static_cast<char>(small) + "' must be the same glyph as '" +
                                     static_cast<char>(capital) + "'");
    }
}

// Works out which segment, if any, covers the pixel, then looks it up in the figure's list. For
// figure 1, "bc", row 2, column 7 is segment b and gives 11, while row 0, column 4 is segment a
// and gives 1. The figure must be 0-13, as it indexes the table directly.
uint8_t seven_segment_pixel(int figure, int row, int column)
{
    // Segments a-g: top, upper right, lower right, bottom, lower left, upper left, middle.
    static constexpr std::array<std::string_view, 14> lit = {
        "abcdef", "bc",      "abdeg",  "abcdg", "bcfg", "acdfg", "acdefg",
        "abc",    "abcdefg", "abcdfg", "g",     "cdeg", "abfg",  "",
    };
    char segment = 0;
    const bool bar_columns = column >= 3 && column <= 6;
    if (row == 0 && bar_columns)
        segment = 'a';
    else if (row == 4 && bar_columns)
        segment = 'g';
    else if (row == 8 && bar_columns)
        segment = 'd';
    else if (column == 7 && row >= 1 && row <= 3)
        segment = 'b';
    else if (column == 7 && row >= 5 && row <= 7)
        segment = 'c';
    else if (column == 2 && row >= 5 && row <= 7)
        segment = 'e';
    else if (column == 2 && row >= 1 && row <= 3)
        segment = 'f';
    // Pixels between and around the segments must leave here, since the search below would not
    // find a 0 in the list and would return 1 for them.
    if (segment == 0)
        return 0;
    return lit[static_cast<size_t>(figure)].find(segment) != std::string_view::npos ? 11 : 1;
}

// In this sheet the figures sit at glyph numbers 0-13 themselves, not at the codes of the
// characters '0' to '9'. Changing the shape of a segment in seven_segment_pixel therefore means
// redrawing the sheet to match.
void check_tile_glyphs(const GlyphBytes& glyphs, const std::string& file)
{
    for (int figure = 0; figure <= 13; ++figure)
        for (int row = 0; row < glyph_side; ++row)
            for (int column = 0; column < glyph_side; ++column) {
                const uint8_t want = seven_segment_pixel(figure, row, column);
                const uint8_t have = glyph_pixel(glyphs, figure, row, column);
                if (have != want)
                    throw AssetError(file + ": " + glyph_place(figure, row, column) + " of figure " +
                                     std::to_string(figure) + " is " + std::to_string(have) + ", must be " +
                                     std::to_string(want) +
                                     (want == 11  ? " (lit)"
                                      : want == 1 ? " (unlit)"
                                                  : " (empty)"));
            }
    // Frame pieces are found by character code, so 'A' is glyph 65. Their colours are free as long
    // as no pixel is 0.
    for (const char frame_piece : std::string_view("ABCQR"))
        for (int row = 0; row < glyph_side; ++row)
            for (int column = 0; column < glyph_side; ++column)
                if (glyph_pixel(glyphs, frame_piece, row, column) == 0)
                    throw AssetError(file + ": " + glyph_place(frame_piece, row, column) + ": frame piece '" +
                                     frame_piece + "' must have no empty (0) pixel");
    check_blank(glyphs, ' ', file);
}
