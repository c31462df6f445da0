// Input reader: mouse button, keystroke, mouse motion or the shift keys.
#include "core/input.h"

#include <cstdint>
#include <cstdlib>

#include "core/game_state.h"
#include "core/pacing.h"
#include "pc/platform.h"

namespace {
constexpr int mickeys_per_pixel = 8;
constexpr int demo_wait_delays = 100;
} // namespace

InputResult read_input()
{
    platform_input_poll();
    InputResult result;
    // A click wins over a waiting keystroke, which stays for a later poll.
    if (platform_mouse_left_presses() != 0)
        result.key = click_key;
    else if (platform_key_waiting())
        result.key = platform_read_key();

    const int16_t motion = platform_mouse_motion_x();
    if (motion != 0) {
        result.direction = motion < 0 ? steer_left : steer_right;
        result.step = static_cast<uint16_t>(std::abs(static_cast<int32_t>(motion)) / mickeys_per_pixel);
        result.source = SteeringSource::mouse;
    } else {
        result.direction = platform_shift_flags() & 0x03;
        result.step = 1;
    }
    return result;
}

void wait_for_player()
{
    if (game.demo_mode == 1) {
        for (int i = 0; i < demo_wait_delays; ++i)
            frame_delay();
        return;
    }
    for (;;) {
        // Polls that would find nothing go by at once.
        platform_skip_empty_polls(UINT32_MAX);
        const InputResult input = read_input();
        if (character_of(input.key) != 0 || input.direction != steer_none)
            return;
    }
}
