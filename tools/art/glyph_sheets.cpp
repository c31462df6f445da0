// Draft pictures of the text and tile glyph sets: 128 glyphs of 10x10 in a 16x8 sheet.
#include "art_sheets.h"

#include "text_font.h"

#include <algorithm>
#include <cmath>

namespace {

// Glyph n sits in the 10x10 cell at column n % 16, row n / 16.
void set_glyph_pixel(Canvas& sheet, int glyph, int row, int column, uint8_t value)
{
    if (row < 0 || row > 9 || column < 0 || column > 9)
        return;
    sheet.set((glyph % 16) * 10 + column, (glyph / 16) * 10 + row, value);
}

// A picture spanning several cells: pixel (x, y) of the picture goes to the cell
// codes[y / 10][x / 10].
void set_tile_pixel(Canvas& sheet, const std::array<std::array<int, 2>, 2>& codes, int x, int y,
                    uint8_t value)
{
    set_glyph_pixel(sheet, codes[static_cast<size_t>(y / 10)][static_cast<size_t>(x / 10)], y % 10, x % 10,
                    value);
}

// Gold letters, pale at the top and orange at the foot.
constexpr std::array<uint8_t, 8> letter_face_rows{92, 68, 44, 44, 43, 43, 42, 42};
constexpr uint8_t letter_shadow = 16; // painted, so the letters stay sharp on the light cursor cell

void draw_text_letter(Canvas& sheet, const FontLetter& letter, int glyph)
{
    auto ink = [&](int row, int column) {
        const int r = row - 1, c = column - 1;
        return r >= 0 && r < 8 && c >= 0 && c < 7 &&
               letter.rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#';
    };
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column) {
            if (ink(row, column)) {
                set_glyph_pixel(sheet, glyph, row, column, letter_face_rows[static_cast<size_t>(row - 1)]);
                continue;
            }
            // Only a drop shadow, no full outline: the cursor cell of the name editor paints the
            // background light grey, and it must show around the letter.
            if (ink(row - 1, column - 1) || ink(row, column - 1))
                set_glyph_pixel(sheet, glyph, row, column, letter_shadow);
        }
}

// The message-box frame is a rounded steel ridge five pixels wide, lit from the top left:
// its outer slope is light on the top and left sides, its inner slope on the bottom and right.
constexpr std::array<uint8_t, 5> box_lit_side{16, 31, 29, 26, 20};
constexpr std::array<uint8_t, 5> box_shaded_side{16, 20, 23, 26, 30};

enum class BoxSide { top, left, bottom, right };

struct BoxPiece {
    int code;
    bool top, left, bottom, right; // which outer edges of the box the cell lies on
};

// clang-format off
constexpr std::array<BoxPiece, 8> box_pieces{{
    {123, true, true, false, false},
    {124, true, false, false, false},
    {125, true, false, false, true},
    {94, false, true, false, false},
    {96, false, false, false, true},
    {91, false, true, true, false},
    {92, false, false, true, false},
    {93, false, false, true, true},
}};
// clang-format on

void draw_box_piece(Canvas& sheet, const BoxPiece& piece)
{
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column) {
            // Distance to each outer edge the piece has; the nearest edge wins (a mitre at corners).
            int best = 99;
            BoxSide side = BoxSide::top;
            auto consider = [&](bool present, int distance, BoxSide s) {
                if (present && distance < best) {
                    best = distance;
                    side = s;
                }
            };
            consider(piece.top, row, BoxSide::top);
            consider(piece.left, column, BoxSide::left);
            consider(piece.bottom, 9 - row, BoxSide::bottom);
            consider(piece.right, 9 - column, BoxSide::right);
            if (best >= 5)
                continue;
            const bool lit = side == BoxSide::top || side == BoxSide::left;
            set_glyph_pixel(sheet, piece.code, row, column,
                            (lit ? box_lit_side : box_shaded_side)[static_cast<size_t>(best)]);
        }
}

// --- tile glyphs ---

constexpr uint8_t segment_lit = 11;
constexpr uint8_t segment_unlit = 1;

// Segment bits: a top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle.
// clang-format off
constexpr std::array<std::string_view, 14> figure_segments{
    "abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg", "g", "cdeg", "abfg", ""};

void draw_figure(Canvas& sheet, int figure)
{
    const std::string_view lit = figure_segments[static_cast<size_t>(figure)];
    auto colour = [&](char segment) { return lit.find(segment) != std::string_view::npos ? segment_lit : segment_unlit; };
    for (int i = 3; i <= 6; ++i) {
        set_glyph_pixel(sheet, figure, 0, i, colour('a'));
        set_glyph_pixel(sheet, figure, 4, i, colour('g'));
        set_glyph_pixel(sheet, figure, 8, i, colour('d'));
    }
    for (int i = 1; i <= 3; ++i) {
        set_glyph_pixel(sheet, figure, i, 2, colour('f'));
        set_glyph_pixel(sheet, figure, i, 7, colour('b'));
        set_glyph_pixel(sheet, figure, i + 4, 2, colour('e'));
        set_glyph_pixel(sheet, figure, i + 4, 7, colour('c'));
    }
}
// clang-format on

// Walls: grey 22 at the outer edge to 31 at the inner edge.
void draw_walls(Canvas& sheet)
{
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column) {
            auto grey = [](int distance) { return static_cast<uint8_t>(22 + distance); };
            set_glyph_pixel(sheet, 'C', row, column, grey(row));
            set_glyph_pixel(sheet, 'D', row, column, grey(9 - row));
            set_glyph_pixel(sheet, 'R', row, column, grey(column));
            set_glyph_pixel(sheet, 'Q', row, column, grey(9 - column));
            set_glyph_pixel(sheet, 'A', row, column, grey(std::min(row, column)));
            set_glyph_pixel(sheet, 'B', row, column, grey(std::min(row, 9 - column)));
            set_glyph_pixel(sheet, 'E', row, column, grey(std::min(9 - row, column)));
            set_glyph_pixel(sheet, 'F', row, column, grey(std::min(9 - row, 9 - column)));
        }
    set_glyph_pixel(sheet, 'E', 0, 9, 15);
    set_glyph_pixel(sheet, 'F', 0, 0, 15);
    for (int row = 0; row < 10; ++row)
        set_glyph_pixel(sheet, 'F', row, 9, 0);
}

using PairCodes = std::array<std::array<int, 2>, 2>;

constexpr PairCodes pair_codes(int left, int right)
{
    return {{{left, right}, {left, right}}};
}

// Horizontal extent of a 20x10 capsule with round ends on rows 0-8.
bool inside_rounded_bar(int x, int y, int inset_top, int inset_bottom)
{
    if (y < inset_top || y > 8 - inset_bottom)
        return false;
    const int from_top = y - inset_top, from_bottom = 8 - inset_bottom - y;
    const int edge = std::min(from_top, from_bottom);
    const int cut = edge == 0 ? 2 : edge == 1 ? 1 : 0;
    return x >= cut && x <= 19 - cut;
}

void draw_brick(Canvas& sheet)
{
    const PairCodes codes = pair_codes('G', 'H');
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x < 20; ++x) {
            if (!inside_rounded_bar(x, y, 0, 0))
                continue;
            uint8_t value = static_cast<uint8_t>(y == 0 ? 30 : 31 - y); // 30 at the top to 23 at the foot
            if (y == 0 && x >= 3 && x <= 16)
                value = 15;
            if (y == 1 && (x == 1 || x == 2))
                value = 15;
            set_tile_pixel(sheet, codes, x, y, value);
        }
    // A glint on the lower right end.
    set_tile_pixel(sheet, codes, 19, 5, 15);
    set_tile_pixel(sheet, codes, 19, 6, 15);
    set_tile_pixel(sheet, codes, 18, 7, 15);
    set_tile_pixel(sheet, codes, 17, 8, 15);
}

void draw_uncounted_brick(Canvas& sheet)
{
    const PairCodes codes = pair_codes('O', 'P');
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x < 20; ++x)
            set_tile_pixel(sheet, codes, x, y, (x < 3 || x > 16) ? 3 : 5);
}

void draw_bonus_cells(Canvas& sheet, int left, int right, bool upside_down)
{
    const PairCodes codes = pair_codes(left, right);
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x < 20; ++x) {
            uint8_t value = y <= 4 ? 4 : 3;
            if (x <= 1)
                value = 3;
            else if (y <= 4 && x <= 2 + (4 - y))
                value = 5;
            set_tile_pixel(sheet, codes, x, upside_down ? 8 - y : y, value);
        }
}

void draw_score_block(Canvas& sheet)
{
    const PairCodes codes{{{'U', 'V'}, {'T', 'S'}}};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const int distance = std::min({x, y, 19 - x, 19 - y});
            set_tile_pixel(sheet, codes, x, y, static_cast<uint8_t>(87 + std::min(distance, 8)));
        }
}

void draw_invert_pair(Canvas& sheet)
{
    const PairCodes codes = pair_codes('[', '\\');
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x < 20; ++x)
            if (inside_rounded_bar(x, y, 0, 0))
                set_tile_pixel(sheet, codes, x, y, 37);
    auto arrow = [&](int x, int y) { set_tile_pixel(sheet, codes, x, y, y <= 4 ? 52 : 53); };
    for (int x = 5; x <= 14; ++x) {
        arrow(x, 4);
        arrow(x, 5);
    }
    for (int k = 0; k < 3; ++k)
        for (int y = 4 - k; y <= 5 + k; ++y) {
            arrow(3 + k, y);
            arrow(16 - k, y);
        }
}

// Lambert shading of a sphere lit from the upper left, 0 dark to 1 bright.
float sphere_light(float dx, float dy, float radius)
{
    const float nx = dx / radius, ny = dy / radius;
    const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
    const float light = (-0.45f * nx - 0.55f * ny + 0.70f * nz);
    return clamp01(light);
}

void draw_extra_ball(Canvas& sheet)
{
    const PairCodes codes = pair_codes(']', '^');
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x <= 14; ++x) {
            const float dx = static_cast<float>(x) - 9.5f, dy = static_cast<float>(y) - 4.5f;
            if (dx * dx + dy * dy > 25.5f)
                continue;
            const float light = sphere_light(dx, dy, 5.2f);
            set_tile_pixel(sheet, codes, x, y, static_cast<uint8_t>(25 + std::lround(light * 6.0f)));
        }
}

// The speed signs carry symbols, not words, so they read the same in any language.
// Drawn on rows 1-7 of the 20x9 sign; '#' is the symbol, '+' its shadow.
void draw_sign_symbol(Canvas& sheet, const PairCodes& codes, const std::array<std::string_view, 7>& rows,
                      uint8_t colour, uint8_t shadow)
{
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 20; ++c) {
            const char s = rows[static_cast<size_t>(r)][static_cast<size_t>(c)];
            if (s == '#')
                set_tile_pixel(sheet, codes, c, 1 + r, colour);
            else if (s == '+')
                set_tile_pixel(sheet, codes, c, 1 + r, shadow);
        }
}

// Fast: two bold chevrons pointing right, with speed lines trailing behind.
void draw_fast_sign(Canvas& sheet)
{
    const PairCodes codes = pair_codes('W', 'X');
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool rim = y == 0 || y == 8 || x == 0 || x == 19;
            set_tile_pixel(sheet, codes, x, y, rim ? 114 : 115);
        }
    // clang-format off
    constexpr std::array<std::string_view, 7> chevrons{
        "......##+..##+......",
        ".......##+..##+.....",
        "..###+..##+..##+....",
        ".........##+..##+...",
        "..###+..##+..##+....",
        ".......##+..##+.....",
        "......##+..##+......",
    };
    // clang-format on
    draw_sign_symbol(sheet, codes, chevrons, 64, 114);
}

// Slow: a snail crawling to the right, across the blue and the red half.
void draw_slow_sign(Canvas& sheet)
{
    const PairCodes codes = pair_codes('Y', 'Z');
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x < 20; ++x)
            set_tile_pixel(sheet, codes, x, y, x < 10 ? 55 : 39);
    // clang-format off
    constexpr std::array<std::string_view, 7> snail{
        "......####....#..#..",
        ".....#....#....#.#..",
        "....#..##..#...#.#..",
        "....#.#..#.#..####..",
        "....#.#.##.#..####..",
        "....#..#..#..####...",
        "..##############....",
    };
    // clang-format on
    draw_sign_symbol(sheet, codes, snail, 48, 0);
}

void draw_nail(Canvas& sheet)
{
    const PairCodes codes = pair_codes('_', '`');
    for (int x = 5; x <= 14; ++x) {
        const bool end = x == 5 || x == 14;
        set_tile_pixel(sheet, codes, x, 0, end ? 9 : 79);
        set_tile_pixel(sheet, codes, x, 1, 9);
        if (!end)
            set_tile_pixel(sheet, codes, x, 2, 9);
    }
    for (int y = 3; y <= 8; ++y) {
        set_tile_pixel(sheet, codes, 9, y, y < 7 ? 53 : 54);
        set_tile_pixel(sheet, codes, 10, y, y < 7 ? 54 : 55);
    }
    set_tile_pixel(sheet, codes, 9, 9, 55);
}

void draw_deflector(Canvas& sheet)
{
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const float dx = static_cast<float>(x) - 4.5f, dy = static_cast<float>(y) - 4.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            if (r > 5.0f || r < 2.2f)
                continue;
            const float angle = std::atan2(dy, dx); // -pi..pi
            const float turn = (angle + 3.14159265f) / (2.0f * 3.14159265f);
            uint8_t value = static_cast<uint8_t>(38 + std::min(9, static_cast<int>(turn * 10.0f)));
            if (r < 2.9f && dx + dy < -1.0f)
                value = 1; // the shadowed inner rim
            else if (r > 4.4f && dx + dy > 4.0f)
                value = 5; // the shadowed outer rim
            set_glyph_pixel(sheet, 'e', y, x, value);
        }
}

void draw_clear_pair(Canvas& sheet)
{
    // Left: a yellow star with a red heart and green sparks.
    // clang-format off
    constexpr std::array<std::string_view, 10> star{
        "....#.....", "....#...g.", "...###....", "#########.", ".##rrr##..",
        "..#rrr#...", ".###.###..", ".##...##..", "g#.....#..", "..........",
    };
    // clang-format on
    // Right: a chequered finish flag on a brown pole.
    // clang-format off
    constexpr std::array<std::string_view, 10> flag{
        ".b........", ".brrcrrc..", ".brcrrcr..", ".brrcrrc..", ".b.......r",
        ".b........", ".b........", ".b........", "ttt.......", "..........",
    };
    // clang-format on
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const char s = star[static_cast<size_t>(y)][static_cast<size_t>(x)];
            set_glyph_pixel(sheet, 'a', y, x, s == '#' ? 44 : s == 'r' ? 40 : s == 'g' ? 48 : 0);
            const char f = flag[static_cast<size_t>(y)][static_cast<size_t>(x)];
            set_glyph_pixel(sheet, 'b', y, x,
                            f == 'b'   ? 6
                            : f == 'r' ? 40
                            : f == 'c' ? 52
                            : f == 't' ? 1
                                       : 0);
        }
}

void draw_joystick(Canvas& sheet)
{
    const PairCodes codes{{{'f', 'g'}, {'h', 'i'}}};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const float dx = static_cast<float>(x) - 9.5f, dy = static_cast<float>(y) - 3.5f;
            if (dx * dx + dy * dy <= 13.0f) {
                set_tile_pixel(sheet, codes, x, y, dx + dy < -1.5f ? 15 : 29);
                continue;
            }
            if ((x == 9 || x == 10) && y >= 7 && y <= 13) {
                set_tile_pixel(sheet, codes, x, y, 4);
                continue;
            }
            if (y >= 13 && y <= 14 && x >= 3 && x <= 16)
                set_tile_pixel(sheet, codes, x, y, 37);
            else if (y >= 15 && y <= 18 && x >= 2 && x <= 17)
                set_tile_pixel(sheet, codes, x, y, 5);
        }
    set_tile_pixel(sheet, codes, 14, 12, 4);
    set_tile_pixel(sheet, codes, 15, 12, 4);
}

// Pictures for codes no level uses: a rivet, a gem, a blue brick and a blue stud block.
void draw_spare_tiles(Canvas& sheet)
{
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const float dx = static_cast<float>(x) - 4.5f, dy = static_cast<float>(y) - 4.5f;
            if (dx * dx + dy * dy <= 12.5f)
                set_glyph_pixel(sheet, 'K', y, x,
                                static_cast<uint8_t>(22 + std::lround(sphere_light(dx, dy, 3.6f) * 9.0f)));
            const int diamond = std::abs(x - 4) + std::abs(y - 4);
            if (x <= 8 && y <= 8 && diamond <= 4)
                set_glyph_pixel(sheet, 'N', y, x, diamond <= 1 ? 15 : (x < 4 ? 52 : 53));
        }
    const PairCodes brick = pair_codes('c', 'd');
    constexpr std::array<uint8_t, 9> blue_rows{100, 77, 53, 53, 54, 54, 55, 32, 104};
    for (int y = 0; y <= 8; ++y)
        for (int x = 0; x < 20; ++x)
            if (inside_rounded_bar(x, y, 0, 0))
                set_tile_pixel(sheet, brick, x, y, blue_rows[static_cast<size_t>(y)]);
    const PairCodes stud{{{'j', 'k'}, {'l', 'm'}}};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const int left = x, top = y, right = 19 - x, bottom = 19 - y;
            const int distance = std::min({left, top, right, bottom});
            const bool lit = distance == top || distance == left;
            const uint8_t value = distance < 4 ? (lit ? 77 : 126) : (distance < 5 ? 32 : 54);
            set_tile_pixel(sheet, stud, x, y, value);
        }
}

} // namespace

Canvas make_text_glyphs()
{
    Canvas sheet(160, 80, 0);
    for (int code = 33; code <= 127; ++code) {
        const FontLetter* letter = find_font_letter(static_cast<char>(code));
        if (letter)
            draw_text_letter(sheet, *letter, code);
    }
    for (const BoxPiece& piece : box_pieces)
        draw_box_piece(sheet, piece);
    return sheet;
}

Canvas make_tile_glyphs()
{
    Canvas sheet(160, 80, 0);
    for (int figure = 0; figure <= 13; ++figure)
        draw_figure(sheet, figure);
    draw_walls(sheet);
    draw_brick(sheet);
    draw_uncounted_brick(sheet);
    draw_bonus_cells(sheet, 'L', 'M', false);
    draw_bonus_cells(sheet, 'I', 'J', true);
    draw_score_block(sheet);
    draw_invert_pair(sheet);
    draw_extra_ball(sheet);
    draw_fast_sign(sheet);
    draw_slow_sign(sheet);
    draw_nail(sheet);
    draw_deflector(sheet);
    draw_clear_pair(sheet);
    draw_joystick(sheet);
    draw_spare_tiles(sheet);
    return sheet;
}
