// Makes the first drafts of all pictures and glyph sheets procedurally.
//
// Regenerating OVERWRITES the PNGs in assets/pictures and assets/glyphs, and with them
// every hand edit made since. The PNGs are the edited sources; run this only to start over.
//
//   make_art_drafts <repository> [<preview folder>]
//
// With a preview folder it also writes enlarged copies and mock screens (a playfield over
// each of the ten backdrop variants, the legend page, the high-score screen) for looking at.
#include "art_sheets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Draws each picture and glyph sheet in memory, checks its palette indices, and saves it as a PNG
// under the ramp it is meant for. The check comes before the save, so a sheet with a stray index
// ends the program before its own file is replaced. With a preview folder given, the same canvases
// are then composed into 320x200 mock screens by GlyphPainter and the mock functions. Those rely
// on shared conventions: glyph sheets hold 16 cells of 10x10 pixels per row, and indices from 192
// up take their colour from whichever ramp is loaded.
struct ColourRange {
    int low;
    int high;
};

// Stops with a message naming the picture and the first pixel outside its allowed ranges.
void check_colours(std::string_view name, const Canvas& canvas, std::initializer_list<ColourRange> ranges)
{
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            const int v = canvas.get(x, y);
            bool allowed = false;
            // Both ends of a range are inclusive, and matching one range is enough.
            for (const ColourRange& r : ranges)
                allowed = allowed || (v >= r.low && v <= r.high);
            if (!allowed) {
                std::fprintf(stderr, "%.*s: pixel (%d, %d) has colour %d outside its range\n",
                             static_cast<int>(name.size()), name.data(), x, y, v);
                // Files saved before this point stay on disk, so a failed run can leave new drafts
                // beside older PNGs.
                std::exit(1);
            }
        }
}

// --- mock screens, drawn the way the game draws them ---

struct GlyphPainter {
    // Held by reference, so the sheet must outlive the painter.
    const Canvas& sheet;
    int background; // what value 0 paints, or -1 for transparent

    void draw(Canvas& screen, int code, int x, int y) const
    {
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 10; ++column) {
                // The low four bits of the code pick the column and the rest pick the row: 'G' is
                // 71, so its cell starts at x = 7 * 10 = 70, y = 4 * 10 = 40.
                int v = sheet.get((code % 16) * 10 + column, (code / 16) * 10 + row);
                if (v == 0)
                    v = background;
                // With background -1 a value of 0 fails this test and the screen keeps its pixel.
                // A background of 0 would be transparent too, since index 0 is not painted.
                if (v > 0)
                    screen.set(x + column, y + row, static_cast<uint8_t>(v));
            }
    }
    void draw_text(Canvas& screen, std::string_view text, int x, int y) const
    {
        for (char c : text) {
            // Without the cast, codes above 127 would turn negative where char is signed and index
            // outside the sheet.
            draw(screen, static_cast<unsigned char>(c), x, y);
            x += 10;
        }
    }
};

void draw_digits(Canvas& screen, const GlyphPainter& tiles, std::string_view digits, int x, int y)
{
    for (char d : digits) {
        // The digit tiles sit at codes 0 to 9, not at their ASCII codes, and a space takes tile
        // 13. Other characters are not handled, so callers pass digits and spaces.
        tiles.draw(screen, d == ' ' ? 13 : d - '0', x, y);
        x += 10;
    }
}

Canvas mock_playfield(const Canvas& backdrop, const Canvas& panel, const Canvas& text_sheet,
                      const Canvas& tile_sheet, bool with_box)
{
    Canvas screen(320, 200, 0);
    // The backdrop fills x 10-189 and y 10-199, leaving a 10-pixel frame at the top and on both
    // sides for the wall tiles; the panel starts at x 200.
    for (int y = 0; y < 190; ++y)
        for (int x = 0; x < 180; ++x)
            screen.set(10 + x, 10 + y, backdrop.get(x, y));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 120; ++x)
            screen.set(200 + x, y, panel.get(x, y));
    const GlyphPainter tiles{tile_sheet, -1};
    const GlyphPainter text{text_sheet, 16};
    tiles.draw_text(screen, "ACCCCCCCCCCCCCCCCCCB", 0, 0);
    for (int row = 1; row < 20; ++row) {
        tiles.draw(screen, 'R', 0, 10 * row);
        tiles.draw(screen, 'Q', 190, 10 * row);
    }
    tiles.draw_text(screen, " GHGHGHGHGHGHGHGHGH ", 0, 30);
    // An escaped backslash is one cell, so this row is 20 codes wide like its neighbours although
    // it looks longer in the source.
    tiles.draw_text(screen, " GH[\\GHUVGHUVGH]^GH ", 0, 40);
    tiles.draw_text(screen, " GHWXGHTSGHTSGHYZGH ", 0, 50);
    tiles.draw_text(screen, " GH_`GHe GHe GHabGH ", 0, 60);
    tiles.draw_text(screen, " GHGHGHfgGHGHGHGHGH ", 0, 70);
    tiles.draw_text(screen, " ADDDDBhiA  ABOPLMIJ", 0, 80);
    tiles.draw_text(screen, " EDDDDF   EF KNcdjk ", 0, 90);
    tiles.draw_text(screen, "                lm  ", 0, 100);
    if (with_box) {
        // The text painter fills value 0 with 16, which makes the box opaque over the backdrop,
        // unlike the tiles.
        text.draw_text(screen, "{||||||||||||||}", 20, 120);
        text.draw_text(screen, "^  GET READY   `", 20, 130);
        text.draw_text(screen, "[\\\\\\\\\\\\\\\\\\\\\\\\\\\\]", 20, 140);
    }
    // The ball (4x4, 0 shows the backdrop) and the paddle (three rows), as the game draws them.
    constexpr std::array<std::array<uint8_t, 4>, 4> ball{
        {{0, 23, 23, 0}, {16, 23, 31, 23}, {16, 23, 23, 23}, {0, 16, 16, 0}}};
    for (const auto& [bx, by] : {std::pair{96, 170}, std::pair{40, 140}, std::pair{150, 110}})
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                if (ball[static_cast<size_t>(y)][static_cast<size_t>(x)] != 0)
                    screen.set(bx + x, by + y, ball[static_cast<size_t>(y)][static_cast<size_t>(x)]);
    constexpr std::array<uint8_t, 3> paddle_rows{16, 23, 28};
    for (int x = 80; x < 120; ++x)
        for (int row = 0; row < 3; ++row)
            screen.set(x, 185 + row, paddle_rows[static_cast<size_t>(row)]);
    // These positions match the wells cut by make_panel_picture, shifted right by 200. The score's
    // eight digits cover x 220-299, y 10-19, inside the well at x 208-301, y 8-21. Move a well and
    // its text here must move too.
    draw_digits(screen, tiles, "00012345", 220, 10);
    draw_digits(screen, tiles, "02", 280, 40);
    draw_digits(screen, tiles, "07", 280, 70);
    text.draw_text(screen, " PLAYER ", 215, 150);
    text.draw_text(screen, "Sound ON ", 215, 180);
    return screen;
}

Canvas mock_legend(const Canvas& text_sheet, const Canvas& tile_sheet)
{
    Canvas screen(320, 200, 0);
    const GlyphPainter text{text_sheet, 16};
    const GlyphPainter tiles{tile_sheet, -1};
    // Row and column count 10-pixel cells. Left labels start at column 4 and right labels end at
    // column 27, which leaves one blank cell next to the tiles: "AUTOMATIK" at column 19 covers x
    // 190-279, and the right tile begins at 290.
    struct PlacedText {
        int row;
        int column;
        std::string_view text;
    };
    // clang-format off
    constexpr std::array<PlacedText, 14> page1{{
        {1, 11, "KORVANTIS"}, {3, 0, "--------------------------------"}, {6, 4, "100 PUNKTE"},
        {6, 18, "100 PUNKTE"}, {9, 4, "1000 PUNKTE"}, {9, 19, "AUTOMATIK"}, {11, 4, "SCHNELL"},
        {11, 21, "LANGSAM"}, {13, 4, "EXTRABALL"}, {13, 15, "LINKS<>RECHTS"}, {15, 4, "NAGEL"},
        {15, 22, "WEITER"}, {17, 4, "ABLENKER"}, {17, 20, "ABLENKER"},
    }};
    // clang-format on
    for (int row = 0; row < 20; ++row)
        text.draw_text(screen, std::string(32, ' '), 0, 10 * row);
    for (const PlacedText& placed : page1)
        text.draw_text(screen, placed.text, 10 * placed.column, 10 * placed.row);
    // Call this after the text is drawn: the opaque blank rows above would otherwise cover the
    // tiles.
    auto pair = [&](int row, std::string_view left, std::string_view right) {
        tiles.draw_text(screen, left, 10, 10 * row);
        tiles.draw_text(screen, right, 290, 10 * row);
    };
    pair(6, "GH", "GH");
    pair(8, "UV", "fg");
    pair(9, "TS", "hi");
    pair(11, "WX", "YZ");
    pair(13, "]^", "[\\");
    pair(15, "_`", "ab");
    pair(17, "e", "e");
    return screen;
}

Canvas mock_high_scores(const Canvas& header, const Canvas& text_sheet, const Canvas& tile_sheet)
{
    Canvas screen(320, 200, 0);
    for (int y = 0; y < 49; ++y)
        for (int x = 0; x < 320; ++x)
            screen.set(x, y, header.get(x, y));
    const GlyphPainter text{text_sheet, 16};
    const std::array<std::string_view, 4> names{"Hanna Kowalczyk", "ROLF", "ace of bricks!", "M.P. (1992)"};
    for (int k = 0; k < 14; ++k) {
        std::string name(k < 4 ? names[static_cast<size_t>(k)] : "");
        // Padding to 20 characters gives every row the same opaque strip, x 20-219, ending just
        // where the digits begin.
        name.resize(20, ' ');
        text.draw_text(screen, name, 20, 50 + 10 * k);
        // A fresh copy is needed for each row, because the recolouring replaces the values 1 and
        // 11 that it looks for. On a reused copy the second row would find no 11 left to change.
        Canvas recoloured = tile_sheet;
        // Value 11 becomes 79 in the first row and drops by one per row, down to 66 in the
        // fourteenth.
        for (uint8_t& v : recoloured.pixels)
            v = v == 1 ? 22 : v == 11 ? static_cast<uint8_t>(79 - k) : v;
        const GlyphPainter digits{recoloured, -1};
        draw_digits(screen, digits, k == 0 ? "   54321" : k == 1 ? "    9015" : "        ", 220, 50 + 10 * k);
    }
    // The cursor cell of the name editor: background 7.
    const GlyphPainter cursor{text_sheet, 7};
    // Column 4 of the second row is x 60, y 60, the first blank cell after "ROLF".
    cursor.draw(screen, 'R', 20 + 10 * 4, 60);
    return screen;
}

// Prints how each backdrop spreads over the fields, and how bright each variant shows it
// (luma 0-63 at the median and the 90th percentile), to compare with the greys 23 (24) and 28 (45).
void print_field_spread(const Palette6& master, const std::array<Canvas, 4>& backdrops)
{
    for (size_t picture = 0; picture < backdrops.size(); ++picture) {
        std::vector<int> fields;
        // Maps palette index to ramp position. The colour check in main has already limited
        // backdrops to 192-255, so the fields run from 0 to 63.
        for (uint8_t v : backdrops[picture].pixels)
            fields.push_back(v - 192);
        std::sort(fields.begin(), fields.end());
        // Reads the sorted list at a rank rounded down, without interpolation: for five pixels, a
        // share of 0.9 gives index 3.6, so the fourth value. It needs the sort above and at least
        // one pixel.
        auto at = [&](double share) {
            return fields[static_cast<size_t>(share * static_cast<double>(fields.size() - 1))];
        };
        // Field 63 sorts last, so once black covers more than one percent of the picture, p99
        // reports 63 rather than the brightest visible shade.
        const auto black = std::count(fields.begin(), fields.end(), 63),
                   base = std::count(fields.begin(), fields.end(), 0);
        std::printf("backdrop%zu: fields min %d p10 %d median %d p90 %d p99 %d, %td black, %td base\n",
                    picture + 1, fields.front(), at(0.1), at(0.5), at(0.9), at(0.99), black, base);
        for (size_t v = 0; v < backdrop_variants.size(); ++v) {
            // Variants number their pictures from 1, while the array counts from 0.
            if (static_cast<size_t>(backdrop_variants[v].picture) != picture + 1)
                continue;
            const Palette6 palette = palette_with_ramp(master, backdrop_variants[v].ramp);
            auto luma = [&](int field) {
                const Rgb6& c = palette[static_cast<size_t>(192 + field)];
                // The weights add up to 1, so the result stays on the palette's own 0-63 scale.
                return 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue;
            };
            std::printf("  variant %zu: luma at median %.1f, p90 %.1f, p99 %.1f\n", v, luma(at(0.5)),
                        luma(at(0.9)), luma(at(0.99)));
        }
    }
}

void write_previews(const std::filesystem::path& folder, const Palette6& master, const Canvas& title,
                    const Canvas& panel, const Canvas& header, const std::array<Canvas, 4>& backdrops,
                    const Canvas& text_sheet, const Canvas& tile_sheet)
{
    std::filesystem::create_directories(folder);
    const Palette6 grey = palette_with_ramp(master, title_ramp);
    save_enlarged((folder / "title_x3.png").string(), title, grey, 3);
    save_enlarged((folder / "panel_x3.png").string(), panel, grey, 3);
    save_enlarged((folder / "header_x3.png").string(), header, palette_with_ramp(master, high_score_ramp), 3);
    save_enlarged((folder / "text_glyphs_x4.png").string(), text_sheet, grey, 4);
    save_enlarged((folder / "tile_glyphs_x4.png").string(), tile_sheet, grey, 4);
    print_field_spread(master, backdrops);
    for (size_t v = 0; v < backdrop_variants.size(); ++v) {
        const BackdropVariant& variant = backdrop_variants[v];
        const Canvas& backdrop = backdrops[static_cast<size_t>(variant.picture - 1)];
        // Every third variant, starting with variant 0, gets the message box, so the others show
        // the backdrop unobstructed.
        const Canvas screen = mock_playfield(backdrop, panel, text_sheet, tile_sheet, v % 3 == 0);
        const Palette6 palette = palette_with_ramp(master, variant.ramp);
        save_enlarged((folder / ("variant" + std::to_string(v) + "_x2.png")).string(), screen, palette, 2);
    }
    save_enlarged((folder / "legend_x2.png").string(), mock_legend(text_sheet, tile_sheet), grey, 2);
    save_enlarged((folder / "high_scores_x2.png").string(), mock_high_scores(header, text_sheet, tile_sheet),
                  palette_with_ramp(master, high_score_ramp), 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_art_drafts <repository> [<preview folder>]\n");
        // Exit code 2 means wrong usage; a failed colour check exits with 1.
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const Palette6 master = load_master_palette_file((root / "assets" / "vga-palette.txt").string());
    const std::filesystem::path pictures = root / "assets" / "pictures";
    const std::filesystem::path glyphs = root / "assets" / "glyphs";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(glyphs);

    const Canvas title = make_title_picture();
    // The title may use the fixed colours and the ramp's inner entries; 192 and 255, the ramp's
    // two ends, are refused. grey_ramp stays within this by mapping 0..1 onto 193-254.
    check_colours("title", title, {{0, 191}, {193, 254}});
    save_canvas((pictures / "title.png").string(), title, palette_with_ramp(master, title_ramp));

    const Canvas panel = make_panel_picture();
    // The panel appears beside every backdrop variant, so it must avoid the entries from 192 up,
    // which change with the ramp.
    check_colours("panel", panel, {{0, 191}});
    save_canvas((pictures / "panel.png").string(), panel,
                palette_with_ramp(master, backdrop_variants[0].ramp));

    const Canvas header = make_high_score_header();
    check_colours("header", header, {{192, 254}});
    save_canvas((pictures / "header.png").string(), header, palette_with_ramp(master, high_score_ramp));

    std::array<Canvas, 4> backdrops{make_backdrop(1), make_backdrop(2), make_backdrop(3), make_backdrop(4)};
    // Each picture is previewed with the ramp of the first variant that shows it.
    constexpr std::array<size_t, 4> preview_variant{4, 0, 2, 5};
    for (size_t i = 0; i < 4; ++i) {
        const std::string name = "backdrop" + std::to_string(i + 1);
        check_colours(name, backdrops[i], {{192, 255}});
        save_canvas((pictures / (name + ".png")).string(), backdrops[i],
                    palette_with_ramp(master, backdrop_variants[preview_variant[i]].ramp));
    }

    const Canvas text_sheet = make_text_glyphs();
    const Canvas tile_sheet = make_tile_glyphs();
    // Glyphs are drawn over screens with different ramps, so they keep to fixed colours and are
    // saved with the plain master palette. Both sheets are checked before either is written.
    check_colours("text_glyphs", text_sheet, {{0, 127}});
    check_colours("tile_glyphs", tile_sheet, {{0, 127}});
    save_canvas((glyphs / "text_glyphs.png").string(), text_sheet, master);
    save_canvas((glyphs / "tile_glyphs.png").string(), tile_sheet, master);

    // The previews use the canvases just generated, not the PNGs on disk, so they cannot show hand
    // edits.
    if (argc == 3)
        write_previews(argv[2], master, title, panel, header, backdrops, text_sheet, tile_sheet);
    return 0;
}
