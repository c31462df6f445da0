// Replay regression: recorded games played again headless, their final state compared byte for byte.
//
// Each tests/replays/NAME.script holds one `state final.json` command; the
// state it writes must equal tests/replays/NAME.state.json. After an intended
// change of the game, KORVANTIS_REGENERATE=1 rewrites the expected states;
// review their diff like code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using namespace reliability;

const fs::path replay_folder = KORVANTIS_REPLAY_FOLDER;
constexpr std::string_view final_state_command = " state final.json";

bool regenerating()
{
    const char* value = std::getenv("KORVANTIS_REGENERATE");
    return value && std::string(value) == "1";
}

std::vector<std::string> replay_names()
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(replay_folder, ignored)) {
        if (entry.path().extension() == ".script")
            names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Plays the replay in a fresh folder (no score file); returns the final state's text.
std::string play_replay(const std::string& name, ProgramOutcome& outcome)
{
    ScratchFolder folder("replay");
    if (!folder.ok())
        return {};
    outcome = run_program({folder.path()}, read_text(replay_folder / (name + ".script")));
    return read_text(folder / "final.json");
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ReplayTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ReplayTest, FinalStateMatchesTheRecordedOne)
{
    const std::string& name = GetParam();
    const std::string script = read_text(replay_folder / (name + ".script"));
    ASSERT_NE(script.find(final_state_command), std::string::npos)
        << name << ".script has no line that writes final.json";

    ProgramOutcome outcome;
    const std::string state = play_replay(name, outcome);
    ASSERT_TRUE(outcome.clean()) << outcome;
    ASSERT_FALSE(state.empty()) << "the replay ended before its final state";

    const fs::path expected_path = replay_folder / (name + ".state.json");
    if (regenerating()) {
        std::ofstream(expected_path, std::ios::binary) << state;
        GTEST_SKIP() << "rewrote " << expected_path;
    }
    ASSERT_TRUE(fs::exists(expected_path)) << "no expected state; make it with KORVANTIS_REGENERATE=1";
    const std::string expected = read_text(expected_path);
    if (state != expected) {
        // Name the fields that differ (the state holds one field a line).
        const std::vector<std::string> got = lines_of(state);
        const std::vector<std::string> want = lines_of(expected);
        int shown = 0;
        for (size_t i = 0; i < std::max(got.size(), want.size()) && shown < 8; ++i) {
            const std::string got_line = i < got.size() ? got[i] : "(nothing)";
            const std::string want_line = i < want.size() ? want[i] : "(nothing)";
            if (got_line != want_line) {
                ADD_FAILURE() << "expected " << want_line.substr(0, 160) << "\n     got "
                              << got_line.substr(0, 160);
                ++shown;
            }
        }
        FAIL() << "the final state of " << name << " differs from " << expected_path;
    }

    // The same input gives the same game: a second run ends in the very same state.
    ProgramOutcome again;
    EXPECT_EQ(play_replay(name, again), state) << "the replay is not deterministic";
}

INSTANTIATE_TEST_SUITE_P(Replays, ReplayTest, ::testing::ValuesIn(replay_names()),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                             return param_info.param;
                         });

TEST(ReplaySet, HoldsAKeyboardGameAMouseGameAndAHighScoreEntry)
{
    const std::vector<std::string> names = replay_names();
    for (const std::string wanted : {"keyboard_game", "mouse_game", "high_score_entry"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
}

} // namespace
