// Replay regression: recorded games played again headless, their final state compared byte for byte.
//
// Each tests/replays/NAME.script holds one `state final.json` command; the
// state it writes must equal tests/replays/NAME.state.json. After an intended
// change of the game, KORVANTIS_REGENERATE=1 rewrites the expected states;
// review their diff like code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "golden.h"
#include "program_run.h"

namespace {

using namespace reliability;

const fs::path replay_folder = KORVANTIS_REPLAY_FOLDER;
constexpr std::string_view final_state_command = " state final.json";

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
    TempFolder folder("replay", TempFolder::Use::apart);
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

// ---- The sound of a replay ----

struct Wav {
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;
};

// The fields of a PCM WAV that say what it holds, and its samples; nullopt when it is no WAV.
std::optional<Wav> decode_wav(const std::string& bytes)
{
    auto u16 = [&bytes](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                           << 8);
    };
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16);
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return std::nullopt;
    Wav wav;
    bool have_format = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size())
            return std::nullopt;
        if (id == "fmt " && size >= 16) {
            wav.format = u16(body);
            wav.channels = u16(body + 2);
            wav.sample_rate = u32(body + 4);
            wav.bits = u16(body + 14);
            have_format = true;
        } else if (id == "data") {
            for (size_t i = 0; i + 1 < size; i += 2)
                wav.samples.push_back(static_cast<int16_t>(u16(body + i)));
        }
        at = body + size + (size & 1);
    }
    if (!have_format)
        return std::nullopt;
    return wav;
}

// The replays whose sound is kept too, as NAME.wav: short ones, since a WAV holds 96 kB a second.
const std::vector<std::string> replays_with_sound = {"short_game"};

// The synth's filters are floating point; an optimiser may round a last bit differently.
constexpr int sample_tolerance = 2;

class ReplaySoundTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ReplaySoundTest, SpeakerSoundsAsRecorded)
{
    const std::string& name = GetParam();
    TempFolder folder("replay-sound", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    ProgramStart start{folder.path()};
    start.audio_name = "sound.wav";
    const ProgramOutcome outcome = run_program(start, read_text(replay_folder / (name + ".script")));
    ASSERT_TRUE(outcome.clean()) << outcome;
    const std::string written = read_text(folder / "sound.wav");

    const fs::path golden = replay_folder / (name + ".wav");
    if (regenerating()) {
        std::ofstream(golden, std::ios::binary) << written;
        GTEST_SKIP() << "rewrote " << golden;
    }
    const std::optional<Wav> got = decode_wav(written);
    const std::optional<Wav> want = decode_wav(read_text(golden));
    ASSERT_TRUE(got) << "the program wrote no WAV";
    ASSERT_TRUE(want) << golden << " is no WAV";
    EXPECT_EQ(got->format, want->format);
    EXPECT_EQ(got->channels, want->channels);
    EXPECT_EQ(got->sample_rate, want->sample_rate);
    EXPECT_EQ(got->bits, want->bits);
    ASSERT_EQ(got->samples.size(), want->samples.size()) << "the run sounds for another length of time";
    for (size_t i = 0; i < want->samples.size(); ++i) {
        if (std::abs(got->samples[i] - want->samples[i]) > sample_tolerance) {
            folder.keep();
            FAIL()
                << "sample " << i << " (" << static_cast<double>(i) / want->sample_rate << " s) is "
                << got->samples[i] << ", recorded " << want->samples[i]
                << "; the new sound is in the kept folder (regenerate with KORVANTIS_REGENERATE=1 if meant)";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Replays, ReplaySoundTest, ::testing::ValuesIn(replays_with_sound),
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
