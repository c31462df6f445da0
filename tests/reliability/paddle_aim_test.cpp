// Aiming with the mouse: a replayed mouse-steered game, and how often the paddle line saw the mouse moving.
//
// The game is tests/replays/mouse_bot_game.script, a bot's hand on a mouse
// that reports every 10 ms, as the window hands a PS/2 mouse's reports on.
// Every paddle hit made while the mouse was moving the paddle should be
// aimed: the paddle line should read a direction, not "not moving".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "ball/paddle.h"
#include "core/game_state.h"
#include "core/playfield.h"
#include "fake_backend.h"
#include "game/game_sequence.h"
#include "game_run.h"
#include "hosts/headless/headless_backend.h"
#include "hosts/headless/script.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "screen/layers.h"

namespace {

constexpr int mickeys_per_pixel = 8;

struct AimCounts {
    int paddle_hits = 0;
    int hits_while_the_mouse_moved = 0;
    int aimed = 0; // of those, hits where the paddle line read a direction
};

// The script's back end, watched at every poll: after the frame's ball step
// and before the frame's steering, the direction the paddle line read is
// still in the record.
class AimWatcher : public FakeBackend {
  public:
    explicit AimWatcher(std::unique_ptr<Backend> script) : FakeBackend(std::move(script)) {}

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        FakeBackend::after_time_advance(now_units, is_poll);
        if (is_poll)
            watch_poll();
    }

    AimCounts counts;

  private:
    void watch_poll()
    {
        ++poll_;
        // The last poll's report moved the paddle (a paddle held at its bound is not moving).
        if (seen_ && report_poll_ == poll_ - 1 && game.paddle_x != last_.paddle_x)
            last_moving_report_ = report_poll_;
        // A step blocked by the paddle: the ball stays on the paddle line and turns upwards.
        if (seen_ && game.ball_y == paddle_line_y && last_.ball_y == paddle_line_y && last_.ball_dy > 0 &&
            game.ball_dy < 0 && game.ball_x == last_.ball_x) {
            ++counts.paddle_hits;
            // Moving: a report that moved the paddle came within one report period before.
            if (last_moving_report_ != 0 && poll_ - last_moving_report_ <= mouse_report_frames) {
                ++counts.hits_while_the_mouse_moved;
                if (game.paddle_last_direction != 0)
                    ++counts.aimed;
            }
        }
        // This poll's report steers the paddle only after this frame's ball step.
        if (std::abs(machine().mouse_motion) >= mickeys_per_pixel)
            report_poll_ = poll_;
        last_ = game;
        seen_ = true;
    }

    uint64_t poll_ = 0;
    uint64_t report_poll_ = 0;
    uint64_t last_moving_report_ = 0;
    GameState last_{};
    bool seen_ = false;
};

std::string read_text(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PaddleAim, AMouseMovingSteadilyAimsNineHitsInTen)
{
    const ParsedScript script = parse_script(read_text(KORVANTIS_MOUSE_REPLAY));
    ASSERT_FALSE(script.error.has_value()) << format_script_error(*script.error);
    ASSERT_FALSE(script.commands.empty());
    std::unique_ptr<Backend> headless = create_headless_script_backend(script.commands, "");
    ASSERT_NE(headless, nullptr);
    auto owned_watcher = std::make_unique<AimWatcher>(std::move(headless));
    AimWatcher* watcher = owned_watcher.get();
    reset_game_state();
    install_backend(std::move(owned_watcher));
    run_game_until_quit({.load_high_scores = false});

    const AimCounts counts = watcher->counts;
    std::cout << "paddle hits " << counts.paddle_hits << ", while the mouse moved "
              << counts.hits_while_the_mouse_moved << ", aimed " << counts.aimed << " ("
              << (counts.hits_while_the_mouse_moved ? 100 * counts.aimed / counts.hits_while_the_mouse_moved
                                                    : 0)
              << " %)\n";
    ASSERT_GE(counts.hits_while_the_mouse_moved, 15) << "too few hits to tell";
    EXPECT_GE(counts.aimed * 10, counts.hits_while_the_mouse_moved * 9);
}

} // namespace
