// The mouse under XTest motion in the window: reports a second of game time, the p95 gap between them, and
// the frames whose aim saw a direction, from the game's own record of a player's game.
#include <time.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "benches.h"
#include "mouse_pace.h"
#include "xtest_keys.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;

// A 125 Hz mouse, 4 mickeys an event, moved left and then right and left in turn, as a player steers.
constexpr int events_per_second = 125;
constexpr int mickeys_an_event = 4;
constexpr double first_leg_s = 0.45;
constexpr double leg_s = 0.8;
constexpr int legs = 5;

// Motion at a steady rate, each event at its own time on the clock, not after the last one's sleep.
void move(XTestKeys& xtest, int dx, double seconds)
{
    const long period_ns = 1'000'000'000L / events_per_second;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; i < static_cast<long>(seconds * events_per_second); ++i) {
        xtest.move_x(dx);
        next.tv_nsec += period_ns;
        while (next.tv_nsec >= 1'000'000'000L) {
            next.tv_nsec -= 1'000'000'000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}

} // namespace

void bench_mouse(const VirtualDisplay& display, const fs::path& scratch, FigureTable& table)
{
    std::fprintf(stderr, "bench: a player's game steered by a %d Hz mouse in the window...\n",
                 events_per_second);
    const fs::path directory = scratch / "mouse";
    fs::create_directories(directory);
    const auto not_measured = [&](const std::string& why) {
        for (const char* figure : {"mouse reports a second of game time", "  p95 gap between reports",
                                   "  frames off the bounds whose aim saw a direction"})
            table.add(figure, "not measured", why);
    };
    XTestKeys xtest(display.name());
    if (!xtest.is_open())
        return not_measured("no XTest here");
    ChildOptions options;
    options.directory = directory.string();
    options.extra_environment = {"DISPLAY=" + display.name()};
    const BenchClock::time_point started = BenchClock::now();
    const Child program = spawn_child({program_binary(), "--record", "mouse.script"}, options);
    XdoTool xdotool(display.name());
    // The focus takes the mouse into the window.
    if (program.pid <= 0 || !xdotool.focus_game_window()) {
        wait_for_child(program.pid, milliseconds(100));
        return not_measured("the window did not come");
    }
    // Through the title and the legend page into a game.
    std::this_thread::sleep_until(started + milliseconds(1500));
    xdotool.say("key --delay 0 x");
    std::this_thread::sleep_for(milliseconds(1000));
    xdotool.say("key --delay 0 space");
    std::this_thread::sleep_for(milliseconds(1200));
    move(xtest, -mickeys_an_event, first_leg_s);
    for (int leg = 0; leg < legs; ++leg)
        move(xtest, leg % 2 == 0 ? mickeys_an_event : -mickeys_an_event, leg_s);
    std::this_thread::sleep_for(milliseconds(200));
    xdotool.say("key --delay 0 Escape");
    const std::optional<ChildEnd> end = wait_for_child(program.pid, milliseconds(5000));
    if (!end || end->exit_code != 0)
        return not_measured("the game did not end at Esc");
    std::ifstream in(directory / "mouse.script");
    std::stringstream text;
    text << in.rdbuf();
    const mouse_pace::Figures figures = mouse_pace::measure(text.str(), directory);
    if (!figures.error.empty())
        return not_measured(figures.error);
    table.add(
        "mouse reports a second of game time", format("%.1f", figures.reports_per_second),
        format("target >= 90; %d reports over %.2f s of game time, from `--record`; %d Hz XTest motion, %d "
               "mickeys an event",
               figures.reports, figures.seconds, events_per_second, mickeys_an_event));
    table.add("  p95 gap between reports", format("%.2f ms", figures.p95_gap_ms), "target <= 12 ms");
    table.add("  frames off the bounds whose aim saw a direction", format("%.1f %%", figures.aim_percent),
              format("target >= 95 %%; %d of %d frames, the record replayed headless", figures.frames_aimed,
                     figures.frames_off_the_bounds));
}
