// The door every host's input goes through: one clamp of the motion count, shift flags of keyboard and pad,
// the record.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hosts/headless/headless_backend.h"
#include "pc/input_door.h"
#include "pc/machine.h"

namespace {

using namespace std::chrono_literals;

class Door : public testing::Test {
  protected:
    void SetUp() override { use_headless_machine(); }
    InputDoor door;
    // Motion seen at a host time, and a time by which its report's span is over.
    const HostTime seen = HostTime{} + std::chrono::hours(1);
    const HostTime span_over = seen + InputDoor::mouse_report_span;
};

struct ClampCase {
    const char* name;
    int32_t count_before; // what the driver has not handed out yet
    double motion;        // the host's motion in one report
    int32_t count_after;
};

class MotionClamp : public Door, public testing::WithParamInterface<ClampCase> {};

TEST_P(MotionClamp, TheCountStopsAtItsEndsInsteadOfWrapping)
{
    machine().mouse_motion = GetParam().count_before;
    door.motion(seen, GetParam().motion);
    door.report_motion(0, span_over);
    EXPECT_EQ(machine().mouse_motion, GetParam().count_after);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Reports, MotionClamp, testing::Values(
    ClampCase{"SmallMotionAdds",            100,            -40.0,     60},
    ClampCase{"PastTheTopStopsThere",       INT32_MAX - 10,  400.0,    INT32_MAX},
    ClampCase{"PastTheBottomStopsThere",    INT32_MIN + 10, -400.0,    INT32_MIN},
    ClampCase{"AHugeReportStopsThere",      0,               1e12,     INT32_MAX},
    ClampCase{"FractionsWaitForMore",       0,               7.75,     7}),
    [](const testing::TestParamInfo<ClampCase>& row) { return std::string(row.param.name); });
// clang-format on

TEST_F(Door, AScriptsReportsMeetTheSameClamp)
{
    machine().mouse_motion = INT32_MAX - 5;
    door.mouse_report(0, 1000);
    EXPECT_EQ(machine().mouse_motion, INT32_MAX);
    door.mouse_report(0, INT64_MIN);
    EXPECT_EQ(machine().mouse_motion, -1);
}

// The game a refresh ahead of real time, polling once a frame: a mouse that
// moves every 2 ms, handed to the door as the host sees it.
class PacedDoor : public Door {
  protected:
    static constexpr uint64_t refresh_units = ns_to_clock_units(16'666'667);
    static constexpr uint64_t frame_units = 3750 * busy_wait_step_units + input_poll_units;

    void SetUp() override
    {
        Door::SetUp();
        pacer.start(0, seen);
        door.pace_reports_by(&pacer, refresh_units);
    }

    // Runs `frames` frames; real time stands `behind_units` behind the game.
    // Returns the virtual times at which reports reached the game.
    std::vector<uint64_t> play(InputDoor& paced, int frames, uint64_t behind_units,
                               std::chrono::milliseconds motion_for)
    {
        std::vector<uint64_t> reached;
        HostTime next_motion = seen;
        for (int frame = 1; frame <= frames; ++frame) {
            const uint64_t now = uint64_t(frame) * frame_units;
            const HostTime real = pacer.real_time_of(now > behind_units ? now - behind_units : 0);
            for (; next_motion <= real && next_motion < seen + motion_for; next_motion += 2ms)
                paced.motion(next_motion, 2.0);
            paced.report_motion(now, real);
            if (machine().mouse_motion != 0)
                reached.push_back(now);
            machine().mouse_motion = 0;
        }
        return reached;
    }

    RealTimePacer pacer;
};

TEST_F(PacedDoor, ReportsReachTheGameAsFarApartAsTheirSpans)
{
    // From right behind real time to a whole refresh ahead of it.
    for (const uint64_t behind : {uint64_t{0}, refresh_units / 2, refresh_units}) {
        SCOPED_TRACE(testing::Message() << "real time " << clock_units_to_ns(behind) / 1000 << " us behind");
        use_headless_machine();
        InputDoor paced;
        paced.pace_reports_by(&pacer, refresh_units);
        const std::vector<uint64_t> reached = play(paced, 300, behind, 1000ms);
        ASSERT_GE(reached.size(), 90u);
        for (size_t i = 1; i < reached.size(); ++i) {
            // Within one frame of the span's own 10 ms: the frame is the grain of the polls.
            const uint64_t gap = reached[i] - reached[i - 1];
            EXPECT_LE(gap, InputDoor::mouse_report_units + frame_units) << "report " << i;
            EXPECT_GE(gap + frame_units, InputDoor::mouse_report_units) << "report " << i;
        }
    }
}

TEST_F(PacedDoor, AReportWaitsUntilItsSpanIsOverInRealTime)
{
    door.motion(seen + 1ms, 16.0);
    // Due by the virtual clock, but the span is still going on in real time.
    const uint64_t due = *door.next_report_due();
    door.report_motion(due, seen + 9ms);
    EXPECT_EQ(machine().mouse_motion, 0);
    door.report_motion(due, seen + 10ms);
    EXPECT_EQ(machine().mouse_motion, 16);
}

TEST_F(PacedDoor, MotionSeenAfterItsSpanWasReportedGoesWithTheNext)
{
    door.motion(seen + 1ms, 8.0);
    door.report_motion(*door.next_report_due(), span_over);
    ASSERT_EQ(machine().mouse_motion, 8);
    machine().mouse_motion = 0;
    door.motion(seen + 5ms, 8.0); // late: its span is gone
    EXPECT_EQ(*door.next_report_span_end(), span_over + InputDoor::mouse_report_span);
    door.report_motion(*door.next_report_due(), span_over + InputDoor::mouse_report_span);
    EXPECT_EQ(machine().mouse_motion, 8);
}

TEST_F(Door, KeyboardAndPadHoldTheSameShiftFlags)
{
    door.keyboard_shift(0, 0x01);
    door.pad_shift(0, 0x02);
    EXPECT_EQ(machine().shift_flags, 0x03);
    door.keyboard(0, {KeyboardReport::Kind::shift_flags, 0});
    EXPECT_EQ(machine().shift_flags, 0x02);
    door.pad_shift(0, 0);
    EXPECT_EQ(machine().shift_flags, 0);
}

TEST_F(Door, RecordsWhatGoesInAtThePollThatTookIt)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("korvantis-door-" + std::to_string(::getpid()) + ".script");
    std::string error;
    ASSERT_TRUE(door.record_to(path.string(), error)) << error;
    const uint64_t at = InputDoor::mouse_report_units;
    door.keyboard(at, {KeyboardReport::Kind::keystroke, 0x1C0D});
    door.click(at);
    door.keyboard_shift(at, 0x02);
    door.keyboard_shift(at, 0x02); // no change, no line
    door.motion(seen, -24.0);
    door.report_motion(at, span_over);
    door.finish_recording(at);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    in.close(); // Windows removes no file that is open
    std::filesystem::remove(path);
    const std::string time = InputRecorder::format_time(at);
    EXPECT_EQ(text.str(), "# KORVANTIS input, as the player gave it; replay with --headless --script\n" +
                              time + " key 0x1C0D\n" + time + " click\n" + time + " shift left\n" + time +
                              " mouse -24\n" + time + " quit\n");
    EXPECT_EQ(machine().keys.size(), 1u);
    EXPECT_EQ(machine().mouse_presses, 1u);
}

} // namespace

namespace {

// The pointer of functions 3 and 5, as the editor reads it through the seam: x on the driver's
// 640-wide virtual screen, a press counted at each button's going down, with where it went down.
TEST_F(Door, ThePointerGivesItsPlaceButtonsAndPressesAsTheDriverDoes)
{
    platform_mouse_reset();
    platform_mouse_show_pointer(true);
    EXPECT_TRUE(machine().pointer_shown);
    door.pointer(100, 50, mouse_left_button);
    door.pointer(120, 60, mouse_left_button); // held: no second press
    door.pointer(120, 60, 0);
    door.pointer(130, 70, mouse_right_button);
    door.pointer(400, -3, mouse_right_button); // off the picture: at its edge
    MouseState state = platform_mouse_state();
    EXPECT_EQ(state.x, 2 * 319);
    EXPECT_EQ(state.y, 0);
    EXPECT_EQ(state.buttons, mouse_right_button);
    EXPECT_EQ(state.presses[0], 1);
    EXPECT_EQ(state.press_x[0], 200);
    EXPECT_EQ(state.press_y[0], 50);
    EXPECT_EQ(state.presses[1], 1);
    EXPECT_EQ(state.press_x[1], 260);
    EXPECT_EQ(state.press_y[1], 70);
    EXPECT_EQ(platform_mouse_state().presses[1], 0) << "read once, the presses are gone";
    // The game's own counts know nothing of the pointer.
    EXPECT_EQ(platform_mouse_left_presses(), 0);
    EXPECT_EQ(platform_mouse_motion_x(), 0);
    // The reset hides the pointer, as the driver's does.
    platform_mouse_reset();
    EXPECT_FALSE(machine().pointer_shown);
    // Without a mouse there is nothing to point with.
    machine().mouse_present = false;
    platform_mouse_show_pointer(true);
    EXPECT_FALSE(machine().pointer_shown);
    door.pointer(10, 10, mouse_left_button);
    EXPECT_EQ(platform_mouse_state().presses[0], 0);
    machine().mouse_present = true;
}

} // namespace
