// Replay bot: plays a long game in-process with the shift keys, following the ball, and prints it as a
// script.
//
//   korvantis_replay_bot MINUTES > tests/replays/bot_game.script
//
// It watches the record as a player watches the screen, and now and then looks
// away, so that balls are lost too. Every input it gives is printed with the
// virtual time of the poll that took it, so the headless runner replays the
// same game frame for frame.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/game_state.h"
#include "core/pacing.h"
#include "game/game_sequence.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "screen/layers.h"
#include "screen/palette.h"

namespace {

constexpr uint8_t mode_13h = 0x13;
constexpr uint8_t shift_right_held = 0x01;
constexpr uint8_t shift_left_held = 0x02;
constexpr int paddle_half_width = 20;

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

class BotBackend : public Backend {
  public:
    explicit BotBackend(uint64_t end_units) : end_units_(end_units) {}

    bool open_display() override { return true; }
    void close_display() override {}
    void speaker_changed(uint64_t, const SpeakerState&) override {}
    void shutdown() override {}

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
        set_shift(now, choose_shift());
    }

  private:
    uint8_t choose_shift()
    {
        // Looks away for a while every so often: about one poll in eight thousand starts a lapse.
        if (lapse_polls_ > 0) {
            --lapse_polls_;
            return machine().shift_flags;
        }
        random_ = random_ * 6364136223846793005ull + 1442695040888963407ull;
        if ((random_ >> 33) % 8000 == 0)
            lapse_polls_ = 200 + (random_ >> 40) % 600;
        // Aim a little off centre, changing side now and then, for different angles.
        const int aim = ((random_ >> 50) % 3 == 0) ? 6 : -6;
        const int paddle_centre = game.paddle_x + paddle_half_width;
        const int target = game.ball_x + 2 + aim;
        // A hand holds a key until the paddle is there, and lets a small miss be.
        const uint8_t held = machine().shift_flags;
        if (held == shift_right_held && paddle_centre < target)
            return held;
        if (held == shift_left_held && paddle_centre > target)
            return held;
        if (paddle_centre < target - 10)
            return shift_right_held;
        if (paddle_centre > target + 10)
            return shift_left_held;
        return 0;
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
    uint64_t polls_ = 0;
    int keys_given_ = 0;
    uint64_t lapse_polls_ = 0;
    uint64_t random_ = 0x424F54;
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
    std::printf(
        "# A long game played by the replay bot with the shift keys: it follows the ball, looks away\n"
        "# now and then, and loses balls; made by korvantis_replay_bot %g.\n",
        minutes);
    reset_game_state();
    install_backend(new BotBackend(ns_to_clock_units(static_cast<uint64_t>(minutes * 60e9))));
    platform_set_quit_handler(finish);
    game.saved_video_mode = platform_get_video_mode();
    platform_set_video_mode(mode_13h);
    platform_mouse_reset();
    clear_screen();
    calibrate_frame_delay();
    load_master_palette();
    run_game_sequence();
    finish();
}
