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
// The effects of the tile list, one per kind and place in the tile.
void hit_brick_left(const HitCell& cell);
void hit_brick_right(const HitCell& cell);
void hit_bonus_cell(const HitCell& cell);
void hit_score_block_top_left(const HitCell& cell);
void hit_score_block_top_right(const HitCell& cell);
void hit_score_block_bottom_left(const HitCell& cell);
void hit_score_block_bottom_right(const HitCell& cell);
void hit_invert_left(const HitCell& cell);
void hit_invert_right(const HitCell& cell);
void hit_extra_ball_left(const HitCell& cell);
void hit_extra_ball_right(const HitCell& cell);
void hit_fast_left(const HitCell& cell);
void hit_fast_right(const HitCell& cell);
void hit_slow_left(const HitCell& cell);
void hit_slow_right(const HitCell& cell);
void hit_nail_left(const HitCell& cell);
void hit_nail_right(const HitCell& cell);
void hit_deflector(const HitCell& cell);
void hit_clear_left(const HitCell& cell);
void hit_clear_right(const HitCell& cell);
void hit_autopilot_top_left(const HitCell& cell);
void hit_autopilot_top_right(const HitCell& cell);
void hit_autopilot_bottom_left(const HitCell& cell);
void hit_autopilot_bottom_right(const HitCell& cell);

// The deflector's change of `ball_dy`: a step of 1 becomes 2 and 2 becomes 1.
void deflect_vertical_step();

// Runs the effect of the tile-list code at the hit cell; false if none.
bool run_tile_effect(uint8_t code, const HitCell& cell);
