// The game sequence: title to game, levels and balls, game over and back, as one loop over its steps.
#include "game/game_sequence.h"

#include "ball/ball.h"
#include "ball/paddle.h"
#include "core/game_state.h"
#include "core/input.h"
#include "game/attract.h"
#include "game/play_loop.h"
#include "level/level_set.h"
#include "scores/high_score_screens.h"
#include "screen/layers.h"
#include "screen/panel.h"
#include "screen/pictures.h"
#include "sound/speaker.h"

namespace {

constexpr uint8_t balls_at_start = 2;
constexpr uint16_t normal_step_mask = 3;
constexpr uint16_t serve_paddle_x = 80;
constexpr uint16_t serve_ball_position = 10;

Step run_top_of_sequence()
{
    speaker_off();
    attract_sequence();
    if (game.demo_mode != 1)
        show_legend();
    return Step::game_start;
}

Step run_game_start()
{
    game.debug_mode = 0;
    game.score = 0;
    game.ball_step_mask = normal_step_mask;
    game.balls_left = balls_at_start;
    game.level_number = 0;
    game.autopilot = 0;
    game.autopilot_timer = 0;
    game.blocked_moves = 0;
    game.backdrop_index = 0;
    game.level_ptr = 0;
    return Step::level_start;
}

Step run_level_start()
{
    speaker_off();
    copy_level();
    next_backdrop();
    add_score(0);
    return Step::serve;
}

Step run_serve()
{
    // The panel is drawn afresh, so the debug indicator goes while debug mode stays on; and
    // blocked_moves is left alone, so a new ball may start with one blocked step counted. Both
    // kept on purpose.
    show_backdrop();
    draw_panel();
    draw_mode_label(label_player);
    if (game.demo_mode == 1)
        draw_mode_label(label_demo);
    draw_bricks();
    add_score(0);
    game.paddle_x = serve_paddle_x;
    game.paddle_last_direction = steer_none;
    game.paddle_direction_hold = 0;
    draw_paddle();
    game.ball_y = serve_ball_position;
    game.ball_x = serve_ball_position;
    game.ball_drawn_y = serve_ball_position;
    game.ball_drawn_x = serve_ball_position;
    game.ball_dx = 1;
    game.ball_dy = 1;
    game.ball_step_mask = normal_step_mask;
    game.controls_inverted = 0;
    draw_ball();
    game.tone_length = 0;
    draw_counters();
    return Step::play;
}

Step run_play()
{
    return step_after_play(run_play_loop());
}

Step run_ball_lost()
{
    --game.balls_left;
    speaker_off();
    if (game.balls_left == 0) {
        // The demo takes this road too and stays a demo. Kept on purpose: a demo
        // score that reaches the table waits in the name editor for a player.
        show_game_over();
        wait_for_player();
        enter_high_score();
        return Step::top_of_sequence;
    }
    show_get_ready();
    wait_for_player();
    // Not the level start: the removed bricks stay removed and the backdrop stays.
    return Step::serve;
}

Step run_level_advance()
{
    ++game.level_number;
    next_level();
    draw_counters();
    add_score(0);
    return Step::level_start;
}

Step run_quit()
{
    speaker_off();
    return Step::quit;
}

} // namespace

Step step_after_play(PlayExit exit)
{
    switch (exit) {
    case PlayExit::ball_lost:
        return Step::ball_lost;
    case PlayExit::level_complete:
    case PlayExit::debug_level_advance:
        return Step::level_advance;
    case PlayExit::demo_end:
        return Step::top_of_sequence;
    case PlayExit::quit:
        return Step::quit;
    case PlayExit::debug_level_start:
        return Step::level_start;
    }
    return Step::quit;
}

Step run_step(Step step)
{
    switch (step) {
    case Step::top_of_sequence:
        return run_top_of_sequence();
    case Step::game_start:
        return run_game_start();
    case Step::level_start:
        return run_level_start();
    case Step::serve:
        return run_serve();
    case Step::play:
        return run_play();
    case Step::ball_lost:
        return run_ball_lost();
    case Step::level_advance:
        return run_level_advance();
    case Step::quit:
        return run_quit();
    }
    return Step::quit;
}

void run_game_sequence()
{
    Step step = Step::top_of_sequence;
    while (step != Step::quit)
        step = run_step(step);
    run_step(Step::quit);
}
