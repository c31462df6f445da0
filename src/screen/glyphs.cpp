// Glyph sets and text output: one 10x10 glyph at a time, through the colour map.
#include "screen/glyphs.h"

#include <algorithm>
#include <cassert>

#include "core/game_state.h"
#include "screen/layers.h"
#include "screen/stored_assets.h"

namespace {

constexpr int glyph_bytes = glyph_size * glyph_size;
constexpr int page_columns = 32;
// Text paints its background in colour 16: black, yet drawn and solid.
constexpr uint8_t text_background = 16;

// What the printers show for values they have no digits for: the largest
// number that fits, so a full counter reads 99 and a full score 99999999.
constexpr uint8_t largest_number2 = 99;
constexpr uint16_t largest_number4 = 9999;
constexpr uint32_t largest_number8 = 99'999'999;

const std::array<uint8_t, glyph_set_bytes>& selected_glyphs()
{
    return game.glyph_set == GlyphSet::tile ? tile_glyphs : text_glyphs;
}

// The eight digits of a score, most significant first, in two halves of four.
std::array<uint8_t, 8> digits_of(uint32_t value)
{
    value = std::min(value, largest_number8);
    const uint32_t high = value / 10'000;
    const uint32_t low = value % 10'000;
    std::array<uint8_t, 8> digits{};
    for (size_t i = 0; i < 4; ++i) {
        uint32_t divisor = 1;
        for (size_t k = i; k < 3; ++k)
            divisor *= 10;
        digits[i] = static_cast<uint8_t>(high / divisor % 10);
        digits[i + 4] = static_cast<uint8_t>(low / divisor % 10);
    }
    return digits;
}

// Which glyphs of a set are all value 0, found once per set: with the tile
// glyphs' map, where 0 is transparent, such a glyph draws nothing. The spaces
// of every serve's frame and brick rows are most of the glyphs drawn.
using BlankGlyphs = std::array<bool, glyph_set_bytes / glyph_bytes>;

BlankGlyphs find_blank_glyphs(const std::array<uint8_t, glyph_set_bytes>& set)
{
    BlankGlyphs blank{};
    for (size_t g = 0; g < blank.size(); ++g) {
        const auto first = set.begin() + static_cast<long>(g * glyph_bytes);
        blank[g] = std::all_of(first, first + glyph_bytes, [](uint8_t value) { return value == 0; });
    }
    return blank;
}

bool draws_nothing(uint8_t index)
{
    if (game.glyph_colour_map[0] != 0)
        return false;
    static const BlankGlyphs blank_tiles = find_blank_glyphs(tile_glyphs);
    static const BlankGlyphs blank_text = find_blank_glyphs(text_glyphs);
    return (game.glyph_set == GlyphSet::tile ? blank_tiles : blank_text)[index];
}

} // namespace

void select_text_glyphs()
{
    game.glyph_set = GlyphSet::text;
    game.glyph_colour_map[0] = text_background;
}

void select_tile_glyphs()
{
    game.glyph_set = GlyphSet::tile;
    game.glyph_colour_map[0] = 0;
}

Position draw_glyph(uint8_t index, Position at)
{
    assert(index < 128);
    assert(at.x >= 0 && at.y >= 0 && at.x + glyph_size <= screen_width && at.y + glyph_size <= screen_height);
    if (draws_nothing(index)) {
        note_screen_drawn(at.x, at.y, glyph_size, glyph_size);
        return {at.x + glyph_size, at.y};
    }
    const uint8_t* glyph = selected_glyphs().data() + static_cast<size_t>(index) * glyph_bytes;
    // Plain pointers, and a transparent pixel written back as it was rather
    // than skipped: no branch on the colour, and no reloading the layers for
    // each store. The whole panel frame and every brick come this way.
    const uint8_t* const colour_map = game.glyph_colour_map.data();
    uint8_t* const on_screen = screen.data() + pixel_offset(at.x, at.y);
    uint8_t* const solid = collision_layer.data() + pixel_offset(at.x, at.y);
    for (int i = 0; i < glyph_size; ++i)
        for (int j = 0; j < glyph_size; ++j) {
            const uint8_t colour = colour_map[glyph[i * glyph_size + j]];
            const size_t pixel = pixel_offset(j, i);
            on_screen[pixel] = colour != 0 ? colour : on_screen[pixel];
            solid[pixel] = colour != 0 ? colour : solid[pixel];
        }
    note_screen_drawn(at.x, at.y, glyph_size, glyph_size);
    return {at.x + glyph_size, at.y};
}

Position draw_glyphs(std::span<const uint8_t> text, Position at)
{
    for (const uint8_t code : text)
        at = draw_glyph(code, at);
    return at;
}

void draw_page(std::span<const uint8_t> text, int rows, Position at)
{
    assert(text.size() >= static_cast<size_t>(rows * page_columns));
    for (int k = 0; k < rows; ++k)
        draw_glyphs(text.subspan(static_cast<size_t>(k * page_columns), page_columns),
                    {at.x, at.y + glyph_size * k});
}

void print_number2(uint8_t value, Position at)
{
    value = std::min(value, largest_number2);
    at = draw_glyph(value / 10, at);
    draw_glyph(value % 10, at);
}

void print_number4(uint16_t value, Position at)
{
    value = std::min(value, largest_number4);
    at = draw_glyph(static_cast<uint8_t>(value / 1000), at);
    at = draw_glyph(static_cast<uint8_t>(value % 1000 / 100), at);
    at = draw_glyph(static_cast<uint8_t>(value % 100 / 10), at);
    draw_glyph(static_cast<uint8_t>(value % 10), at);
}

void print_number8(uint32_t value, Position at)
{
    value = std::min(value, largest_number8);
    print_number4(static_cast<uint16_t>(value / 10'000), at);
    print_number4(static_cast<uint16_t>(value % 10'000), {at.x + 4 * glyph_size, at.y});
}

void print_number8_blanked(uint32_t value, Position at)
{
    // Every zero before the first other digit is blanked, the units digit
    // too: 0 shows as eight unlit figures.
    game.digits_started = 0;
    for (const uint8_t digit : digits_of(value)) {
        if (game.digits_started == 1) {
            at = draw_glyph(digit, at);
        } else if (digit != 0) {
            game.digits_started = 1;
            at = draw_glyph(digit, at);
        } else {
            at = draw_glyph(figure_blank, at);
        }
    }
}
