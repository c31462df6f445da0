// The title and the level backdrops: the codecs and the palette put together.
#include "screen/pictures.h"

#include <algorithm>
#include <cassert>

#include "core/game_state.h"
#include "core/input.h"
#include "core/playfield.h"
#include "screen/codecs.h"
#include "screen/layers.h"
#include "screen/palette.h"
#include "screen/stored_assets.h"

namespace {
constexpr size_t title_pixels = 64000;
// A backdrop picture fills the interior.
constexpr int backdrop_width = interior_width;
constexpr int backdrop_height = interior_height;
constexpr int backdrop_left = interior_left;
constexpr int backdrop_top = interior_top;
} // namespace

void unpack_backdrop(int number)
{
    assert(number >= 1 && number <= static_cast<int>(backdrop_pictures.size()));
    unpack_packed_picture(backdrop_pictures[static_cast<size_t>(number - 1)], collision_layer);
    for (int r = 0; r < backdrop_height; ++r) {
        const auto row = collision_layer.begin() + backdrop_width * r;
        std::copy(row, row + backdrop_width,
                  backdrop_buffer.begin() + pixel_index(backdrop_left, backdrop_top + r));
    }
    note_band_drawn_over(backdrop_left, backdrop_top, backdrop_width, backdrop_height);
    build_ramp();
}

void next_backdrop()
{
    const BackdropVariant& variant = backdrop_variants[game.backdrop_index];
    game.backdrop_index = static_cast<uint8_t>(game.backdrop_index + 1);
    if (game.backdrop_index == backdrop_variants.size())
        game.backdrop_index = 0;
    set_ramp_parameters(variant.ramp);
    unpack_backdrop(variant.picture);
}

void show_title()
{
    // Throws away a key or click already waiting, and the mouse motion so far (kept on purpose).
    read_input();
    decode_rle(title_picture, screen, 0, title_pixels);
    set_ramp_parameters(title_ramp);
    build_ramp();
    load_ramp();
}
