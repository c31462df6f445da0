// Glyph output: transparency and the opaque text background, positions, pages and the four number printers.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "screen_test_support.h"

namespace {

// Draws glyphs and numbers and reads the pixels back. Which glyph set is in use is global state,
// so each test selects the text or tile set before it draws. With the text set, empty glyph pixels
// come out in this colour; with the tile set they leave the layer as it was. Single glyphs go to
// both the screen and the collision layer. The number tests use the tile set on a black screen, so
// pixels outside the digits must still be 0.
constexpr uint8_t text_background = 16;

using Glyphs = ScreenTest;

TEST_F(Glyphs, SpacePaintsColour16WithTheTextSetAndNothingWithTheTileSet)
{
    select_text_glyphs();
    draw_glyph(' ', {30, 40});
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            // A glyph cell is ten by ten pixels, here x 30 to 39 and y 40 to 49. The loops cover
            // the whole of both layers, so paint outside the cell is found too.
            const bool inside = x >= 30 && x < 40 && y >= 40 && y < 50;
            ASSERT_EQ(screen[pixel_offset(x, y)], inside ? text_background : 0) << "at " << Position{x, y};
            ASSERT_EQ(collision_layer[pixel_offset(x, y)], inside ? text_background : 0)
                << "at " << Position{x, y};
        }

    // Both layers must be cleared, or the first half's square of colour 16 would fail the checks
    // below.
    screen.fill(0);
    collision_layer.fill(0);
    select_tile_glyphs();
    draw_glyph(' ', {30, 40});
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(
        std::all_of(collision_layer.begin(), collision_layer.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Glyphs, EmptyTilePixelsShowWhatIsUnderneath)
{
    // The two layers get different fillers, so a pixel carried from one to the other would not
    // match.
    screen.fill(200);
    collision_layer.fill(3);
    select_tile_glyphs();
    draw_glyph('G', {50, 20});
    EXPECT_TRUE(shows_glyph(screen, {50, 20}, tile_glyphs, 'G', 0, 200));
    EXPECT_TRUE(shows_glyph(collision_layer, {50, 20}, tile_glyphs, 'G', 0, 3));
}

TEST_F(Glyphs, EachGlyphStepsTenPixelsToTheRight)
{
    select_tile_glyphs();
    // The return value is the position for the next glyph, which lets calls be chained along a
    // row.
    EXPECT_EQ(draw_glyph('A', {0, 0}), (Position{10, 0}));
    const std::vector<uint8_t> row(20, 'C');
    // Twenty glyphs of ten pixels end at x 200; the last one stands at 190.
    EXPECT_EQ(draw_glyphs(row, {0, 30}), (Position{200, 30}));
    EXPECT_TRUE(shows_glyph(screen, {190, 30}, tile_glyphs, 'C', 0, 0));
}

TEST_F(Glyphs, PageRowsStandTenPixelsApart)
{
    // Two rows of 32 cells, which together fill the screen's width of 320. Index 31 is the last
    // cell of the first row, at x 310, and index 32 starts the second row, at y 110.
    std::vector<uint8_t> page(64, ' ');
    page[0] = 'K';
    page[31] = 'O';
    page[32] = 'R';
    select_text_glyphs();
    draw_page(page, 2, {0, 100});
    EXPECT_TRUE(shows_glyph(screen, {0, 100}, text_glyphs, 'K', text_background, 0));
    EXPECT_TRUE(shows_glyph(screen, {310, 100}, text_glyphs, 'O', text_background, 0));
    EXPECT_TRUE(shows_glyph(screen, {0, 110}, text_glyphs, 'R', text_background, 0));
    // The rows cover y 100 to 119. Spaces paint colour 16 with the text set, so a surplus row
    // would show at y 120 even if it were blank.
    EXPECT_EQ(screen[pixel_offset(0, 120)], 0);
    EXPECT_EQ(screen[pixel_offset(0, 99)], 0);
}

enum class Printer { number2, number4, number8, number8_blanked };

struct PrinterCase {
    std::string name;
    Printer printer;
    // Narrowed to the printer's own argument type in the test, so a case for number2 must stay
    // within 255 and one for number4 within 65535.
    uint32_t value;
    // Its length is also the number of cells the printer is expected to fill.
    std::vector<int> figures;
};

std::ostream& operator<<(std::ostream& out, const PrinterCase& c)
{
    return out << c.name;
}

class Printers : public ScreenTest, public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(Printers, DrawTheirFigures)
{
    const PrinterCase& c = GetParam();
    const Position at{40, 60};
    // The tile set leaves empty pixels at 0. The text set would paint them 16, and the figures are
    // compared against a background of 0.
    select_tile_glyphs();
    switch (c.printer) {
    case Printer::number2:
        print_number2(static_cast<uint8_t>(c.value), at);
        break;
    case Printer::number4:
        print_number4(static_cast<uint16_t>(c.value), at);
        break;
    case Printer::number8:
        print_number8(c.value, at);
        break;
    case Printer::number8_blanked:
        print_number8_blanked(c.value, at);
        break;
    }
    const int count = static_cast<int>(c.figures.size());
    EXPECT_EQ(glyphs_shown(screen, at, count, tile_glyphs, 0, 0, 0, figure_blank), c.figures);

    // Nothing outside the digits' cells.
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (y < at.y || y >= at.y + glyph_size || x < at.x || x >= at.x + glyph_size * count) {
                ASSERT_EQ(screen[pixel_offset(x, y)], 0) << "at " << Position{x, y};
            }
}

constexpr int blank = figure_blank;

// A value too large for its digits shows as all nines instead of losing its upper digits: 100 in
// two digits gives 99, not 00. The plain printers fill up with zeros on the left. The blanked one
// leaves cells empty until the first digit that is not 0, so 10000 gives three blanks, a 1 and
// four zeros. A value of 0 has no such digit and leaves all eight cells blank.
INSTANTIATE_TEST_SUITE_P(
    Glyphs, Printers,
    ::testing::Values(
        PrinterCase{"Number2Of0", Printer::number2, 0, {0, 0}},
        PrinterCase{"Number2Of7", Printer::number2, 7, {0, 7}},
        PrinterCase{"Number2Of42", Printer::number2, 42, {4, 2}},
        PrinterCase{"Number2Of100ShowsTheLargest", Printer::number2, 100, {9, 9}},
        PrinterCase{"Number2Of255ShowsTheLargest", Printer::number2, 255, {9, 9}},
        PrinterCase{"Number4Of0", Printer::number4, 0, {0, 0, 0, 0}},
        PrinterCase{"Number4Of7", Printer::number4, 7, {0, 0, 0, 7}},
        PrinterCase{"Number4Of42", Printer::number4, 42, {0, 0, 4, 2}},
        PrinterCase{"Number4Of100", Printer::number4, 100, {0, 1, 0, 0}},
        PrinterCase{"Number4Of10000ShowsTheLargest", Printer::number4, 10000, {9, 9, 9, 9}},
        PrinterCase{"Number8Of0", Printer::number8, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        PrinterCase{"Number8Of7", Printer::number8, 7, {0, 0, 0, 0, 0, 0, 0, 7}},
        PrinterCase{"Number8Of42", Printer::number8, 42, {0, 0, 0, 0, 0, 0, 4, 2}},
        PrinterCase{"Number8Of100", Printer::number8, 100, {0, 0, 0, 0, 0, 1, 0, 0}},
        PrinterCase{"Number8Of10000", Printer::number8, 10000, {0, 0, 0, 1, 0, 0, 0, 0}},
        PrinterCase{"Number8Of12345678", Printer::number8, 12345678, {1, 2, 3, 4, 5, 6, 7, 8}},
        PrinterCase{
            "Number8Of100000000ShowsTheLargest", Printer::number8, 100000000, {9, 9, 9, 9, 9, 9, 9, 9}},
        PrinterCase{"BlankedOf0",
                    Printer::number8_blanked,
                    0,
                    {blank, blank, blank, blank, blank, blank, blank, blank}},
        PrinterCase{
            "BlankedOf7", Printer::number8_blanked, 7, {blank, blank, blank, blank, blank, blank, blank, 7}},
        PrinterCase{
            "BlankedOf42", Printer::number8_blanked, 42, {blank, blank, blank, blank, blank, blank, 4, 2}},
        PrinterCase{
            "BlankedOf100", Printer::number8_blanked, 100, {blank, blank, blank, blank, blank, 1, 0, 0}},
        PrinterCase{"BlankedOf10000ShowsTheLowerZeros",
                    Printer::number8_blanked,
                    10000,
                    {blank, blank, blank, 1, 0, 0, 0, 0}},
        PrinterCase{"BlankedOf12345678", Printer::number8_blanked, 12345678, {1, 2, 3, 4, 5, 6, 7, 8}},
        PrinterCase{"BlankedOf4000000000ShowsTheLargest",
                    Printer::number8_blanked,
                    4000000000u,
                    {9, 9, 9, 9, 9, 9, 9, 9}}),
    [](const ::testing::TestParamInfo<PrinterCase>& param_info) { return param_info.param.name; });

// The flag stays readable after the call: 0 has no digit to draw and leaves it at 0, while 5 draws
// its last digit after seven blanks and leaves it at 1.
TEST_F(Glyphs, BlankingStateEndsStartedOnceADigitIsDrawn)
{
    select_tile_glyphs();
    print_number8_blanked(0, {0, 0});
    EXPECT_EQ(game.digits_started, 0);
    print_number8_blanked(5, {0, 0});
    EXPECT_EQ(game.digits_started, 1);
}

} // namespace
