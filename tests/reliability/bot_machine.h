// The headless machine with a bot's hand on the shift keys, for in-process games of whole levels.
#pragma once

#include <cstdint>

#include "ball_follower.h"
#include "core/game_state.h"
#include "fake_backend.h"
#include "hosts/headless/headless_backend.h"
#include "main/startup.h"
#include "pc/machine.h"

class FollowerBackend : public FakeBackend {
  public:
    explicit FollowerBackend(uint64_t seed) : follower_(seed, true) {}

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
    start_up({.load_high_scores = false});
}
