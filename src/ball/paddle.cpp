// Paddle: steering with inversion and autopilot, and redrawing the paddle band in both layers.
#include "ball/paddle.h"

#include <algorithm>
#include <array>
#include <cstring>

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
    if (game.paddle_x == before) {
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
    // paddle over it, cut to the band wherever the paddle stands. This runs
    // every frame of the demo: memcpy and memset of the fixed band and paddle
    // widths compile to a few vector moves each, where std::copy_n gave a call
    // to memmove and copied the empty band through the stack.
    static constexpr std::array<uint8_t, band_width> empty_band{};
    const int paddle_left = std::clamp(int{game.paddle_x}, band_left, band_right + 1);
    const int paddle_end = std::clamp(int{game.paddle_x} + paddle_width, band_left, band_right + 1);
    const auto paddle_pixels = static_cast<size_t>(paddle_end - paddle_left);
    const auto offset = static_cast<size_t>(paddle_left - band_left);
    for (size_t row = 0; row < paddle_row_colours.size(); ++row) {
        const size_t band_start = pixel_offset(band_left, paddle_top_row + static_cast<int>(row));
        uint8_t* const on_screen = screen.data() + band_start;
        uint8_t* const solid = collision_layer.data() + band_start;
        std::memcpy(on_screen, backdrop_buffer.data() + band_start, band_width);
        std::memcpy(solid, empty_band.data(), band_width);
        const uint8_t colour = paddle_row_colours[row];
        if (paddle_pixels == paddle_width) {
            std::memset(on_screen + offset, colour, paddle_width);
            std::memset(solid + offset, colour, paddle_width);
        } else {
            std::memset(on_screen + offset, colour, paddle_pixels);
            std::memset(solid + offset, colour, paddle_pixels);
        }
    }
    platform_note_rows_written(paddle_top_row, static_cast<int>(paddle_row_colours.size()));
}
