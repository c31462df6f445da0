// A player's hand on the shift keys that follows the ball, looks away now and then, and knows
// when the steering is inverted. Shared by the replay bot and the level-design tests.
#pragma once

#include <cstdint>

#include "core/game_state.h"

class BallFollower {
  public:
    static constexpr uint8_t shift_right_held = 0x01;
    static constexpr uint8_t shift_left_held = 0x02;

    // With `new_line_when_idle`, a long while without points makes the hand aim far off centre.
    explicit BallFollower(uint64_t seed, bool new_line_when_idle = false)
        : random_(seed), new_line_when_idle_(new_line_when_idle)
    {
    }

    // The shift keys to hold at this poll, given those held now.
    uint8_t choose_shift(uint8_t held)
    {
        // Looks away for a while every so often: about one poll in eight thousand starts a lapse.
        if (lapse_polls_ > 0) {
            --lapse_polls_;
            return held;
        }
        random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
        if ((random_ >> 33) % 8000 == 0)
            lapse_polls_ = 200 + (random_ >> 40) % 600;
        // Aim a little off centre, changing side now and then, for different angles; when
        // nothing has been hit for a long while, far off centre, so that the paddle is still
        // moving when the ball lands and sends it on a new line, as a player does when the
        // ball keeps to one path past the last bricks.
        polls_without_points_ = game.score == last_score_ ? polls_without_points_ + 1 : 0;
        last_score_ = game.score;
        const int off_centre = new_line_when_idle_ && polls_without_points_ > idle_polls ? 16 : 6;
        const int aim = ((random_ >> 50) % 3 == 0) ? off_centre : -off_centre;
        const int paddle_centre = game.paddle_x + paddle_half_width;
        const int target = game.ball_x + 2 + aim;
        // Inverted steering swaps the keys, and the hand knows it.
        const bool inverted = game.controls_inverted != 0;
        const uint8_t go_right = inverted ? shift_left_held : shift_right_held;
        const uint8_t go_left = inverted ? shift_right_held : shift_left_held;
        // A hand holds a key until the paddle is there, and lets a small miss be.
        if (held == go_right && paddle_centre < target)
            return held;
        if (held == go_left && paddle_centre > target)
            return held;
        if (paddle_centre < target - 10)
            return go_right;
        if (paddle_centre > target + 10)
            return go_left;
        return 0;
    }

  private:
    static constexpr int paddle_half_width = 20;
    static constexpr uint64_t idle_polls = 20'000;

    uint64_t random_;
    bool new_line_when_idle_;
    uint64_t lapse_polls_ = 0;
    uint64_t polls_without_points_ = 0;
    uint32_t last_score_ = 0;
};
