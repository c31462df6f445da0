// The working level map: copying a record in, drawing it, testing for completion, moving between records.
#include "level/level_set.h"

#include <algorithm>

#include "core/game_state.h"
#include "level/tiles.h"
#include "screen/glyphs.h"

namespace {

constexpr uint8_t level_set_end_mark = 0;
static_assert(glyph_size == cell_pixels, "a tile's glyph fills its cell");

// A player's set is constant data for the run, like the built-in one: chosen
// before the game starts, never written after. A fixed buffer holds the largest.
std::array<uint8_t, largest_level_set_bytes> player_set{};
size_t player_set_bytes = 0; // 0: the built-in set is in force

} // namespace

bool use_level_set(std::span<const uint8_t> records)
{
    const bool whole_records =
        records.size() % level_record_bytes == 1 && !records.empty() && records.back() == 0;
    if (!whole_records || records.size() < level_record_bytes + 1 || records.size() > player_set.size())
        return false;
    std::copy(records.begin(), records.end(), player_set.begin());
    player_set_bytes = records.size();
    return true;
}

void use_builtin_level_set()
{
    player_set_bytes = 0;
}

std::span<const uint8_t> level_set_in_force()
{
    if (player_set_bytes == 0)
        return builtin_level_set;
    return std::span<const uint8_t>(player_set.data(), player_set_bytes);
}

int levels_in_force()
{
    return static_cast<int>(level_set_in_force().size() / level_record_bytes);
}

void copy_level()
{
    const auto record = level_set_in_force().begin() + game.level_ptr;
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
    const auto& map = game.level_map;
    if (std::find(map.begin(), map.end(), tile_brick_left) != map.end())
        return false;
    return std::find(map.begin(), map.end(), tile_brick_right) == map.end();
}

void next_level()
{
    game.level_ptr = static_cast<uint16_t>(game.level_ptr + level_record_bytes);
    if (level_set_in_force()[game.level_ptr] == level_set_end_mark)
        game.level_ptr = 0;
}

void previous_level()
{
    // There is no record before the first: the first level steps back to the last.
    if (game.level_ptr < level_record_bytes)
        game.level_ptr = static_cast<uint16_t>((levels_in_force() - 1) * level_record_bytes);
    else
        game.level_ptr = static_cast<uint16_t>(game.level_ptr - level_record_bytes);
}
