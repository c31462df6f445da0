// Levels that hold a clear pair keep it for late: a bot clears most of their bricks before it can
// strike the pair, so the pair is a reward and not a way round the level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "bot_machine.h"
#include "core/game_state.h"
#include "fake_backend.h"
#include "game/game_sequence.h"
#include "game/play_loop.h"
#include "hosts/headless/headless_backend.h"
#include "level/level_set.h"
#include "main/startup.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "screen/layers.h"

namespace {

constexpr uint8_t clear_pair_left = 'a';
constexpr uint8_t brick_left = 'G';
// A level the bot has not finished in this long counts as a failure, never a hang.
constexpr uint64_t level_limit_ms = 30 * 60'000;
constexpr std::array<uint64_t, 6> seeds{0x424F54, 1, 2, 3, 4, 5};
// The share of a level's bricks that must be gone before the pair is struck.
constexpr double late_share = 0.9;

int count_in_map(uint8_t code)
{
    return static_cast<int>(std::count(game.level_map.begin(), game.level_map.end(), code));
}

// How one bot game of one level went.
struct LevelRun {
    int bricks = 0;              // at the level start
    int bricks_at_pair = -1;     // still standing when the pair was struck; -1: it never was
    bool finished = false;       // the level ended within the limit
    double cleared_share() const // of the bricks, before the pair
    {
        return bricks_at_pair < 0 ? 1.0 : 1.0 - static_cast<double>(bricks_at_pair) / bricks;
    }
};

std::ostream& operator<<(std::ostream& out, const LevelRun& run)
{
    if (!run.finished)
        return out << "not finished";
    if (run.bricks_at_pair < 0)
        return out << "all " << run.bricks << " bricks cleared, the pair never struck";
    return out << "pair struck with " << run.bricks_at_pair << " of " << run.bricks << " bricks standing";
}

// Plays the level from its start with the bot; a lost ball is served again at once, so the
// run measures the level and not the bot's stamina.
LevelRun play_level(int level, uint64_t seed)
{
    start_machine_with_bot(seed);
    run_step(Step::game_start);
    game.level_ptr = static_cast<uint16_t>((level - 1) * level_record_bytes);
    run_step(Step::level_start);
    run_step(Step::serve);
    LevelRun run;
    run.bricks = count_in_map(brick_left);
    const uint64_t deadline = machine().now_units + ns_to_clock_units(level_limit_ms * 1'000'000);
    while (machine().now_units < deadline) {
        const int bricks_before = count_in_map(brick_left);
        const bool pair_before = count_in_map(clear_pair_left) > 0;
        PlayExit exit = PlayExit::ball_lost;
        if (!run_frame(exit))
            continue;
        if (exit == PlayExit::ball_lost) {
            game.balls_left = 2;
            run_step(Step::serve);
            continue;
        }
        run.finished = exit == PlayExit::level_complete;
        if (pair_before && count_in_map(clear_pair_left) == 0)
            run.bricks_at_pair = bricks_before;
        break;
    }
    return run;
}

class ClearPairLevel : public testing::TestWithParam<int> {};

TEST_P(ClearPairLevel, IsStruckOnlyAfterMostBricksAreGone)
{
    const int level = GetParam();
    int late = 0;
    for (uint64_t seed : seeds) {
        const LevelRun run = play_level(level, seed);
        std::printf("level %d, seed %llu: %s\n", level, static_cast<unsigned long long>(seed),
                    testing::PrintToString(run).c_str());
        late += run.finished && run.cleared_share() >= late_share;
    }
    EXPECT_GE(late, 5) << "games of level " << level
                       << " that kept the pair for the last tenth of its bricks";
}

INSTANTIATE_TEST_SUITE_P(LevelsWithAClearPair, ClearPairLevel, testing::Values(6, 15),
                         [](const testing::TestParamInfo<int>& param_info) {
                             return "Level" + std::to_string(param_info.param);
                         });

} // namespace
