// The sets in levels/: each reads clean and keeps the built-in levels' habits, a bot clears every level,
// and a bot plays a set through its wrap back to the first level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <queue>
#include <string>
#include <utility>
#include <vector>

#include "bot_machine.h"
#include "core/game_state.h"
#include "game/game_sequence.h"
#include "game/play_loop.h"
#include "level/level_file.h"
#include "level/level_set.h"

namespace {

namespace fs = std::filesystem;

const fs::path pack_folder = KORVANTIS_LEVELS_DIR;
// A level the bot has not finished in this long counts as a failure, never a hang.
constexpr uint64_t level_limit_ms = 30 * 60'000;
// Hands of several habits: a level that one of them cannot clear traps the ball somewhere.
constexpr std::array<uint64_t, 6> seeds{0x424F54, 1, 2, 3, 4, 5};

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> pack_files()
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(pack_folder, ignored))
        if (entry.path().extension() == ".txt")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

LevelSet read_pack_set(const std::string& name)
{
    return read_level_set(read_text(pack_folder / name)).set;
}

bool stands_for_good(uint8_t code)
{
    return wall_codes.find(static_cast<char>(code)) != std::string_view::npos ||
           glyph_wall_codes.find(static_cast<char>(code)) != std::string_view::npos;
}

std::string cell_name(int position)
{
    return "row " + std::to_string(position / level_columns) + ", column " +
           std::to_string(position % level_columns);
}

class PackSet : public ::testing::TestWithParam<std::string> {};

TEST_P(PackSet, ReadsCleanInItsCanonicalFormAndKeepsTheHabitsOfTheBuiltInLevels)
{
    const std::string text = read_text(pack_folder / GetParam());
    const LevelSetReading reading = read_level_set(text);
    ASSERT_TRUE(reading.problems.empty())
        << describe_level_file_problem(GetParam(), reading.problems.front());
    EXPECT_EQ(write_level_set(reading.set), text) << "the pack is kept in the form the editor writes";
    EXPECT_FALSE(reading.set.title.empty());
    for (size_t k = 0; k < reading.set.levels.size(); ++k) {
        SCOPED_TRACE("level " + std::to_string(k + 1));
        const LevelRecord& cells = reading.set.levels[k].cells;
        EXPECT_FALSE(reading.set.levels[k].comments.empty()) << "each level says what it shows";
        EXPECT_EQ(cells[level_columns + 1], ' ') << "the ball is served at (10, 10)";
        // Row 18 holds the paddle's band, which each paddle redraw wipes.
        for (int column = 1; column < level_columns - 1; ++column)
            EXPECT_EQ(cells[static_cast<size_t>(18 * level_columns + column)], ' ') << "column " << column;
        // Tiles give way when struck; walls stand for good. Every brick must be in the ball's reach.
        std::vector<bool> reached(level_cells, false);
        std::queue<int> open;
        open.push(level_columns + 1);
        reached[static_cast<size_t>(level_columns + 1)] = true;
        while (!open.empty()) {
            const int at = open.front();
            open.pop();
            for (const auto& [dr, dc] :
                 {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                const int r = at / level_columns + dr;
                const int c = at % level_columns + dc;
                const int next = level_columns * r + c;
                if (r < 1 || r >= level_rows || c < 1 || c >= level_columns - 1 ||
                    reached[static_cast<size_t>(next)] || stands_for_good(cells[static_cast<size_t>(next)]))
                    continue;
                reached[static_cast<size_t>(next)] = true;
                open.push(next);
            }
        }
        for (int position = 0; position < level_cells; ++position) {
            if (cells[static_cast<size_t>(position)] == 'G') {
                EXPECT_TRUE(reached[static_cast<size_t>(position)]) << cell_name(position) << " is walled in";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pack, PackSet, ::testing::ValuesIn(pack_files()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                             return param_info.param.substr(0, param_info.param.find('.'));
                         });

class PackTest : public ::testing::Test {
  protected:
    void TearDown() override { use_builtin_level_set(); }
};

// Plays frames with the bot until the level ends or the limit; a lost ball is served again at
// once, so the run measures the level and not the bot's stamina. Returns how the play loop left.
PlayExit play_out_level()
{
    const uint64_t deadline = machine().now_units + ns_to_clock_units(level_limit_ms * 1'000'000);
    while (machine().now_units < deadline) {
        PlayExit exit = PlayExit::ball_lost;
        if (!run_frame(exit))
            continue;
        if (exit != PlayExit::ball_lost)
            return exit;
        game.balls_left = 2;
        run_step(Step::serve);
    }
    return PlayExit::quit;
}

struct PackLevel {
    std::string file;
    int level; // 1 first
};

std::vector<PackLevel> pack_levels()
{
    std::vector<PackLevel> levels;
    for (const std::string& file : pack_files()) {
        const size_t count = read_pack_set(file).levels.size();
        for (size_t k = 1; k <= count; ++k)
            levels.push_back(PackLevel{file, static_cast<int>(k)});
    }
    return levels;
}

class PackLevelTest : public PackTest, public ::testing::WithParamInterface<PackLevel> {};

TEST_P(PackLevelTest, BotsClearIt)
{
    ASSERT_TRUE(use_level_set(level_set_records(read_pack_set(GetParam().file))));
    int cleared = 0;
    for (const uint64_t seed : seeds) {
        start_machine_with_bot(seed);
        run_step(Step::game_start);
        game.level_ptr = static_cast<uint16_t>((GetParam().level - 1) * level_record_bytes);
        run_step(Step::level_start);
        run_step(Step::serve);
        const uint64_t started = machine().now_units;
        // A ball that circles for good where the bot's paddle changes nothing (walled in
        // above, or the paddle held at its bound) ends as a runaway wait.
        std::string outcome;
        try {
            const bool done = play_out_level() == PlayExit::level_complete;
            cleared += done;
            outcome = done ? "cleared" : "not cleared";
        } catch (const RunawayWait&) {
            outcome = "the ball circled for good";
        }
        std::printf("%s level %d, seed %llu: %s after %.1f virtual minutes\n", GetParam().file.c_str(),
                    GetParam().level, static_cast<unsigned long long>(seed), outcome.c_str(),
                    static_cast<double>(clock_units_to_ns(machine().now_units - started)) / 60e9);
    }
    // The bot holds its paddle against a bound now and then where a player would not; one
    // game in six may end so. The built-in level 12 traps the ball above its box in four.
    EXPECT_GE(cleared, 5) << "games that cleared the level within " << level_limit_ms / 60'000
                          << " virtual minutes";
}

INSTANTIATE_TEST_SUITE_P(Pack, PackLevelTest, ::testing::ValuesIn(pack_levels()),
                         [](const ::testing::TestParamInfo<PackLevel>& param_info) {
                             const std::string& file = param_info.param.file;
                             return file.substr(0, file.find('.')) + std::to_string(param_info.param.level);
                         });

TEST_F(PackTest, ABotPlaysASetThroughItsWrapBackToTheFirstLevel)
{
    const LevelSet set = read_pack_set("aufwaermen.txt");
    const std::vector<uint8_t> records = level_set_records(set);
    ASSERT_TRUE(use_level_set(records));
    start_machine_with_bot(7);
    // The game's own steps from the game start; only a lost ball is served again without GET READY.
    Step step = run_step(Step::game_start);
    std::vector<std::pair<int, int>> starts; // level_ptr and level_number at each level start
    const uint64_t deadline =
        machine().now_units + ns_to_clock_units((set.levels.size() + 1) * level_limit_ms * 1'000'000);
    while (step != Step::quit && machine().now_units < deadline) {
        if (step == Step::level_start) {
            starts.emplace_back(game.level_ptr, game.level_number);
            if (starts.size() == set.levels.size() + 1)
                break;
        }
        if (step == Step::play) {
            const PlayExit exit = play_out_level();
            ASSERT_EQ(exit, PlayExit::level_complete) << "level at " << game.level_ptr << " not cleared";
            step = step_after_play(exit);
            continue;
        }
        step = run_step(step);
    }
    ASSERT_EQ(starts, (std::vector<std::pair<int, int>>{{0, 0}, {400, 1}, {0, 2}}));
    run_step(Step::level_start);
    EXPECT_TRUE(std::equal(game.level_map.begin(), game.level_map.end(), records.begin()))
        << "after the last level, the set's first again";
}

} // namespace
