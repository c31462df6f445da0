// The title and the backdrops: each picture lands where it belongs, and the ramp goes with it.
#include <algorithm>

#include "core/input.h"
#include "screen/codecs.h"
#include "screen/palette.h"
#include "screen/pictures.h"
#include "screen_test_support.h"

namespace {

using UnpackBackdrop = ScreenTest;

// Checks where the unpacked backdrop and the title picture land and which palette goes with them.
// A backdrop goes by way of the collision layer into the interior of the backdrop buffer and ends
// with a ramp that is built but not loaded, so screen and display stay unchanged. The title fills
// the screen and does load its ramp.
TEST_F(UnpackBackdrop, FillsOnlyTheInteriorAndLeavesTheDisplayAlone)
{
    const std::array<uint8_t, 768> display_before = platform_palette();
    // The parameters must be stored first, since unpack_backdrop() builds its ramp from them.
    set_ramp_parameters(backdrop_variants[0].ramp);
    unpack_backdrop(2);

    Layer picture{};
    unpack_packed_picture(backdrop_pictures[1], picture);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const bool interior = x >= 10 && x <= 189 && y >= 10;
            // Buffer pixel (11, 12) comes from picture[180 * 2 + 1], that is picture[361]; the
            // border stays 0.
            const uint8_t want = interior ? picture[static_cast<size_t>(180 * (y - 10) + (x - 10))] : 0;
            ASSERT_EQ(backdrop_buffer[pixel_offset(x, y)], want) << "at " << Position{x, y};
        }
    // The collision layer keeps the unpacked pixels as scratch, 180 to a row.
    EXPECT_TRUE(std::equal(picture.begin(), picture.begin() + 34200, collision_layer.begin()));
    EXPECT_TRUE(std::all_of(collision_layer.begin() + 34200, collision_layer.end(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(platform_palette(), display_before);
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t b) { return b == 0; }));
    // It ends by building the ramp.
    EXPECT_EQ(game.palette_buffer[3 * 193 + 2], 16);
}

using ShowTitle = ScreenTest;

TEST_F(ShowTitle, DiscardsAWaitingKeyAndShowsTheGreyRamp)
{
    // A key must be waiting beforehand, or the check after show_title() would prove nothing.
    machine().push_key(0x1C0D);
    show_title();
    EXPECT_FALSE(platform_key_waiting());

    Layer picture{};
    decode_rle(title_picture, picture, 0, 64000);
    EXPECT_EQ(screen, picture);
    const std::array<uint8_t, 768>& display = platform_palette();
    for (int i = 1; i <= 62; ++i)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(display[static_cast<size_t>(3 * (192 + i) + c)], i) << "entry " << 192 + i;
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(display[3 * 192 + c], 0);
        EXPECT_EQ(display[3 * 255 + c], 0);
    }
}

} // namespace
