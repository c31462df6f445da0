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

// Passes motion, keys, clicks and shift flags through an input door and checks what reaches the
// headless machine. Host motion is only gathered by motion() and is added to the machine's count
// when report_motion() is called at a time the mouse reports, while the other calls act with the
// time they are given. The test framework builds a new door for each test, so pending motion and
// held shift flags do not carry over.
class Door : public testing::Test {
  protected:
    void SetUp() override { use_headless_machine(); }
    InputDoor door;
    const HostTime seen{};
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
    // The count changes here and not in motion(). With 7.75 gathered, 7 is added and the fraction
    // stays behind in the door.
    door.report_motion(InputDoor::mouse_report_units);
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
    // The report is limited to 32 bits before it is added: INT32_MAX plus INT32_MIN gives -1.
    // Limiting only the sum would end at INT32_MIN instead.
    door.mouse_report(0, INT64_MIN);
    EXPECT_EQ(machine().mouse_motion, -1);
}

TEST_F(Door, MotionWaitsForTheMousesNextReport)
{
    door.motion(seen, 16.0);
    // One unit before the report is due nothing may move, and the 16 must still be pending.
    door.report_motion(InputDoor::mouse_report_units - 1);
    EXPECT_EQ(machine().mouse_motion, 0);
    EXPECT_TRUE(door.motion_pending());
    door.report_motion(InputDoor::mouse_report_units);
    EXPECT_EQ(machine().mouse_motion, 16);
    EXPECT_FALSE(door.motion_pending());
}

TEST_F(Door, KeyboardAndPadHoldTheSameShiftFlags)
{
    door.keyboard_shift(0, 0x01);
    door.pad_shift(0, 0x02);
    EXPECT_EQ(machine().shift_flags, 0x03);
    // A keyboard report of 0 clears only the keyboard's own 0x01. The pad's 0x02 is kept apart and
    // stays set.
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
    // The motion is recorded when it is reported, so its line follows the shift line.
    door.report_motion(at);
    // This adds the quit line, and must come before the file is read back.
    door.finish_recording(at);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    const std::string time = InputRecorder::format_time(at);
    EXPECT_EQ(text.str(), "# KORVANTIS input, recorded in the window; replay with --headless --script\n" +
                              time + " key 0x1C0D\n" + time + " click\n" + time + " shift left\n" + time +
                              " mouse -24\n" + time + " quit\n");
    // Recording does not use the input up: the machine still gets the key and the click.
    EXPECT_EQ(machine().keys.size(), 1u);
    EXPECT_EQ(machine().mouse_presses, 1u);
}

} // namespace
