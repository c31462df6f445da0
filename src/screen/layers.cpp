// The three pixel layers and the whole-layer fills and copies.
#include "screen/layers.h"

#include <algorithm>

#include "core/playfield.h"
#include "screen/palette.h"

// The frame buffer lives as long as the machine, so the reference stays good.
Layer& screen = platform_frame_buffer();
Layer backdrop_buffer{};
Layer collision_layer{};
bool paddle_band_drawn_over = false;

void clear_screen()
{
    fill_screen(0);
}

void fill_screen(uint16_t pattern)
{
    const auto low = static_cast<uint8_t>(pattern & 0xFF);
    const auto high = static_cast<uint8_t>(pattern >> 8);
    // Through a plain pointer, so that the loop is not made to reload the
    // screen's place for every byte.
    uint8_t* const pixels = screen.data();
    for (size_t i = 0; i < screen.size(); i += 2) {
        pixels[i] = low;
        pixels[i + 1] = high;
    }
    note_screen_drawn(0, 0, screen_width, screen_height);
}

void clear_collision_layer()
{
    collision_layer.fill(0);
    note_layer_bytes_written(0, collision_layer.size());
}

void show_backdrop()
{
    for (int y = interior_top; y <= interior_bottom; ++y) {
        const auto row = backdrop_buffer.begin() + pixel_index(interior_left, y);
        std::copy(row, row + interior_width, screen.begin() + pixel_index(interior_left, y));
    }
    note_screen_drawn(interior_left, interior_top, interior_width, interior_height);
    load_ramp();
}
