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
constexpr int band_width = interior_width;
constexpr std::array<uint8_t, paddle_band_rows> paddle_row_colours{16, 23, 28};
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

// The paddle's columns in the band as a mask, 0xFF where it stands: a row of
// the table from the paddle's left edge on, cut to the band wherever the
// paddle stands.
const uint8_t* paddle_mask_at(uint16_t paddle_x)
{
    static constexpr std::array<uint8_t, band_width + paddle_width + band_width> table = [] {
        std::array<uint8_t, band_width + paddle_width + band_width> rows{};
        std::fill_n(rows.begin() + band_width, paddle_width, uint8_t{0xFF});
        return rows;
    }();
    const int left = std::clamp(int{paddle_x} - band_left, -paddle_width, band_width);
    return table.data() + band_width - left;
}

// Every byte of the band once, on both layers, the backdrop (or empty) where
// the mask is clear and the paddle's colour where it is set. It runs every
// frame of the demo and is bound by its stores: a branch-free loop that the
// compiler vectorises, in 32-byte steps where the processor has them.
KORVANTIS_WIDE_VECTORS void draw_band(const uint8_t* mask, uint8_t* on_screen, uint8_t* solid,
                                      const uint8_t* backdrop)
{
    for (int row = 0; row < static_cast<int>(paddle_row_colours.size()); ++row) {
        const size_t start = pixel_offset(band_left, paddle_top_row + row);
        const uint8_t colour = paddle_row_colours[static_cast<size_t>(row)];
        for (size_t x = 0; x < band_width; ++x) {
            const uint8_t paddle = mask[x];
            on_screen[start + x] = static_cast<uint8_t>((backdrop[start + x] & ~paddle) | (colour & paddle));
            solid[start + x] = colour & paddle;
        }
    }
}

// Where the band shows the paddle and nothing else, so that a move need
// rewrite only the columns it changes; band_unknown where that is not
// known. Known only inside a play loop, from the paddle's first draw there,
// and while nothing else drew into the band's rows since.
constexpr int band_unknown = -1;
int band_paddle_x = band_unknown;
bool band_kept = false;
PaddleDrawWatcher draw_watcher = nullptr;

// The lowest and highest left edge at which the whole paddle stands in the band.
constexpr int leftmost_paddle_x = band_left;
constexpr int rightmost_paddle_x = band_left + band_width - paddle_width;

// Columns [from, to) of the band's three rows on both layers, the backdrop
// (or empty) where `paddle` is false and the paddle's colour where it is true.
void draw_band_columns(int from, int to, bool paddle)
{
    uint8_t* const on_screen = screen.data();
    uint8_t* const solid = collision_layer.data();
    const uint8_t* const backdrop = backdrop_buffer.data();
    for (int row = 0; row < static_cast<int>(paddle_row_colours.size()); ++row) {
        const uint8_t colour = paddle_row_colours[static_cast<size_t>(row)];
        for (int x = from; x < to; ++x) {
            const size_t i = pixel_offset(x, paddle_top_row + row);
            on_screen[i] = paddle ? colour : backdrop[i];
            solid[i] = paddle ? colour : uint8_t{0};
        }
    }
}

// A move of more than a pixel, as a mouse makes: the columns the paddle left
// and those it reached, each a run. Out of line, so that the move of a pixel
// a frame sets up no registers for it.
[[gnu::noinline]] void draw_band_far_move(int from_x, int to_x)
{
    if (to_x > from_x) {
        draw_band_columns(from_x, std::min(to_x, from_x + paddle_width), false);
        draw_band_columns(std::max(to_x, from_x + paddle_width), to_x + paddle_width, true);
    } else if (to_x < from_x) {
        draw_band_columns(std::max(to_x + paddle_width, from_x), from_x + paddle_width, false);
        draw_band_columns(to_x, std::min(to_x + paddle_width, from_x), true);
    }
}

// The paddle moved from `from_x` to `to_x` in a band that showed it at
// `from_x` and nothing else: the columns it left get the backdrop back, the
// columns it reached get the paddle, and the rest of the band is already
// what a whole rewrite would put there.
void draw_band_move(int from_x, int to_x)
{
    // A pixel a frame, as the autopilot and the shift keys move it: one column
    // cleared and one painted, stored directly, for a loop's set-up would cost
    // more than the stores.
    if (to_x == from_x + 1 || to_x == from_x - 1) {
        const int cleared = to_x > from_x ? from_x : from_x + paddle_width - 1;
        const int painted = to_x > from_x ? from_x + paddle_width : to_x;
        uint8_t* const on_screen = screen.data();
        uint8_t* const solid = collision_layer.data();
        const uint8_t* const backdrop = backdrop_buffer.data();
        for (int row = 0; row < static_cast<int>(paddle_row_colours.size()); ++row) {
            const size_t line = pixel_offset(0, paddle_top_row + row);
            const uint8_t colour = paddle_row_colours[static_cast<size_t>(row)];
            on_screen[line + static_cast<size_t>(cleared)] = backdrop[line + static_cast<size_t>(cleared)];
            solid[line + static_cast<size_t>(cleared)] = 0;
            on_screen[line + static_cast<size_t>(painted)] = colour;
            solid[line + static_cast<size_t>(painted)] = colour;
        }
        return;
    }
    draw_band_far_move(from_x, to_x);
}

// The whole band, as the game always drew it: at a serve, and after anything else drew there.
[[gnu::noinline]] void draw_whole_band()
{
    draw_band(paddle_mask_at(game.paddle_x), screen.data(), collision_layer.data(), backdrop_buffer.data());
}

bool band_shows_paddle_alone()
{
    return band_kept && band_paddle_x != band_unknown && !paddle_band_drawn_over;
}

} // namespace

void keep_paddle_band()
{
    band_kept = true;
    band_paddle_x = band_unknown;
}

void forget_paddle_band()
{
    band_kept = false;
    band_paddle_x = band_unknown;
}

void watch_paddle_draws(PaddleDrawWatcher watcher)
{
    draw_watcher = watcher;
}

namespace {

void redraw_band()
{
    if (draw_watcher) [[unlikely]]
        draw_watcher(PaddleDraw::before);
    // The whole band is rewritten, so a ball beside the paddle is erased on the screen until it is
    // drawn again in the next frame (kept on purpose). In play that rewrite costs most of a
    // frame, so there only the columns a move changed are written while the band is known to
    // show the paddle alone; a ball or anything else drawn into its rows makes the next draw
    // whole again, and the layers end the same byte for byte.
    const int x = game.paddle_x;
    const bool partial = band_shows_paddle_alone() && x >= leftmost_paddle_x && x <= rightmost_paddle_x;
    if (partial)
        draw_band_move(band_paddle_x, x);
    else
        draw_whole_band();
    paddle_band_drawn_over = false;
    band_paddle_x = band_kept && x >= leftmost_paddle_x && x <= rightmost_paddle_x ? x : band_unknown;
    platform_note_rows_written(paddle_top_row, static_cast<int>(paddle_row_colours.size()));
    if (draw_watcher) [[unlikely]]
        draw_watcher(partial ? PaddleDraw::partial : PaddleDraw::whole);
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
    redraw_band();
}

void draw_paddle()
{
    redraw_band();
}
