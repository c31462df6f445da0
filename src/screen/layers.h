// The three 320x200 pixel layers and the operations on whole layers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/playfield.h"
#include "pc/platform.h"

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;

// The visible picture: the display's frame buffer.
extern Layer& screen;
// The clean playfield picture of the current level, used to erase.
extern Layer backdrop_buffer;
// Everything the ball can hit, as non-zero pixels; scratch between levels.
extern Layer collision_layer;

inline constexpr int pixel_index(int x, int y)
{
    return screen_width * y + x;
}

// The same place as an index into a layer.
inline constexpr size_t pixel_offset(int x, int y)
{
    return static_cast<size_t>(pixel_index(x, y));
}

void clear_screen();
void fill_screen(uint16_t pattern);
void clear_collision_layer();
void show_backdrop();

// The paddle's band, its three rows between the walls. In play the paddle
// rewrites only the columns its move changed, which is right only while
// nothing else drew there: every drawing on any layer that reaches into the
// band's rows says so here, and the paddle's next draw is whole again.
inline constexpr int paddle_band_rows = 3;
extern bool paddle_band_drawn_over;

inline void note_band_drawn_over(int left, int top, int width, int height)
{
    if (top < paddle_top_row + paddle_band_rows && top + height > paddle_top_row && left <= interior_right &&
        left + width > interior_left)
        paddle_band_drawn_over = true;
}

// A drawing on the screen: its rows for the display, its place for the band.
inline void note_screen_drawn(int left, int top, int width, int height)
{
    platform_note_rows_written(top, height);
    note_band_drawn_over(left, top, width, height);
}

// A layer written from `first` to `end` (byte offsets), wherever it is.
inline void note_layer_bytes_written(size_t first, size_t end)
{
    if (end <= first)
        return;
    const int top = static_cast<int>(first / screen_width);
    note_band_drawn_over(0, top, screen_width, static_cast<int>((end - 1) / screen_width) - top + 1);
}
