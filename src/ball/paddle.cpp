// Paddle: steering with inversion and autopilot, and redrawing the paddle band in both layers.
#include "ball/paddle.h"

#include <array>

#include "core/game_state.h"
#include "core/input.h"
#include "core/playfield.h"
#include "screen/layers.h"

namespace {

// The band between the side walls, redrawn whole.
constexpr int band_left = interior_left;
constexpr int band_right = interior_right;
constexpr std::array<uint8_t, 3> paddle_row_colours{16, 23, 28};
constexpr int paddle_centre_offset = paddle_width / 2;

uint8_t invert_direction(uint8_t direction)
{
    // Both shift keys together mean no move, inverted or not.
    if (direction == steer_right)
        return steer_left;
    if (direction == steer_left)
        return steer_right;
    return steer_none;
}

} // namespace

void steer_paddle(uint8_t direction, uint16_t step)
{
    if (game.controls_inverted != 0)
        direction = invert_direction(direction);

    // The frame in which the timer runs out already steers by the player's input.
    if (game.autopilot_timer != 0) {
        --game.autopilot_timer;
        game.autopilot = 1;
        if (game.autopilot_timer == 0)
            game.autopilot = 0;
    }

    if (game.autopilot == 1) {
        step = 1;
        // Never rests: at the ball's own column it moves left.
        direction = game.paddle_x + paddle_centre_offset < game.ball_x ? steer_right : steer_left;
    }

    const uint16_t before = game.paddle_x;
    if (direction == steer_left) {
        const int moved = int{game.paddle_x} - int{step};
        game.paddle_x = moved < paddle_min_x ? paddle_min_x : static_cast<uint16_t>(moved);
    } else if (direction == steer_right) {
        const int moved = int{game.paddle_x} + int{step};
        game.paddle_x = moved > paddle_max_x ? paddle_max_x : static_cast<uint16_t>(moved);
    } else {
        game.paddle_last_direction = steer_none;
        return;
    }
    game.paddle_last_direction = game.paddle_x == before ? uint8_t{steer_none} : direction;
    draw_paddle();
}

void draw_paddle()
{
    const int paddle_left = game.paddle_x;
    const int paddle_right = paddle_left + paddle_width - 1;
    for (int row = 0; row < static_cast<int>(paddle_row_colours.size()); ++row) {
        const int y = paddle_top_row + row;
        const uint8_t colour = paddle_row_colours[static_cast<size_t>(row)];
        for (int x = band_left; x <= band_right; ++x) {
            const size_t index = pixel_offset(x, y);
            if (x >= paddle_left && x <= paddle_right) {
                screen[index] = colour;
                collision_layer[index] = colour;
            } else {
                screen[index] = backdrop_buffer[index];
                collision_layer[index] = 0;
            }
        }
    }
}
