// What the editor does to one level's map: whole tiles placed and erased, the border, the counts.
#pragma once

#include <array>
#include <cstdint>

#include "editor/editor_palette.h"
#include "level/level_file.h"

// Tiles and inner walls go inside the border: rows 1-19, columns 1-18.
bool is_inner_cell(int row, int column);

// Puts the entry's tile with its top left at the cell, moved in where it
// would stand out of the border, after erasing every tile it covers in part.
// Returns true when the map changed.
bool place_tile(LevelRecord& level, const PaletteEntry& entry, int row, int column);
// The top left where place_tile puts that entry for that cell.
void tile_anchor(const PaletteEntry& entry, int& row, int& column);
// Erases the whole tile that covers the cell (only the cell, when its tile is
// broken). Returns true when the map changed.
bool erase_tile_at(LevelRecord& level, int row, int column);

// A new level: the top wall, the Q/R border, nothing inside.
LevelRecord empty_level();
bool has_q_r_border(const LevelRecord& level);
// Q/R to D/E/F and back, inside left as it is.
void switch_border(LevelRecord& level);

// Whole tiles of each kind, in the order of the panel's count page.
struct LevelCounts {
    int bricks = 0;
    int uncounted_bricks = 0;
    int bonus_cells = 0;
    int score_blocks = 0;
    int autopilot_blocks = 0;
    int fast_pairs = 0;
    int slow_pairs = 0;
    int invert_pairs = 0;
    int extra_ball_pairs = 0;
    int nail_pairs = 0;
    int clear_pairs = 0;
    int deflectors = 0;
};
LevelCounts count_tiles(const LevelRecord& level);
