// Paddle: steering with inversion and autopilot, and redrawing the paddle band in both layers.
#include "ball/paddle.h"

#include <algorithm>
#include <array>

#include "core/game_state.h"
#include "core/input.h"
#include "core/playfield.h"
#include "screen/layers.h"

namespace {

// The band between the side walls, redrawn whole.
constexpr int band_left = interior_left;
constexpr int band_right = interior_right;
constexpr int band_width = interior_width;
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

// A frame in which the paddle did not move: a mouse's direction outlasts the
// frames between its reports; any other is forgotten at once.
void hold_or_forget_direction()
{
    if (game.paddle_direction_hold > 0)
        --game.paddle_direction_hold;
    else
        game.paddle_last_direction = steer_none;
}

} // namespace

void steer_paddle(uint8_t direction, uint16_t step, SteeringSource source)
{
    if (game.controls_inverted != 0)
        direction = invert_direction(direction);

    // The frame in which the timer runs out already steers by the player's input, so a timer of N
    // gives N - 1 frames of autopilot (kept on purpose).
    if (game.autopilot_timer != 0) {
        --game.autopilot_timer;
        game.autopilot = 1;
        if (game.autopilot_timer == 0)
            game.autopilot = 0;
    }

    if (game.autopilot == 1) {
        step = 1;
        // Never rests: at the ball's own column it moves left (kept on purpose).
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
        hold_or_forget_direction();
        return;
    }
    if (game.paddle_x == before && step != 0) {
        // A bound cut the move short: it aims nothing, as a shift key's does there.
        game.paddle_last_direction = steer_none;
        game.paddle_direction_hold = 0;
    } else if (game.paddle_x == before) {
        // A slow mouse's step of 0: it is still moving, and its hold goes on.
        hold_or_forget_direction();
    } else {
        game.paddle_last_direction = direction;
        const bool by_mouse = source == SteeringSource::mouse && game.autopilot != 1;
        game.paddle_direction_hold = by_mouse ? uint8_t{mouse_report_frames - 1} : uint8_t{0};
    }
    draw_paddle();
}

void draw_paddle()
{
    // The whole band is redrawn, so a ball beside the paddle is erased on the screen until it is
    // drawn again in the next frame (kept on purpose).
    // Row segments: the whole band from the backdrop (or empty), then the
    // paddle over it, cut to the band wherever the paddle stands. Whole-band
    // and whole-paddle lengths are constants, so the copies compile to a few
    // vector moves: this runs every frame of the demo.
    static constexpr std::array<uint8_t, band_width> empty_band{};
    const int paddle_left = std::clamp(int{game.paddle_x}, band_left, band_right + 1);
    const int paddle_end = std::clamp(int{game.paddle_x} + paddle_width, band_left, band_right + 1);
    const int paddle_pixels = paddle_end - paddle_left;
    for (int row = 0; row < static_cast<int>(paddle_row_colours.size()); ++row) {
        const int band_start = pixel_index(band_left, paddle_top_row + row);
        const auto on_screen = screen.begin() + band_start;
        const auto solid = collision_layer.begin() + band_start;
        std::copy_n(backdrop_buffer.begin() + band_start, band_width, on_screen);
        std::copy_n(empty_band.begin(), band_width, solid);
        const int offset = paddle_left - band_left;
        const uint8_t colour = paddle_row_colours[static_cast<size_t>(row)];
        if (paddle_pixels == paddle_width) {
            std::fill_n(on_screen + offset, paddle_width, colour);
            std::fill_n(solid + offset, paddle_width, colour);
        } else {
            std::fill_n(on_screen + offset, paddle_pixels, colour);
            std::fill_n(solid + offset, paddle_pixels, colour);
        }
    }
    platform_note_rows_written(paddle_top_row, static_cast<int>(paddle_row_colours.size()));
}
