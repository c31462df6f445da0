// The record of written frame-buffer rows: whatever the game draws, anywhere, notes the rows it changed.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fake_backend.h"
#include "game_test_support.h"
#include "main/startup.h"
#include "pc/pc_keyboard.h"
#include "pc/virtual_clock.h"
#include "screen/layers.h"

namespace {

constexpr int row_bytes = 320;
constexpr uint8_t right_shift_flag = 0x01;
constexpr uint8_t left_shift_flag = 0x02;

uint64_t units_of_ms(uint64_t ms)
{
    return ns_to_clock_units(ms * 1'000'000);
}

// A player's input at fixed virtual times, and after every advance a look at
// the frame buffer: a row that changed must have been noted as written.
class RowWatchingBackend : public FakeBackend {
  public:
    struct TimedKey {
        uint64_t at_ms;
        uint16_t key;
    };

    RowWatchingBackend(std::vector<TimedKey> keys, uint64_t steer_away_from_ms, uint64_t end_ms)
        : keys_(std::move(keys)), steer_away_from_ms_(steer_away_from_ms), end_ms_(end_ms)
    {
    }

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        look_at_the_frame(now_units);
        if (is_poll)
            give_input(now_units);
        // Past the end every wait is fed until the game quits; far past it, stop rather than hang.
        if (now_units > units_of_ms(end_ms_ + 60'000))
            throw std::runtime_error("the game did not come back to the sequence after the end of the input");
    }

    const std::vector<std::string>& unnoted_changes() const { return unnoted_; }
    uint64_t rows_changed() const { return rows_changed_; }

  private:
    void look_at_the_frame(uint64_t now_units)
    {
        Machine& m = machine();
        std::array<uint8_t, Machine::frame_rows> noted{};
        bool palette_noted = false;
        m.take_changes(noted, palette_noted);
        for (int row = 0; row < Machine::frame_rows; ++row) {
            const size_t at = static_cast<size_t>(row) * row_bytes;
            if (std::memcmp(m.frame_buffer.data() + at, seen_.data() + at, row_bytes) == 0)
                continue;
            ++rows_changed_;
            if (!noted[static_cast<size_t>(row)])
                note_unnoted(now_units, "row " + std::to_string(row));
        }
        if (m.palette != seen_palette_ && !palette_noted)
            note_unnoted(now_units, "the palette");
        seen_ = m.frame_buffer;
        seen_palette_ = m.palette;
    }

    void note_unnoted(uint64_t now_units, const std::string& what)
    {
        if (unnoted_.size() < 10)
            unnoted_.push_back(what + " changed unnoted at virtual " +
                               std::to_string(clock_units_to_ns(now_units) / 1'000'000) + " ms");
    }

    void give_input(uint64_t now_units)
    {
        Machine& m = machine();
        while (next_key_ < keys_.size() && now_units >= units_of_ms(keys_[next_key_].at_ms))
            m.push_key(keys_[next_key_++].key);
        // A player who steers away from the ball loses it soon: GET READY, then GAME OVER.
        if (now_units >= units_of_ms(steer_away_from_ms_)) {
            const bool ball_right_of_paddle = game.paddle_x + 20 < game.ball_x;
            m.shift_flags = ball_right_of_paddle ? left_shift_flag : right_shift_flag;
        }
        if (now_units < units_of_ms(end_ms_))
            return;
        // Enter ends the name entry, Esc a player's game, a letter every other wait.
        if (now_units >= next_closing_key_units_) {
            constexpr uint16_t closing_keys[] = {0x1C0D, 0x011B, 0x2D78};
            m.push_key(closing_keys[closing_key_++ % 3]);
            next_closing_key_units_ = now_units + units_of_ms(300);
        }
    }

    std::vector<TimedKey> keys_;
    uint64_t steer_away_from_ms_;
    uint64_t end_ms_;
    size_t next_key_ = 0;
    uint64_t next_closing_key_units_ = 0;
    unsigned closing_key_ = 0;
    Layer seen_{};
    std::array<uint8_t, 768> seen_palette_{};
    std::vector<std::string> unnoted_;
    uint64_t rows_changed_ = 0;
};

class FrameRowsTest : public GameTest {};

// Title, high scores, the demo, the legend page, a player's game with every debug
// key, message boxes, lost balls, game over and the name entry: every screen there is.
TEST_F(FrameRowsTest, EveryChangedRowIsNotedOnEveryScreen)
{
    const uint16_t x_key = us_keystroke_for_character('x');
    const uint16_t enter_key = keystroke_for_named_key("enter");
    std::vector<RowWatchingBackend::TimedKey> keys = {
        {18'000, x_key},  // ends the demo
        {19'000, x_key},  // title to the legend page
        {20'000, x_key},  // legend page to a player's game
        {21'000, 0x1117}, // Ctrl-W, then Alt 185: the debug unlock
        {21'100, keystroke_for_alt_code(0xB9)},
        {21'200, keystroke_for_alt_code('b')},     // an extra ball
        {21'300, keystroke_for_alt_code(0xC9)},    // points enough for the table
        {21'400, us_keystroke_for_character('s')}, // sound off and on: its label
        {21'500, us_keystroke_for_character('s')},
        {21'600, keystroke_for_alt_code(0xD2)}, // autopilot on
        {23'000, keystroke_for_alt_code(0xD3)}, // and off
        {23'100, keystroke_for_alt_code(0xDC)}, // the next level
        {25'000, keystroke_for_alt_code(0xDD)}, // and back
        {26'000, keystroke_for_alt_code(0xE6)}, // a screen dump, then the level again
    };
    // From here on balls are lost: the GAME OVER box waits for a key, the name
    // entry takes letters and Enter, and a new game begins.
    constexpr uint64_t steer_away_from_ms = 27'000;
    for (uint64_t ms = 30'000; ms < 100'000; ms += 1'500)
        keys.push_back({ms, ms % 3'000 == 0 ? x_key : enter_key});
    constexpr uint64_t end_ms = 100'000;

    auto* backend = new RowWatchingBackend(keys, steer_away_from_ms, end_ms);
    install_backend(backend);
    ASSERT_TRUE(start_up({.load_high_scores = false}));

    std::vector<Step> steps_seen;
    Step step = Step::top_of_sequence;
    while (machine().now_units < units_of_ms(end_ms) && backend->unnoted_changes().empty()) {
        step = run_step(step);
        steps_seen.push_back(step);
        if (step == Step::quit)
            step = Step::top_of_sequence;
    }

    for (const std::string& change : backend->unnoted_changes())
        ADD_FAILURE() << change;
    EXPECT_GT(backend->rows_changed(), 2'000u) << "the run showed too little to look at";
    for (const Step wanted : {Step::game_start, Step::ball_lost, Step::level_advance, Step::level_start}) {
        EXPECT_NE(std::find(steps_seen.begin(), steps_seen.end(), wanted), steps_seen.end())
            << "the run never reached " << wanted;
    }
}

} // namespace
