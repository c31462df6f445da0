// A mouse moved steadily through XTest in a real window: its reports reach the game at their own spacing, and
// the aim sees it move.
#include "real_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <time.h>

#include <iostream>
#include <memory>

#include "mouse_pace.h"

namespace {

using namespace real_window;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// A hand on the mouse: so many X motion events a second, each of `step`
// units, back and forth across the playfield.
struct Hand {
    const char* name;
    int events_per_second;
    int step;           // X units per event; two mickeys each
    double first_leg_s; // leftwards from the serve's x = 80
    double leg_s;       // then right and left in turn
    int legs;
    friend std::ostream& operator<<(std::ostream& out, const Hand& hand) { return out << hand.name; }
};

class MouseWindow : public RealWindow, public testing::WithParamInterface<Hand> {
  protected:
    std::vector<const char*> tools() const override { return {"xdotool"}; }

    void TearDown() override
    {
        // Before Xvfb goes: Xlib ends the process when its server is gone.
        x_.reset();
        RealWindow::TearDown();
    }

    void press(KeySym key)
    {
        const KeyCode code = XKeysymToKeycode(x_.get(), key);
        XTestFakeKeyEvent(x_.get(), code, True, CurrentTime);
        XSync(x_.get(), False);
        std::this_thread::sleep_for(30ms);
        XTestFakeKeyEvent(x_.get(), code, False, CurrentTime);
        XSync(x_.get(), False);
    }

    // Motion at a steady rate, each event at its own time on the clock, not after the last one's sleep.
    void move(int dx, double seconds, int events_per_second)
    {
        const long period_ns = 1'000'000'000L / events_per_second;
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (long i = 0; i < static_cast<long>(seconds * events_per_second); ++i) {
            XTestFakeRelativeMotionEvent(x_.get(), dx, 0, CurrentTime);
            XFlush(x_.get());
            next.tv_nsec += period_ns;
            while (next.tv_nsec >= 1'000'000'000L) {
                next.tv_nsec -= 1'000'000'000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    }

    std::unique_ptr<Display, DisplayCloser> x_;
};

TEST_P(MouseWindow, ReportsKeepTheirSpacingAndTheAimSeesTheMouseMove)
{
    const Hand hand = GetParam();
    start_game({"--record", "mouse.script"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    x_.reset(XOpenDisplay(display.c_str()));
    ASSERT_TRUE(x_) << "cannot open " << display;
    int event_base, error_base, major, minor;
    ASSERT_TRUE(XTestQueryExtension(x_.get(), &event_base, &error_base, &major, &minor));
    // The focus takes the mouse into the window.
    std::system(on_display("xdotool windowfocus --sync " + window + " 2>/dev/null").c_str());
    // Through the title and the legend page into a game.
    std::this_thread::sleep_for(1500ms);
    press(XK_x);
    std::this_thread::sleep_for(1000ms);
    press(XK_space);
    std::this_thread::sleep_for(1200ms);

    move(-hand.step, hand.first_leg_s, hand.events_per_second);
    for (int leg = 0; leg < hand.legs; ++leg)
        move(leg % 2 == 0 ? hand.step : -hand.step, hand.leg_s, hand.events_per_second);
    std::this_thread::sleep_for(200ms);
    press(XK_Escape);
    ASSERT_TRUE(wait_for_exit(game, 5000ms).has_value()) << "Esc did not end the game";
    game = -1;

    const mouse_pace::Figures figures = mouse_pace::measure(read_text(scratch / "mouse.script"), scratch);
    ASSERT_TRUE(figures.error.empty()) << figures.error;
    std::cout << hand.name << ": " << figures.reports << " reports in " << figures.seconds
              << " s of game time, " << figures.reports_per_second << " a second, p95 gap "
              << figures.p95_gap_ms << " ms; aim in " << figures.frames_aimed << " of "
              << figures.frames_off_the_bounds << " frames off the bounds (" << figures.aim_percent
              << " %)\n";
    ASSERT_GE(figures.frames_off_the_bounds, 300) << "too few frames of play to tell";
    EXPECT_GE(figures.reports_per_second, 90.0);
    EXPECT_LE(figures.p95_gap_ms, 12.0);
    EXPECT_GE(figures.aim_percent, 95.0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Hands, MouseWindow, testing::Values(
    // A 125 Hz mouse, 8 mickeys an event: every report moves the paddle.
    Hand{"At125Hz", 125, 4, 0.45, 0.8, 5},
    // A 500 Hz gaming mouse: 4 mickeys an event, two pixels a report.
    Hand{"At500Hz", 500, 2, 0.22, 0.45, 9}),
    [](const testing::TestParamInfo<Hand>& row) { return std::string(row.param.name); });
// clang-format on

} // namespace
