// The three 320x200 pixel layers and the operations on whole layers.
#pragma once

#include <cstddef>
#include <cstdint>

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
