// The play loop: tone, delay, ball, input, sound key, demo, Esc, steering and debug keys, frame after frame.
#include "game/play_loop.h"

#include "ball/ball.h"
#include "ball/paddle.h"
#include "core/game_state.h"
#include "core/input.h"
#include "core/pacing.h"
#include "core/playfield.h"
#include "game/debug_keys.h"
#include "level/level_set.h"
#include "screen/panel.h"
#include "sound/speaker.h"

namespace {

constexpr uint8_t character_sound_key = 's';
constexpr uint8_t character_escape = 0x1B;
constexpr uint8_t demo_last_level = 3;

void step_tone()
{
    // The demo runs its frames four times as fast, so its tone steps only every 4th frame.
    if (game.demo_mode == 1 && game.frame_count % 4 != 0)
        return;
    if (game.sound_enabled == 1)
        update_tone();
}

} // namespace

bool run_frame(PlayExit& exit)
{
    step_tone();
    frame_delay();
    ++game.frame_count;
    draw_ball();

    if ((game.frame_count & game.ball_step_mask) == 0) {
        move_ball();
        // Loss comes first: a move that loses the ball never finishes the level.
        if (game.ball_y >= ball_lost_y) {
            exit = PlayExit::ball_lost;
            return true;
        }
        if (level_cleared()) {
            exit = PlayExit::level_complete;
            return true;
        }
    }

    const InputResult input = read_input();
    const uint8_t character = character_of(input.key);

    // In the demo the sound key switches the sound and, below, ends the demo in the same frame
    // (kept on purpose).
    if (character == character_sound_key) {
        game.sound_enabled = static_cast<uint8_t>(~game.sound_enabled);
        draw_sound_label();
    }

    // Any key or steering ends the demo before the debug keys could see it.
    if (game.demo_mode == 1) {
        game.autopilot = 1;
        if (character != 0 || input.direction != steer_none || game.level_number == demo_last_level) {
            game.demo_mode = 0;
            exit = PlayExit::demo_end;
            return true;
        }
    }

    if (character == character_escape) {
        exit = PlayExit::quit;
        return true;
    }

    check_debug_unlock(character);
    steer_paddle(input.direction, input.step, input.source);

    if (game.debug_mode != 0) {
        switch (dispatch_debug_key(character)) {
        case DebugOutcome::next_frame:
            break;
        case DebugOutcome::level_advance:
            exit = PlayExit::debug_level_advance;
            return true;
        case DebugOutcome::level_start:
            exit = PlayExit::debug_level_start;
            return true;
        }
    }
    return false;
}

namespace {

// The band is kept between the frames of one play loop only, and forgotten
// however the loop ends.
struct PaddleBandKept {
    PaddleBandKept() { keep_paddle_band(); }
    ~PaddleBandKept() { forget_paddle_band(); }
    PaddleBandKept(const PaddleBandKept&) = delete;
    PaddleBandKept& operator=(const PaddleBandKept&) = delete;
};

} // namespace

PlayExit run_play_loop()
{
    const PaddleBandKept kept;
    PlayExit exit = PlayExit::ball_lost;
    while (!run_frame(exit)) {
    }
    return exit;
}
