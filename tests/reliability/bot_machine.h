// The headless machine with a bot's hand on the shift keys, for in-process games of whole levels.
#pragma once

#include <cstdint>

#include "ball_follower.h"
#include "core/pacing.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "screen/layers.h"
#include "screen/palette.h"

class FollowerBackend : public Backend {
  public:
    explicit FollowerBackend(uint64_t seed) : follower_(seed, true) {}

    bool open_display() override { return true; }
    void close_display() override {}
    void speaker_changed(uint64_t, const SpeakerState&) override {}
    void shutdown() override {}
    void after_time_advance(uint64_t, bool is_poll) override
    {
        if (is_poll)
            machine().shift_flags = follower_.choose_shift(machine().shift_flags);
    }

  private:
    BallFollower follower_;
};

// A fresh record and machine, as start-up leaves them, with the bot at the keys.
inline void start_machine_with_bot(uint64_t seed)
{
    reset_game_state();
    use_headless_machine();
    install_backend(new FollowerBackend(seed));
    platform_set_video_mode(0x13);
    platform_mouse_reset();
    clear_screen();
    calibrate_frame_delay();
    load_master_palette();
}
