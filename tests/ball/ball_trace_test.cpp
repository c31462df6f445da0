// Level 1 served and played with no input, step by step against a golden trace; debug-sized steps stay in
// bounds.
//
// The golden file is rewritten, not compared, when KORVANTIS_REGENERATE=1 is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "ball/ball.h"
#include "ball/paddle.h"
#include "core/game_state.h"
#include "game/game_sequence.h"
#include "golden.h"
#include "hosts/headless/headless_backend.h"
#include "level/level_set.h"
#include "pc/machine.h"
#include "screen/layers.h"
#include "screen/palette.h"

namespace {

constexpr int traced_steps = 300;
const std::filesystem::path golden_path =
    std::filesystem::path(KORVANTIS_BALL_GOLDEN_DIR) / "level01_trace.txt";

int bricks_left()
{
    return static_cast<int>(std::count(game.level_map.begin(), game.level_map.end(), tile_brick_left));
}

// A new game on level 1, started and served by the game's own steps.
class ServedLevelTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        load_master_palette();
        ASSERT_EQ(run_step(Step::game_start), Step::level_start);
        ASSERT_EQ(run_step(Step::level_start), Step::serve);
        serve();
    }

    static void serve() { ASSERT_EQ(run_step(Step::serve), Step::play); }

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
        write_golden(golden_path, trace.str());
        GTEST_SKIP() << "rewrote " << golden_path;
    }
    ASSERT_TRUE(matches_golden_text(golden_path, trace.str()));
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
