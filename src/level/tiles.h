// Tile catalogue: the tile list and the effect table, in the game's own order.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

inline constexpr uint8_t tile_space = 0x20;
inline constexpr uint8_t tile_brick_left = 'G';
inline constexpr uint8_t tile_brick_right = 'H';

// The 29 codes that have an effect, searched from the first on.
inline constexpr std::string_view tile_list = "GHOPLMIJSTUV[\\]^WXYZ_`eabfghi";

struct HitCell {
    int row;
    int column;
    int position; // level_columns * row + column
    friend bool operator==(HitCell, HitCell) = default;
};

using TileEffect = void (*)(const HitCell&);
// One entry per tile-list code, in the same order.
extern const std::array<TileEffect, 29> effect_table;

// The index of `code` in the tile list, or -1 when it has no effect.
int find_tile(uint8_t code);
