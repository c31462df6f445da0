// Level 1 served and played with no input, step by step against a golden trace; debug-sized steps stay in
// bounds.
//
// The golden file is rewritten, not compared, when KORVANTIS_REGENERATE=1 is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ball/ball.h"
#include "ball/paddle.h"
#include "core/game_state.h"
#include "level/level_set.h"
#include "platform/machine.h"
#include "screen/layers.h"
#include "screen/palette.h"
#include "screen/panel.h"

namespace {

constexpr int traced_steps = 300;
const std::string golden_path = std::string(KORVANTIS_BALL_GOLDEN_DIR) + "/level01_trace.txt";

bool regenerating()
{
    const char* value = std::getenv("KORVANTIS_REGENERATE");
    return value != nullptr && std::string(value) == "1";
}

int bricks_left()
{
    return static_cast<int>(std::count(game.level_map.begin(), game.level_map.end(), tile_brick_left));
}

// A new game on level 1, drawn the way the serve draws it.
class ServedLevelTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        game.score = 0;
        game.balls_left = 2;
        game.level_ptr = 0;
        game.blocked_moves = 0;
        copy_level();
        next_backdrop();
        serve();
    }

    static void serve()
    {
        show_backdrop();
        draw_panel();
        draw_bricks();
        game.paddle_x = 80;
        draw_paddle();
        game.ball_x = game.ball_y = game.ball_drawn_x = game.ball_drawn_y = 10;
        game.ball_dx = +1;
        game.ball_dy = +1;
        game.ball_step_mask = 3;
        game.controls_inverted = 0;
        game.paddle_last_direction = 0;
        draw_ball();
    }

    // One ball step of the play loop with no input: draw, move, then the idle paddle.
    static void play_one_step()
    {
        draw_ball();
        move_ball();
        steer_paddle(0, 0);
    }
};

TEST_F(ServedLevelTest, FirstThreeHundredStepsFollowTheGoldenTrace)
{
    std::ostringstream trace;
    trace << "# Level 1, served at (10, 10) moving (+1, +1), paddle at 80, no input.\n"
          << "# One line per ball step: the ball's box top-left after the step, its steps and the score.\n";
    int first_brick_points = -1;
    for (int step = 1; step <= traced_steps; ++step) {
        const int bricks_before = bricks_left();
        const uint32_t score_before = game.score;
        play_one_step();
        if (first_brick_points < 0 && bricks_left() < bricks_before)
            first_brick_points = static_cast<int>(game.score - score_before);
        char line[96];
        std::snprintf(line, sizeof line, "%3d  ball (%3u, %3u)  step (%+d, %+d)  score %u\n", step,
                      game.ball_x, game.ball_y, game.ball_dx, game.ball_dy, game.score);
        trace << line;
        if (game.ball_y >= 195) {
            // As after GET READY and a key: a new serve over what is left of the map.
            trace << "# ball lost, served again\n";
            serve();
        }
    }

    // A brick scores 15 while its legend line says 100: kept on purpose.
    EXPECT_EQ(first_brick_points, 15) << "the first brick struck";

    if (regenerating()) {
        std::ofstream(golden_path, std::ios::binary) << trace.str();
        GTEST_SKIP() << "rewrote " << golden_path;
    }
    std::ifstream golden_file(golden_path, std::ios::binary);
    ASSERT_TRUE(golden_file) << "missing " << golden_path << "; run with KORVANTIS_REGENERATE=1";
    std::istringstream played(trace.str());
    std::string played_line;
    std::string golden_line;
    for (int line = 1;; ++line) {
        const bool more_played = static_cast<bool>(std::getline(played, played_line));
        const bool more_golden = static_cast<bool>(std::getline(golden_file, golden_line));
        ASSERT_EQ(more_played, more_golden)
            << "the trace and " << golden_path << " differ in length at line " << line;
        if (!more_played)
            break;
        ASSERT_EQ(played_line, golden_line) << "line " << line << " of " << golden_path;
    }
}

class DebugStepTest : public ServedLevelTest, public ::testing::WithParamInterface<int> {};

TEST_P(DebugStepTest, DoubledStepsStayInsideTheLayersAndTheMap)
{
    const int doublings = GetParam();
    for (int i = 0; i < doublings; ++i) {
        game.ball_dx = static_cast<int16_t>(game.ball_dx * 2);
        game.ball_dy = static_cast<int16_t>(game.ball_dy * 2);
    }
    const auto map_before = game.level_map;
    for (int step = 0; step < 3000; ++step) {
        play_one_step();
        // The ball's whole box lies inside the layer after every step.
        ASSERT_LE(game.ball_x, screen_width - 4) << "step " << step;
        ASSERT_LE(game.ball_y, screen_height - 4) << "step " << step;
        if (game.ball_y >= 195 || level_cleared()) {
            serve();
            for (int i = 0; i < doublings; ++i) {
                game.ball_dx = static_cast<int16_t>(game.ball_dx * 2);
                game.ball_dy = static_cast<int16_t>(game.ball_dy * 2);
            }
        }
    }
    for (size_t i = 0; i < map_before.size(); ++i)
        ASSERT_TRUE(game.level_map[i] == map_before[i] || game.level_map[i] == ' ') << "cell " << i;
}

INSTANTIATE_TEST_SUITE_P(Doublings, DebugStepTest, ::testing::Range(1, 9), [](const auto& param_info) {
    return "Doubled" + std::to_string(param_info.param) + "Times";
});

} // namespace
