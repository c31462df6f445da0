// Tile catalogue: the effect table in tile-list order and the tile-list search.
#include "level/tiles.h"

#include "level/tile_effects.h"

// One effect per code of "GHOPLMIJSTUV[\]^WXYZ_`eabfghi"; several codes share one.
constexpr std::array<TileEffect, 29> effect_table{
    hit_brick_left,               // G
    hit_brick_right,              // H
    hit_brick_left,               // O, the uncounted brick, scores like a brick
    hit_brick_right,              // P
    hit_bonus_cell,               // L
    hit_bonus_cell,               // M
    hit_bonus_cell,               // I
    hit_bonus_cell,               // J
    hit_score_block_bottom_right, // S
    hit_score_block_bottom_left,  // T
    hit_score_block_top_left,     // U
    hit_score_block_top_right,    // V
    hit_invert_left,              // [
    hit_invert_right,             // backslash
    hit_extra_ball_left,          // ]
    hit_extra_ball_right,         // ^
    hit_fast_left,                // W
    hit_fast_right,               // X
    hit_slow_left,                // Y
    hit_slow_right,               // Z
    hit_nail_left,                // _
    hit_nail_right,               // grave accent
    hit_deflector,                // e
    hit_clear_left,               // a
    hit_clear_right,              // b
    hit_autopilot_top_left,       // f
    hit_autopilot_top_right,      // g
    hit_autopilot_bottom_left,    // h
    hit_autopilot_bottom_right,   // i
};

int find_tile(uint8_t code)
{
    // The list ends at a zero byte, so a zero code is never found.
    for (size_t index = 0; index < tile_list.size(); ++index) {
        if (static_cast<uint8_t>(tile_list[index]) == code)
            return static_cast<int>(index);
    }
    return -1;
}
