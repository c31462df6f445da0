// Ball motion and collision: four corner probes in the collision layer, the bounce table, un-sticking.
#include "ball/ball.h"

#include <algorithm>
#include <cstring>

#include "ball/paddle.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/playfield.h"
#include "level/level_set.h"
#include "level/tile_effects.h"
#include "screen/layers.h"
#include "sound/speaker.h"

namespace {

constexpr int ball_size = 4;
static_assert(paddle_line_y + ball_size == paddle_top_row,
              "the paddle line is where the ball sits on the paddle");
// What a cell lookup outside the level map finds (only debug-sized steps get there): a wall.
constexpr uint8_t code_outside_map = 'A';

// 0 is not drawn: the corners of the box let the backdrop show through.
constexpr std::array<std::array<uint8_t, ball_size>, ball_size> ball_picture{{
    {0, 23, 23, 0},
    {16, 23, 31, 23},
    {16, 23, 23, 23},
    {0, 16, 16, 0},
}};

// The ball's shape: its rows drawn whole but for the four corners, so that a
// row is one run, columns 1-2 at the top and the bottom and 0-3 between.
constexpr bool ball_shape_is_runs = [] {
    for (size_t r = 0; r < ball_size; ++r)
        for (size_t c = 0; c < ball_size; ++c) {
            const bool corner = (r == 0 || r == ball_size - 1) && (c == 0 || c == ball_size - 1);
            if ((ball_picture[r][c] == 0) != corner)
                return false;
        }
    return true;
}();
static_assert(ball_shape_is_runs, "draw_ball copies each row of the ball as one run");
static_assert(sizeof(ball_picture) == ball_size * ball_size, "the picture's rows follow each other");

// The ball's four runs into the layer at `to`, its box's top-left pixel,
// from `source`, whose rows lie `pitch` bytes apart (the backdrop's, or the
// picture's own).
void copy_ball_rows(uint8_t* to, const uint8_t* source, size_t pitch)
{
    constexpr size_t row = screen_width;
    std::memcpy(to + 1, source + 1, 2);
    std::memcpy(to + row, source + pitch, 4);
    std::memcpy(to + 2 * row, source + 2 * pitch, 4);
    std::memcpy(to + 3 * row + 1, source + 3 * pitch + 1, 2);
}

struct CornerOffset {
    uint8_t bit;
    int dx;
    int dy;
};

// The order in which find_hit_cell takes the first blocked corner.
constexpr std::array<CornerOffset, 4> corner_offsets{{
    {corner_top_left, 0, 0},
    {corner_top_right, 3, 0},
    {corner_bottom_left, 0, 3},
    {corner_bottom_right, 3, 3},
}};

// Everything outside the 320x200 layer counts as solid, so a debug-sized step
// that would carry a corner off the layer is simply blocked.
bool is_solid(int x, int y)
{
    if (x < 0 || x >= screen_width || y < 0 || y >= screen_height)
        return true;
    return collision_layer[pixel_offset(x, y)] != 0;
}

int16_t reversed(int16_t step)
{
    return static_cast<int16_t>(-step);
}

void apply_bounce(Bounce bounce)
{
    if (bounce == Bounce::reverse_dx || bounce == Bounce::reverse_both)
        game.ball_dx = reversed(game.ball_dx);
    if (bounce == Bounce::reverse_dy || bounce == Bounce::reverse_both)
        game.ball_dy = reversed(game.ball_dy);
}

// Lets the player aim: the paddle's last move sets the horizontal step of a ball
// bouncing at the paddle line.
void deflect_at_paddle_line()
{
    if (game.ball_y != paddle_line_y || game.paddle_last_direction == steer_none)
        return;
    const bool moving_left = game.ball_dx < 0;
    if (game.paddle_last_direction == steer_right)
        game.ball_dx = moving_left ? -2 : 1;
    else
        game.ball_dx = moving_left ? -1 : 2;
}

bool ball_is_free()
{
    return probe_corners().mask == 0;
}

} // namespace

// A single blocked corner always reverses the horizontal step, even on a floor
// or ceiling; the game plays that way, kept on purpose.
constexpr std::array<Bounce, 16> bounce_table{
    Bounce::none,         // 0: free
    Bounce::reverse_dx,   // 1: top-left
    Bounce::reverse_dx,   // 2: top-right
    Bounce::reverse_dy,   // 3: top-left, top-right
    Bounce::reverse_dx,   // 4: bottom-left
    Bounce::reverse_dx,   // 5: top-left, bottom-left
    Bounce::none,         // 6: top-right, bottom-left
    Bounce::reverse_both, // 7: all but bottom-right
    Bounce::reverse_dx,   // 8: bottom-right
    Bounce::none,         // 9: top-left, bottom-right
    Bounce::reverse_dx,   // 10: top-right, bottom-right
    Bounce::reverse_both, // 11: all but bottom-left
    Bounce::reverse_dy,   // 12: bottom-left, bottom-right
    Bounce::reverse_both, // 13: all but top-right
    Bounce::reverse_both, // 14: all but top-left
    Bounce::none,         // 15: all four
};

Probe probe_corners()
{
    Probe probe{};
    probe.next_x = static_cast<uint16_t>(game.ball_x + game.ball_dx);
    probe.next_y = static_cast<uint16_t>(game.ball_y + game.ball_dy);
    // A box inside the layer, as every ordinary step is: its four corners read directly.
    if (probe.next_x + 3 < screen_width && probe.next_y + 3 < screen_height) {
        const uint8_t* const top = collision_layer.data() + pixel_offset(probe.next_x, probe.next_y);
        const uint8_t* const bottom = top + pixel_offset(0, 3);
        const int mask =
            (top[0] != 0 ? int{corner_top_left} : 0) | (top[3] != 0 ? int{corner_top_right} : 0) |
            (bottom[0] != 0 ? int{corner_bottom_left} : 0) | (bottom[3] != 0 ? int{corner_bottom_right} : 0);
        probe.mask = static_cast<uint8_t>(mask);
        return probe;
    }
    for (const CornerOffset& corner : corner_offsets) {
        if (is_solid(probe.next_x + corner.dx, probe.next_y + corner.dy))
            probe.mask |= corner.bit;
    }
    return probe;
}

HitResult find_hit_cell(uint16_t next_x, uint16_t next_y, uint8_t mask)
{
    for (const CornerOffset& corner : corner_offsets) {
        if ((mask & corner.bit) == 0)
            continue;
        const int row = (next_y + corner.dy) / cell_pixels;
        const int column = (next_x + corner.dx) / cell_pixels;
        if (row >= level_rows || column >= level_columns)
            return HitResult{row, column, code_outside_map};
        return HitResult{row, column, game.level_map[static_cast<size_t>(level_columns * row + column)]};
    }
    return HitResult{0, 0, code_outside_map};
}

void move_ball()
{
    const Probe probe = probe_corners();
    if (probe.mask == 0) {
        game.ball_x = probe.next_x;
        game.ball_y = probe.next_y;
        game.blocked_moves = 0;
        return;
    }

    // A blocked step: the ball stays put and only its direction changes.
    apply_bounce(bounce_table[probe.mask]);
    const HitResult hit = find_hit_cell(probe.next_x, probe.next_y, probe.mask);
    const HitCell cell{hit.row, hit.column, level_columns * hit.row + hit.column};
    if (!run_tile_effect(hit.code, cell)) {
        start_tone(tone_bounce);
        deflect_at_paddle_line();
    }

    ++game.blocked_moves;
    if (game.blocked_moves == 2) {
        unstick_ball();
        game.blocked_moves = 0;
    }
}

void unstick_ball()
{
    // Three directions only; reversed dx with the first dy is never tried (kept on purpose).
    if (ball_is_free())
        return;
    game.ball_dy = reversed(game.ball_dy);
    if (ball_is_free())
        return;
    game.ball_dx = reversed(game.ball_dx);
    if (ball_is_free())
        return;
    game.ball_dx = reversed(game.ball_dx);
    game.ball_dy = reversed(game.ball_dy);
}

void draw_ball()
{
    // The places in locals, and the layers as plain pointers: a byte stored
    // to a layer might be the game state as far as the compiler knows, so it
    // read the place again for every pixel. This runs every frame.
    const int drawn_x = game.ball_drawn_x;
    const int drawn_y = game.ball_drawn_y;
    const int x = game.ball_x;
    const int y = game.ball_y;
    uint8_t* const pixels = screen.data();
    const uint8_t* const clean = backdrop_buffer.data();
    // Each row a copy of a few bytes, never read back from the screen: a
    // row read over one just written a pixel aside stalls the processor.
    const size_t from = pixel_offset(drawn_x, drawn_y);
    copy_ball_rows(pixels + from, clean + from, screen_width);
    copy_ball_rows(pixels + pixel_offset(x, y), ball_picture[0].data(), ball_size);
    // The old place and the new one, usually a row or two apart: one note for both.
    const int top = std::min(drawn_y, y);
    const int bottom = std::max(drawn_y, y) + ball_size;
    if (bottom - top <= 2 * ball_size) {
        platform_note_rows_written(top, bottom - top);
    } else {
        platform_note_rows_written(drawn_y, ball_size);
        platform_note_rows_written(y, ball_size);
    }
    // A ball in the paddle's rows: the paddle's next draw is whole, and erases it (kept on purpose).
    note_band_drawn_over(std::min(drawn_x, x), top, std::max(drawn_x, x) - std::min(drawn_x, x) + ball_size,
                         bottom - top);
    game.ball_drawn_x = game.ball_x;
    game.ball_drawn_y = game.ball_y;
}

std::ostream& operator<<(std::ostream& out, const Probe& probe)
{
    return out << "Probe{mask " << int{probe.mask} << ", next (" << probe.next_x << ", " << probe.next_y
               << ")}";
}

std::ostream& operator<<(std::ostream& out, const HitResult& hit)
{
    out << "Hit{row " << hit.row << ", column " << hit.column << ", code ";
    if (hit.code >= 0x20 && hit.code < 0x7F)
        out << '\'' << static_cast<char>(hit.code) << '\'';
    else
        out << int{hit.code};
    return out << '}';
}

std::ostream& operator<<(std::ostream& out, Bounce bounce)
{
    switch (bounce) {
    case Bounce::none:
        return out << "none";
    case Bounce::reverse_dx:
        return out << "reverse dx";
    case Bounce::reverse_dy:
        return out << "reverse dy";
    case Bounce::reverse_both:
        return out << "reverse both";
    }
    return out << "Bounce(" << int(bounce) << ')';
}
