// Tile effects: removing a struck tile from map, screen and collision layer, then its consequence.
#include "level/tile_effects.h"

#include <initializer_list>

#include "core/game_state.h"
#include "core/pacing.h"
#include "core/playfield.h"
#include "screen/layers.h"
#include "screen/panel.h"
#include "sound/speaker.h"

namespace {

constexpr uint16_t brick_points = 15; // the legend says 100; 15 is what the game gives, kept on purpose
constexpr uint16_t bonus_points = 99;
constexpr uint16_t block_points = 1000;
constexpr uint16_t autopilot_frames = 5000;
constexpr uint16_t step_mask_fast = 1;
constexpr uint16_t step_mask_slow = 3;
constexpr int frame_delays_per_cleared_brick = 10;

void restore_area(int row, int column, int width, int height)
{
    const int left = cell_pixels * column;
    const int top = cell_pixels * row;
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            const size_t index = pixel_offset(x, y);
            screen[index] = backdrop_buffer[index];
            collision_layer[index] = 0;
        }
    }
    note_screen_drawn(left, top, width, height);
}

void clear_cells(std::initializer_list<int> positions)
{
    for (const int position : positions)
        game.level_map[static_cast<size_t>(position)] = ' ';
}

void remove_block(const HitCell& cell, int top_row_offset, int left_column_offset)
{
    const int top_left = cell.position + level_columns * top_row_offset + left_column_offset;
    clear_cells({top_left, top_left + 1, top_left + level_columns, top_left + level_columns + 1});
    erase_block(cell.row + top_row_offset, cell.column + left_column_offset);
}

void give_brick_points()
{
    start_tone(tone_brick);
    add_score(brick_points);
}

void give_block_points()
{
    add_score(block_points);
    start_tone(tone_block);
}

void toggle_steering_inversion()
{
    game.controls_inverted ^= 0xFF;
    update_mode_label();
    start_tone(tone_invert);
}

void drop_ball_at_once()
{
    // Wherever the ball is, it goes onto the loss line, and the play loop counts it lost right
    // after this step: kept on purpose.
    game.ball_y = ball_lost_y;
    game.ball_dy = 0;
    game.ball_dx = 0;
}

void start_autopilot()
{
    // Set, not added: a running autopilot starts its 5000 frames again.
    game.autopilot_timer = autopilot_frames;
    start_tone(tone_autopilot);
}

} // namespace

void erase_cell(int row, int column)
{
    restore_area(row, column, cell_pixels, cell_pixels);
}

void erase_pair(int row, int column)
{
    restore_area(row, column, 2 * cell_pixels, cell_pixels);
}

void erase_block(int row, int column)
{
    restore_area(row, column, 2 * cell_pixels, 2 * cell_pixels);
}

// The other cells of a tile are found by position: every map holds whole tiles.
void remove_pair_left(const HitCell& cell)
{
    clear_cells({cell.position, cell.position + 1});
    erase_pair(cell.row, cell.column);
}

void remove_pair_right(const HitCell& cell)
{
    clear_cells({cell.position - 1, cell.position});
    erase_pair(cell.row, cell.column - 1);
}

void remove_cell(const HitCell& cell)
{
    clear_cells({cell.position});
    erase_cell(cell.row, cell.column);
}

void remove_block_top_left(const HitCell& cell)
{
    remove_block(cell, 0, 0);
}

void remove_block_top_right(const HitCell& cell)
{
    remove_block(cell, 0, -1);
}

void remove_block_bottom_left(const HitCell& cell)
{
    remove_block(cell, -1, 0);
}

void remove_block_bottom_right(const HitCell& cell)
{
    remove_block(cell, -1, -1);
}

void grant_extra_ball()
{
    start_tone(tone_extra_ball);
    // The count is 8 bits wide: at 255 it stays at 255 rather than wrap to no balls.
    if (game.balls_left < 255)
        ++game.balls_left;
    draw_counters();
}

void clear_all_bricks()
{
    // Nothing else runs meanwhile: no ball, no input, no tone step. The bricks go one by one with a
    // pause and score nothing, and a tone that was sounding holds its last pitch until the next
    // level start silences it: kept on purpose.
    for (int position = 0; position < level_cells - 1; ++position) {
        const auto cell = static_cast<size_t>(position);
        if (game.level_map[cell] == tile_brick_left && game.level_map[cell + 1] == tile_brick_right) {
            remove_pair_left(HitCell{position / level_columns, position % level_columns, position});
            for (int delay = 0; delay < frame_delays_per_cleared_brick; ++delay)
                frame_delay();
        }
    }
}

void hit_brick_left(const HitCell& cell)
{
    remove_pair_left(cell);
    give_brick_points();
}

void hit_brick_right(const HitCell& cell)
{
    remove_pair_right(cell);
    give_brick_points();
}

void hit_bonus_cell(const HitCell& cell)
{
    remove_cell(cell);
    start_tone(tone_bonus);
    add_score(bonus_points);
}

void hit_score_block_top_left(const HitCell& cell)
{
    remove_block_top_left(cell);
    give_block_points();
}

void hit_score_block_top_right(const HitCell& cell)
{
    remove_block_top_right(cell);
    give_block_points();
}

void hit_score_block_bottom_left(const HitCell& cell)
{
    remove_block_bottom_left(cell);
    give_block_points();
}

void hit_score_block_bottom_right(const HitCell& cell)
{
    remove_block_bottom_right(cell);
    give_block_points();
}

void hit_invert_left(const HitCell& cell)
{
    remove_pair_left(cell);
    toggle_steering_inversion();
}

void hit_invert_right(const HitCell& cell)
{
    remove_pair_right(cell);
    toggle_steering_inversion();
}

void hit_extra_ball_left(const HitCell& cell)
{
    remove_pair_left(cell);
    grant_extra_ball();
}

void hit_extra_ball_right(const HitCell& cell)
{
    remove_pair_right(cell);
    grant_extra_ball();
}

void hit_fast_left(const HitCell& cell)
{
    remove_pair_left(cell);
    game.ball_step_mask = step_mask_fast;
    start_tone(tone_fast);
}

void hit_fast_right(const HitCell& cell)
{
    remove_pair_right(cell);
    game.ball_step_mask = step_mask_fast;
    start_tone(tone_fast);
}

void hit_slow_left(const HitCell& cell)
{
    remove_pair_left(cell);
    game.ball_step_mask = step_mask_slow;
    start_tone(tone_slow);
}

void hit_slow_right(const HitCell& cell)
{
    remove_pair_right(cell);
    game.ball_step_mask = step_mask_slow;
    start_tone(tone_slow);
}

void hit_nail_left(const HitCell& cell)
{
    remove_pair_left(cell);
    drop_ball_at_once();
}

void hit_nail_right(const HitCell& cell)
{
    remove_pair_right(cell);
    drop_ball_at_once();
}

void hit_deflector(const HitCell& cell)
{
    remove_cell(cell);
    start_tone(tone_deflector);
    deflect_vertical_step();
}

void deflect_vertical_step()
{
    // Toggles a step of 1 or 2 and keeps its sign; larger debug steps grow by one.
    int step = game.ball_dy;
    if (step < 0) {
        --step;
        if (step == -3)
            step = -1;
    } else {
        ++step;
        if (step == 3)
            step = 1;
    }
    game.ball_dy = static_cast<int16_t>(step);
}

void hit_clear_left(const HitCell& cell)
{
    remove_pair_left(cell);
    clear_all_bricks();
}

void hit_clear_right(const HitCell& cell)
{
    remove_pair_right(cell);
    clear_all_bricks();
}

void hit_autopilot_top_left(const HitCell& cell)
{
    remove_block_top_left(cell);
    start_autopilot();
}

void hit_autopilot_top_right(const HitCell& cell)
{
    remove_block_top_right(cell);
    start_autopilot();
}

void hit_autopilot_bottom_left(const HitCell& cell)
{
    remove_block_bottom_left(cell);
    start_autopilot();
}

void hit_autopilot_bottom_right(const HitCell& cell)
{
    remove_block_bottom_right(cell);
    start_autopilot();
}

bool run_tile_effect(uint8_t code, const HitCell& cell)
{
    const int index = find_tile(code);
    if (index < 0)
        return false;
    effect_table[static_cast<size_t>(index)](cell);
    return true;
}
