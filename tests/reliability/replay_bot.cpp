// Replay bot: plays a long game in-process with the shift keys or the mouse, following the ball, and prints
// it as a script.
//
//   korvantis_replay_bot MINUTES > tests/replays/bot_game.script
//   korvantis_replay_bot MINUTES mouse > tests/replays/mouse_bot_game.script
//
// With the mouse it moves as a hand does and reports the motion every 10 ms,
// as the window hands a PS/2 mouse's reports to the game.
//
// It watches the record as a player watches the screen, and now and then looks
// away, so that balls are lost too. Every input it gives is printed with the
// virtual time of the poll that took it, so the headless runner replays the
// same game frame for frame.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ball_follower.h"
#include "core/game_state.h"
#include "fake_backend.h"
#include "game/game_sequence.h"
#include "main/startup.h"
#include "pc/input_door.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "screen/layers.h"

namespace {

std::string time_text(uint64_t units)
{
    // Rounded down to the microsecond: polls are far more than that apart, so the
    // command falls due at this very poll and not at the one before.
    const uint64_t us = clock_units_to_ns(units) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(us / 1000),
                  static_cast<unsigned long long>(us % 1000));
    return text;
}

constexpr uint64_t mouse_report_units = InputDoor::mouse_report_units;
constexpr int mickeys_per_pixel = 8;
constexpr int paddle_half_width = 20;

class BotBackend : public FakeBackend {
  public:
    BotBackend(uint64_t end_units, bool mouse) : end_units_(end_units), mouse_(mouse) {}

    void after_time_advance(uint64_t now, bool is_poll) override
    {
        if (!is_poll || finished_)
            return;
        if (now >= end_units_) {
            std::printf("%s state final.json\n", time_text(now).c_str());
            finished_ = true;
            machine().quit_requested = true;
            return;
        }
        ++polls_;
        // Through the title and the legend with a key each, then the sound off and on once.
        if (keys_given_ < 2 &&
            now >= ns_to_clock_units((1000 + 1000 * static_cast<uint64_t>(keys_given_)) * 1'000'000ull)) {
            machine().push_key(keys_given_ == 0 ? 0x2D78 : 0x3920); // "x", then space
            std::printf("%s key %s\n", time_text(now).c_str(), keys_given_ == 0 ? "x" : "space");
            ++keys_given_;
            return;
        }
        if (mouse_ && keys_given_ == 2)
            move_mouse(now);
        else
            set_shift(now, choose_shift());
    }

  private:
    uint8_t choose_shift() { return follower_.choose_shift(machine().shift_flags); }

    void move_mouse(uint64_t now)
    {
        if (now - last_report_ < mouse_report_units)
            return;
        last_report_ = now;
        // Looks away for a while every so often: about one report in 2500 starts a lapse.
        if (lapse_reports_ > 0) {
            --lapse_reports_;
            return;
        }
        random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
        if ((random_ >> 33) % 2500 == 0)
            lapse_reports_ = 70 + (random_ >> 40) % 200;
        if ((random_ >> 45) % 40 == 0)
            aim_ = -aim_;
        // A hand closes half the distance at each report, and lets a small miss be.
        const int distance = game.ball_x + 2 + aim_ - (game.paddle_x + paddle_half_width);
        if (distance > -3 && distance < 3)
            return;
        const int pixels = std::clamp(distance / 2, -12, 12);
        int mickeys = (pixels == 0 ? (distance < 0 ? -1 : 1) : pixels) * mickeys_per_pixel;
        // Inverted steering turns the mouse round, and the hand knows it.
        if (game.controls_inverted != 0)
            mickeys = -mickeys;
        machine().mouse_motion += mickeys;
        std::printf("%s mouse %d\n", time_text(now).c_str(), mickeys);
    }

    void set_shift(uint64_t now, uint8_t flags)
    {
        if (flags == machine().shift_flags)
            return;
        machine().shift_flags = flags;
        static constexpr const char* names[] = {"none", "right", "left", "both"};
        std::printf("%s shift %s\n", time_text(now).c_str(), names[flags & 3]);
    }

    uint64_t end_units_;
    bool mouse_;
    uint64_t last_report_ = 0;
    uint64_t random_ = 0x4D4F555345;
    uint64_t lapse_reports_ = 0;
    int aim_ = 6;
    uint64_t polls_ = 0;
    int keys_given_ = 0;
    BallFollower follower_{0x424F54};
    bool finished_ = false;
};

[[noreturn]] void finish()
{
    std::fflush(stdout);
    std::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 3.0;
    const bool mouse = argc > 2 && std::string(argv[2]) == "mouse";
    std::printf("# A long game played by the replay bot with the %s: it follows the ball, looks away\n"
                "# now and then, and loses balls; made by korvantis_replay_bot %g%s.\n",
                mouse ? "mouse" : "shift keys", minutes, mouse ? " mouse" : "");
    reset_game_state();
    install_backend(new BotBackend(ns_to_clock_units(static_cast<uint64_t>(minutes * 60e9)), mouse));
    platform_set_quit_handler(finish);
    start_up({.load_high_scores = false});
    run_game_sequence();
    finish();
}
