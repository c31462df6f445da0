// Input storm: random keys, clicks, mouse motion and shift keys through whole player's games, checked every
// frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "ball/paddle.h"
#include "core/game_state.h"
#include "fake_backend.h"
#include "game/debug_keys.h"
#include "game/game_sequence.h"
#include "game/play_loop.h"
#include "hosts/headless/headless_backend.h"
#include "level/level_set.h"
#include "main/startup.h"
#include "pc/machine.h"
#include "pc/pc_keyboard.h"
#include "pc/platform.h"
#include "program_run.h"
#include "screen/layers.h"
#include "temp_folder.h"

namespace {

constexpr uint8_t character_escape = 0x1B;

// The playfield's interior, where an ordinary ball's 4x4 box always stays.
constexpr int interior_left = 10;
constexpr int interior_right = 189;
constexpr int interior_top = 10;
constexpr int ball_size = 4;
// The lowest a ball can stand: one step of 2 below the loss line, which ends the frame.
constexpr int ball_lowest_y = 196;

uint64_t units_of_ms(uint64_t ms)
{
    return ns_to_clock_units(ms * 1'000'000);
}

// A player hammering everything: keystrokes of every kind, clicks, mouse motion and shift keys,
// at random moments on the virtual clock.
class StormBackend : public FakeBackend {
  public:
    StormBackend(uint64_t seed, bool debug_keys) : random_(seed), debug_keys_(debug_keys) {}

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        if (!is_poll)
            return;
        while (now_units >= next_event_units_) {
            deliver_one_event();
            next_event_units_ += units_of_ms(1 + pick(60));
        }
    }

    uint64_t events() const { return events_; }

  private:
    uint64_t pick(uint64_t count) { return random_() % count; }

    uint16_t pick_keystroke()
    {
        static constexpr std::array<std::string_view, 22> named_keys{
            "enter", "esc", "space", "backspace", "tab", "left", "right", "up", "down", "home", "end",
            "ins",   "del", "f1",    "f2",        "f3",  "f4",   "f5",    "f6", "f7",   "f8",   "f10"};
        static constexpr std::array<uint8_t, 15> debug_characters{
            0x17, 0xB9, 'b', 0xC8, 0xC9, 0xFA, 0xFB, 0xFC, 0xFF, 0xD2, 0xD3, 0xDC, 0xDD, 0xE6, 0x17};
        switch (pick(debug_keys_ ? 6 : 5)) {
        case 0:
        case 1:
            return us_keystroke_for_character(static_cast<uint8_t>(0x20 + pick(0x5F)));
        case 2:
            return keystroke_for_named_key(named_keys[pick(named_keys.size())]);
        case 3:
            return keystroke_for_alt_code(static_cast<uint32_t>(pick(256)));
        case 4:
            return static_cast<uint16_t>(pick(0x10000));
        default:
            return debug_characters[pick(debug_characters.size())];
        }
    }

    void deliver_one_event()
    {
        Machine& m = machine();
        ++events_;
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const uint16_t key = pick_keystroke();
            // Without the debug keys the unlock's first half never comes, so debug mode stays off.
            if (!debug_keys_ && (key & 0xFF) == debug_unlock_first)
                return;
            // Esc ends a player's game; let few through, so that games last.
            if ((key & 0xFF) == character_escape && pick(8) != 0)
                return;
            m.push_key(key);
            return;
        }
        case 4:
            ++m.mouse_presses;
            return;
        case 5:
        case 6:
        case 7: {
            // Mostly a hand's worth of mickeys, now and then a fling.
            const int32_t span = pick(8) == 0 ? 40000 : 400;
            m.mouse_motion += static_cast<int32_t>(pick(static_cast<uint64_t>(2 * span + 1))) - span;
            return;
        }
        default:
            m.shift_flags = static_cast<uint8_t>(pick(4));
            return;
        }
    }

    std::mt19937_64 random_;
    bool debug_keys_;
    uint64_t next_event_units_ = 0;
    uint64_t events_ = 0;
};

struct StormCase {
    std::string name;
    uint64_t seed;
    bool debug_keys; // the unlock and every debug key are among the random keys
};

std::ostream& operator<<(std::ostream& out, const StormCase& storm)
{
    return out << storm.name << " (seed " << storm.seed << ")";
}

// The counts a frame may change only in known ways.
struct FrameCounts {
    uint8_t balls_left;
    uint8_t level_number;
    uint16_t level_ptr;
};

struct StormCounts {
    uint64_t frames = 0;
    uint64_t games = 0;
    uint64_t levels_finished = 0;
    uint64_t balls_lost = 0;
    uint64_t quits = 0;
    int highest_level = 0;
};

long long storm_minutes()
{
    if (const char* text = std::getenv("KORVANTIS_STORM_MINUTES"))
        return std::max(1LL, std::atoll(text));
    return KORVANTIS_STORM_VIRTUAL_MINUTES;
}

uint64_t storm_seed(const StormCase& storm)
{
    if (const char* text = std::getenv("KORVANTIS_STORM_SEED"))
        return std::strtoull(text, nullptr, 0);
    return storm.seed;
}

// The codes of a two- or four-cell tile: where each part expects its partners.
struct TilePart {
    uint8_t code;
    int partner_dx; // the partner beside it
    uint8_t partner_beside;
    int partner_dy; // the partner above or below it (blocks only)
    uint8_t partner_vertical;
};

constexpr std::array<TilePart, 24> tile_parts{{
    {'G', 1, 'H', 0, 0},   {'H', -1, 'G', 0, 0},   {'O', 1, 'P', 0, 0},    {'P', -1, 'O', 0, 0},
    {'[', 1, '\\', 0, 0},  {'\\', -1, '[', 0, 0},  {']', 1, '^', 0, 0},    {'^', -1, ']', 0, 0},
    {'W', 1, 'X', 0, 0},   {'X', -1, 'W', 0, 0},   {'Y', 1, 'Z', 0, 0},    {'Z', -1, 'Y', 0, 0},
    {'_', 1, '`', 0, 0},   {'`', -1, '_', 0, 0},   {'a', 1, 'b', 0, 0},    {'b', -1, 'a', 0, 0},
    {'U', 1, 'V', 1, 'T'}, {'V', -1, 'U', 1, 'S'}, {'T', 1, 'S', -1, 'U'}, {'S', -1, 'T', -1, 'V'},
    {'f', 1, 'g', 1, 'h'}, {'g', -1, 'f', 1, 'i'}, {'h', 1, 'i', -1, 'f'}, {'i', -1, 'h', -1, 'g'},
}};

uint8_t cell_code(int row, int column)
{
    if (row < 0 || row >= level_rows || column < 0 || column >= level_columns)
        return 0;
    return game.level_map[static_cast<size_t>(level_columns * row + column)];
}

// Each code's part, found at once: index + 1 into tile_parts, 0 for single cells and walls.
constexpr std::array<uint8_t, 256> make_part_index()
{
    std::array<uint8_t, 256> index{};
    for (size_t i = 0; i < tile_parts.size(); ++i)
        index[tile_parts[i].code] = static_cast<uint8_t>(i + 1);
    return index;
}
constexpr std::array<uint8_t, 256> part_index = make_part_index();

// The first tile with a part missing, described; empty when every tile is whole.
std::string find_half_removed_tile()
{
    for (int row = 0; row < level_rows; ++row) {
        for (int column = 0; column < level_columns; ++column) {
            const uint8_t code = cell_code(row, column);
            if (part_index[code] == 0)
                continue;
            const TilePart& part = tile_parts[part_index[code] - 1];
            const bool beside_ok = cell_code(row, column + part.partner_dx) == part.partner_beside;
            const bool vertical_ok =
                part.partner_dy == 0 || cell_code(row + part.partner_dy, column) == part.partner_vertical;
            if (!beside_ok || !vertical_ok) {
                std::ostringstream text;
                text << "tile '" << static_cast<char>(code) << "' at row " << row << ", column " << column
                     << " has lost a part";
                return text.str();
            }
        }
    }
    return {};
}

class InputStormTest : public ::testing::TestWithParam<StormCase> {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        // Scores and screen dumps land in a scratch folder, never beside the test.
        ASSERT_TRUE(folder_.ok());
    }

    // The start-up as the program makes it, on the storm's machine.
    void start_up(StormBackend* backend)
    {
        install_backend(backend);
        ASSERT_TRUE(::start_up({.load_high_scores = false}));
    }

    // What must hold after every frame, whatever the input was; a failure names the frame.
    void check_frame(const FrameCounts& before, bool left, PlayExit exit)
    {
        std::string problems;
        auto require = [&problems](bool holds, const std::string& what) {
            if (!holds)
                problems += "\n  " + what;
        };
        const int x = game.ball_x;
        const int y = game.ball_y;
        const std::string ball = " (ball at " + std::to_string(x) + ", " + std::to_string(y) + ")";
        require(game.paddle_x >= paddle_min_x && game.paddle_x <= paddle_max_x,
                "paddle_x " + std::to_string(game.paddle_x) + " outside 12-148");
        // Inside the layers always; inside the walls unless debug keys sized the steps.
        require(x + ball_size <= screen_width && y + ball_size <= screen_height,
                "ball off the layers" + ball);
        if (!debug_ever_)
            require(x >= interior_left && x + ball_size - 1 <= interior_right && y >= interior_top &&
                        y <= ball_lowest_y,
                    "ball outside the walls" + ball);
        if (!(left && exit == PlayExit::ball_lost))
            require(y < 195, "a ball below the loss line is still in play" + ball);

        // Within a frame the level stays, and balls only come: an extra-ball tile, or the debug key too.
        require(game.level_number == before.level_number, "level_number changed within a frame");
        // The debug key that steps back a level changes the record, then restarts the level.
        if (!(left && exit == PlayExit::debug_level_start))
            require(game.level_ptr == before.level_ptr, "level_ptr changed within a frame");
        const int balls_gained = game.balls_left - before.balls_left;
        require(balls_gained >= 0 && balls_gained <= (game.debug_mode != 0 ? 2 : 1),
                "balls_left went from " + std::to_string(before.balls_left) + " to " +
                    std::to_string(game.balls_left));
        require(game.balls_left >= 1, "a ball in play with no balls left");
        const std::string broken = find_half_removed_tile();
        require(broken.empty(), broken);

        if (!problems.empty())
            ADD_FAILURE() << "frame " << counts_.frames << " at virtual "
                          << clock_units_to_ns(machine().now_units) / 1'000'000 << " ms, level "
                          << int{game.level_number} << ", debug " << int{game.debug_mode} << ":" << problems;
    }

    // What each step of the sequence does to the counts.
    void check_step(Step step, const GameState& before, Step next)
    {
        SCOPED_TRACE(::testing::Message()
                     << "after step " << static_cast<int>(step) << ", frame " << counts_.frames);
        switch (step) {
        case Step::game_start:
            ++counts_.games;
            debug_ever_ = false;
            EXPECT_EQ(game.balls_left, 2);
            EXPECT_EQ(game.level_number, 0);
            EXPECT_EQ(game.level_ptr, 0);
            EXPECT_EQ(game.score, 0u);
            EXPECT_EQ(game.debug_mode, 0);
            break;
        case Step::ball_lost:
            ++counts_.balls_lost;
            EXPECT_EQ(game.balls_left, before.balls_left - 1);
            EXPECT_EQ(game.level_number, before.level_number);
            EXPECT_EQ(next, game.balls_left == 0 ? Step::top_of_sequence : Step::serve);
            break;
        case Step::level_advance:
            ++counts_.levels_finished;
            EXPECT_EQ(game.level_number, static_cast<uint8_t>(before.level_number + 1));
            EXPECT_EQ(game.balls_left, before.balls_left);
            // Without the debug key that steps back, the record follows the counter round the set.
            if (!debug_ever_) {
                EXPECT_EQ(game.level_ptr, level_record_bytes * (game.level_number % builtin_level_count));
            }
            break;
        case Step::serve:
            EXPECT_EQ(game.paddle_x, 80);
            EXPECT_EQ(game.balls_left, before.balls_left);
            EXPECT_GE(game.balls_left, 1);
            break;
        default:
            break;
        }
        const std::string broken = find_half_removed_tile();
        EXPECT_TRUE(broken.empty()) << broken;
    }

    Step play_checked()
    {
        for (;;) {
            const FrameCounts before{game.balls_left, game.level_number, game.level_ptr};
            PlayExit exit = PlayExit::ball_lost;
            const bool left = run_frame(exit);
            ++counts_.frames;
            debug_ever_ = debug_ever_ || game.debug_mode != 0;
            check_frame(before, left, exit);
            if (HasFailure() || past_deadline())
                return Step::quit;
            if (!left)
                continue;
            if (exit == PlayExit::quit) {
                // Esc quits the program; here it starts a new game, and the storm goes on.
                ++counts_.quits;
                return Step::top_of_sequence;
            }
            return step_after_play(exit);
        }
    }

    bool past_deadline() const { return machine().now_units >= deadline_units_; }

    void run_storm(uint64_t minutes)
    {
        deadline_units_ = units_of_ms(minutes * 60'000);
        Step step = Step::top_of_sequence;
        while (!past_deadline() && !HasFailure()) {
            if (step == Step::play) {
                step = play_checked();
                counts_.highest_level = std::max<int>(counts_.highest_level, game.level_number);
                continue;
            }
            const GameState before = game;
            const Step next = run_step(step);
            check_step(step, before, next);
            step = next == Step::quit ? Step::top_of_sequence : next;
        }
    }

    TempFolder folder_;
    StormCounts counts_;
    bool debug_ever_ = false;
    uint64_t deadline_units_ = 0;
};

TEST_P(InputStormTest, EveryFrameKeepsPaddleBallCountsAndTilesSound)
{
    const StormCase& storm = GetParam();
    const uint64_t seed = storm_seed(storm);
    SCOPED_TRACE(::testing::Message()
                 << "seed " << seed << " (rerun with KORVANTIS_STORM_SEED=" << seed << ")");
    auto* backend = new StormBackend(seed, storm.debug_keys);
    start_up(backend);
    ASSERT_FALSE(HasFailure());

    const auto minutes = static_cast<uint64_t>(storm_minutes());
    run_storm(minutes);

    std::cout << storm << ": " << minutes << " virtual min, " << backend->events() << " input events, "
              << counts_.frames << " frames, " << counts_.games << " games, " << counts_.balls_lost
              << " balls lost, " << counts_.levels_finished << " levels finished (highest level "
              << counts_.highest_level << "), " << counts_.quits << " quits by Esc\n";
    EXPECT_GT(counts_.games, 1u) << "the storm should play through more than one game";
    EXPECT_GT(counts_.frames, 1000u);
}

INSTANTIATE_TEST_SUITE_P(Storms, InputStormTest,
                         ::testing::Values(StormCase{"player", 0x4B4F5256, false},
                                           StormCase{"player_again", 20240601, false},
                                           StormCase{"with_debug_keys", 0xDEB06, true}),
                         [](const ::testing::TestParamInfo<StormCase>& param_info) {
                             return param_info.param.name;
                         });

} // namespace
