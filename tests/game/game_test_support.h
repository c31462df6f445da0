// Shared helpers of the game-control tests: a scratch directory, a served level and a poll counter.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "fake_backend.h"
#include "game/debug_keys.h"
#include "game/game_sequence.h"
#include "game/play_loop.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "screen/palette.h"
#include "temp_folder.h"

inline std::ostream& operator<<(std::ostream& out, Step step)
{
    constexpr const char* names[] = {"top_of_sequence", "game_start",    "level_start", "serve", "play",
                                     "ball_lost",       "level_advance", "quit"};
    return out << names[static_cast<int>(step)];
}

inline std::ostream& operator<<(std::ostream& out, PlayExit exit)
{
    constexpr const char* names[] = {"ball_lost", "level_complete",      "demo_end",
                                     "quit",      "debug_level_advance", "debug_level_start"};
    return out << names[static_cast<int>(exit)];
}

inline std::ostream& operator<<(std::ostream& out, DebugOutcome outcome)
{
    constexpr const char* names[] = {"next_frame", "level_advance", "level_start"};
    return out << names[static_cast<int>(outcome)];
}

inline std::vector<uint8_t> read_whole_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts input polls and can act at a given poll, as a player or the window would.
class PollingBackend : public FakeBackend {
  public:
    void after_time_advance(uint64_t, bool is_poll) override
    {
        if (!is_poll)
            return;
        ++polls;
        if (at_poll && polls == act_at_poll)
            at_poll();
    }

    long polls = 0;
    long act_at_poll = 0;
    std::function<void()> at_poll;
};

// A fresh record and machine, in a directory of its own since the game writes its files there.
class GameTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        load_master_palette();
        ASSERT_TRUE(folder_.ok());
    }

    PollingBackend& install_polling_backend()
    {
        auto* backend = new PollingBackend;
        install_backend(backend);
        return *backend;
    }

    void push_keys(std::initializer_list<uint16_t> keys)
    {
        for (uint16_t key : keys)
            machine().push_key(key);
    }

    // A player's game on the first level, up to the first frame of the play loop.
    void serve_first_level()
    {
        ASSERT_EQ(run_step(Step::game_start), Step::level_start);
        ASSERT_EQ(run_step(Step::level_start), Step::serve);
        ASSERT_EQ(run_step(Step::serve), Step::play);
    }

    TempFolder folder_;
};
