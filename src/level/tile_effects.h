// Tile effects: removal steps, erase operations, extra ball and the clear pair.
#pragma once

#include "level/tiles.h"

void erase_cell(int row, int column);
void erase_pair(int row, int column);
void erase_block(int row, int column);

void remove_pair_left(const HitCell& cell);
void remove_pair_right(const HitCell& cell);
void remove_cell(const HitCell& cell);
void remove_block_top_left(const HitCell& cell);
void remove_block_top_right(const HitCell& cell);
void remove_block_bottom_left(const HitCell& cell);
void remove_block_bottom_right(const HitCell& cell);

void grant_extra_ball();
void clear_all_bricks();
// Runs the effect of the tile-list code at the hit cell; false if none.
bool run_tile_effect(uint8_t code, const HitCell& cell);
