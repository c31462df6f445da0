// The working level map: copying a record in, drawing it, testing for completion, moving between records.
#include "level/level_set.h"

#include <algorithm>
#include <cstring>

#include "core/game_state.h"
#include "level/tiles.h"
#include "screen/glyphs.h"

namespace {

constexpr uint8_t level_set_end_mark = 0;
constexpr uint16_t last_level_ptr = (level_count - 1) * level_record_bytes;
static_assert(glyph_size == cell_pixels, "a tile's glyph fills its cell");

} // namespace

void copy_level()
{
    const auto record = level_set.begin() + game.level_ptr;
    std::copy(record, record + level_record_bytes, game.level_map.begin());
}

void draw_bricks()
{
    select_tile_glyphs();
    // The border cells are never drawn: the fixed frame stands there (kept on purpose).
    for (int row = 1; row < level_rows; ++row) {
        for (int column = 1; column < level_columns - 1; ++column) {
            const uint8_t code = game.level_map[static_cast<size_t>(level_columns * row + column)];
            draw_glyph(code, Position{cell_pixels * column, cell_pixels * row});
        }
    }
}

bool level_cleared()
{
    // Only G and H count: score blocks, uncounted bricks and special tiles may stay (kept on purpose).
    // This runs after every ball step: memchr looks at a vector of cells at a
    // time, where std::find went cell by cell.
    const auto& map = game.level_map;
    return std::memchr(map.data(), tile_brick_left, map.size()) == nullptr &&
           std::memchr(map.data(), tile_brick_right, map.size()) == nullptr;
}

void next_level()
{
    game.level_ptr = static_cast<uint16_t>(game.level_ptr + level_record_bytes);
    if (level_set[game.level_ptr] == level_set_end_mark)
        game.level_ptr = 0;
}

void previous_level()
{
    // There is no record before the first: the first level steps back to the last.
    if (game.level_ptr < level_record_bytes)
        game.level_ptr = last_level_ptr;
    else
        game.level_ptr = static_cast<uint16_t>(game.level_ptr - level_record_bytes);
}
