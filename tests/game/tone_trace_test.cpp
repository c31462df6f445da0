// The speaker frame by frame: recorded games and the demo replayed in-process, and every tile struck, against
// golden traces of the gate and the divisor.
//
// When the sound of the game changes on purpose: KORVANTIS_REGENERATE=1 ctest --test-dir build -R ToneTrace
// rewrites tests/game/golden/tones_*.txt; review the diff.
#include <cstdio>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fake_backend.h"
#include "game/state_json.h"
#include "game_run.h"
#include "game_test_support.h"
#include "golden.h"
#include "hosts/headless/headless_backend.h"
#include "hosts/headless/script.h"
#include "level/tile_effects.h"
#include "level/tiles.h"
#include "screen/layers.h"
#include "sound/speaker.h"

namespace {

const std::filesystem::path golden_folder = KORVANTIS_GAME_GOLDEN;
const std::filesystem::path replay_folder = KORVANTIS_REPLAY_FOLDER;

struct SpeakerSample {
    bool demo = false;
    bool gate_on = false;
    uint32_t divisor = 0;

    friend bool operator==(const SpeakerSample&, const SpeakerSample&) = default;
};

// Runs of frames that left the speaker alike, one line each.
class FrameTrace {
  public:
    void add(const SpeakerSample& sample)
    {
        if (frames_ > 0 && sample == run_sample_) {
            ++frames_;
            return;
        }
        flush();
        run_first_ += frames_;
        run_sample_ = sample;
        frames_ = 1;
    }

    std::string text()
    {
        flush();
        frames_ = 0;
        return out_.str();
    }

  private:
    void flush()
    {
        if (frames_ == 0)
            return;
        out_ << "frames " << std::setw(6) << run_first_ << "-" << std::left << std::setw(6)
             << run_first_ + frames_ - 1 << std::right << (run_sample_.demo ? " demo   " : " player ")
             << (run_sample_.gate_on ? "on  " : "off ") << std::setw(5) << run_sample_.divisor << "\n";
    }

    std::ostringstream out_;
    long run_first_ = 1;
    long frames_ = 0;
    SpeakerSample run_sample_;
};

// The headless script back end, with a look at the speaker at every busy wait. A frame of the play
// loop updates the tone, then waits once; the last wait before the frame counter moves on shows
// what that frame left the speaker doing.
class ToneTraceBackend : public FakeBackend {
  public:
    explicit ToneTraceBackend(std::unique_ptr<Backend> script_backend)
        : FakeBackend(std::move(script_backend))
    {
    }

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        FakeBackend::after_time_advance(now_units, is_poll);
        if (is_poll)
            return;
        if (!sampled_ || game.frame_count != sampled_frame_count_) {
            if (sampled_)
                trace_.add(sample_);
            sampled_ = true;
            sampled_frame_count_ = game.frame_count;
        }
        sample_ = SpeakerSample{game.demo_mode == 1, machine().speaker.gate_on, machine().speaker.divisor};
    }
    std::string trace()
    {
        if (sampled_)
            trace_.add(sample_);
        sampled_ = false;
        return trace_.text();
    }

  private:
    FrameTrace trace_;
    bool sampled_ = false;
    uint16_t sampled_frame_count_ = 0;
    SpeakerSample sample_;
};

// The program's own start-up, then the game sequence until the script has ended.
void run_game_until_the_script_ends()
{
    register_state_writer();
    run_game_until_quit({});
}

struct ReplayCase {
    const char* name;
    const char* script_file; // under tests/replays; null: `script` below
    const char* script;
};

void PrintTo(const ReplayCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReplayCase replay_cases[] = {
    {"KeyboardGame", "keyboard_game.script", nullptr},
    {"MouseGame", "mouse_game.script", nullptr},
    // Nobody at the keys: the title, the high scores and then the demo, whose tones step every 4th frame.
    {"DemoWithNobodyAtTheKeys", nullptr, "45000 quit\n"},
};

class ToneTraceTest : public GameTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ToneTraceTest, EveryFrameOfTheReplaySoundsAsRecorded)
{
    const ReplayCase& c = GetParam();
    const std::string text =
        c.script_file ? read_golden(replay_folder / c.script_file) : std::string(c.script);
    ASSERT_FALSE(text.empty()) << "no script " << c.script_file;
    ParsedScript script = parse_script(text);
    ASSERT_FALSE(script.error) << format_script_error(*script.error);

    auto* backend = new ToneTraceBackend(create_headless_script_backend(std::move(script.commands), ""));
    install_backend(backend);
    run_game_until_the_script_ends();
    const std::string trace =
        "# " + std::string(c.name) +
        ": after each frame of the play loop, who plays, the speaker gate, the divisor\n" + backend->trace();

    const std::filesystem::path golden = golden_folder / ("tones_" + std::string(c.name) + ".txt");
    if (regenerating()) {
        write_golden(golden, trace);
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_TRUE(matches_golden_text(golden, trace));
}

INSTANTIATE_TEST_SUITE_P(Replays, ToneTraceTest, ::testing::ValuesIn(replay_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
