// Input reader: mouse, keyboard and shift keys turned into key, direction and step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/game_state.h"
#include "core/input.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"

namespace {

class InputTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
    }
};

struct MotionCase {
    const char* name;
    // Wider than 16 bits so that a case can go beyond the range at which the reader saturates.
    int32_t mickeys;
    uint8_t shift_flags;
    uint8_t direction;
    uint16_t step;
};

void PrintTo(const MotionCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.mickeys << " mickeys, shift " << int{c.shift_flags} << " -> direction "
         << int{c.direction} << ", step " << c.step << ")";
}

class MotionTest : public InputTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(MotionTest, TurnsMotionOrShiftKeysIntoSteering)
{
    const MotionCase& c = GetParam();
    machine().mouse_motion = c.mickeys;
    machine().shift_flags = c.shift_flags;
    const InputResult input = read_input();
    EXPECT_EQ(input.direction, c.direction);
    EXPECT_EQ(input.step, c.step);
    // A key of 0 means that none was waiting; steering alone must not produce one.
    EXPECT_EQ(input.key, 0);
}

// The step is the distance divided by 8 and cut down to a whole number: 20 gives 2, 7 gives 0, 8
// gives 1. Motion is first limited to 16 bits, so -100000 counts as -32768 and gives 4096, not
// 12500. In the shift flags only the two lowest bits count: 0x0E leaves 0x02, which is left.
constexpr MotionCase motion_cases[] = {
    {"LeftTwenty", -20, 0, steer_left, 2},
    {"RightTwenty", 20, 0, steer_right, 2},
    // Too little motion still counts as steering, but moves nothing.
    {"RightOne", 1, 0, steer_right, 0},
    {"LeftSeven", -7, 0, steer_left, 0},
    {"RightEight", 8, 0, steer_right, 1},
    {"MostNegative", -32768, 0, steer_left, 4096},
    {"SaturatesBeyondSixteenBits", -100000, 0, steer_left, 4096},
    // While the mouse moves the shift keys are not looked at.
    {"MotionBeatsShift", -16, 0x01, steer_left, 2},
    {"NoMotionNoShift", 0, 0, steer_none, 1},
    {"RightShift", 0, 0x01, steer_right, 1},
    {"LeftShift", 0, 0x02, steer_left, 1},
    {"BothShifts", 0, 0x03, steer_both, 1},
    {"OtherFlagBitsIgnored", 0, 0x0E, steer_left, 1},
};

INSTANTIATE_TEST_SUITE_P(Steering, MotionTest, ::testing::ValuesIn(motion_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(InputTest, ClickComesBeforeAWaitingKeystroke)
{
    machine().mouse_presses = 3; // several clicks between polls are one key
    machine().push_key(0x1E61);
    // The poll that returns the click leaves the keystroke in the queue for the next one. The
    // third poll shows that the two other presses weren't kept back.
    EXPECT_EQ(read_input().key, click_key);
    EXPECT_EQ(read_input().key, 0x1E61);
    EXPECT_EQ(read_input().key, 0);
}

TEST_F(InputTest, EnterAndClickShareTheCharacterButNotTheScanCode)
{
    machine().push_key(0x1C0D);
    const uint16_t enter = read_input().key;
    machine().mouse_presses = 1;
    const uint16_t click = read_input().key;
    // The character is the low byte, 0x0D for both. Code that looks only at the character treats a
    // click as Enter, while comparing the whole key still tells them apart.
    EXPECT_EQ(character_of(enter), character_of(click));
    EXPECT_NE(enter, click);
}

TEST_F(InputTest, TakesOneKeystrokePerPoll)
{
    machine().push_key(0x1E61);
    machine().push_key(0x3062);
    // Keys come out in the order they were pushed, one for each poll, so a fast typist loses
    // nothing.
    EXPECT_EQ(read_input().key, 0x1E61);
    EXPECT_EQ(read_input().key, 0x3062);
}

TEST_F(InputTest, MotionIsNotCarriedOverToTheNextPoll)
{
    machine().mouse_motion = 20;
    EXPECT_EQ(read_input().direction, steer_right);
    // Reading takes the motion away. If it stayed, a single push of the mouse would steer the
    // paddle in every later frame.
    EXPECT_EQ(read_input().direction, steer_none);
}

TEST_F(InputTest, WithoutAMouseTheShiftKeysSteer)
{
    // Presses and motion are set on purpose although no mouse is present: neither may reach the
    // result, and steering falls back to the left shift key with its fixed step of 1.
    machine().mouse_present = false;
    machine().mouse_presses = 1;
    machine().mouse_motion = 50;
    machine().shift_flags = 0x02;
    const InputResult input = read_input();
    EXPECT_EQ(input.key, 0);
    EXPECT_EQ(input.direction, steer_left);
    EXPECT_EQ(input.step, 1);
}

TEST_F(InputTest, EveryPollCostsTheSameVirtualTime)
{
    const uint64_t before = machine().now_units;
    read_input();
    read_input();
    // Waits that count polls rely on this fixed cost for their length in virtual time.
    EXPECT_EQ(machine().now_units - before, 2 * input_poll_units);
}

TEST_F(InputTest, WaitForPlayerIgnoresKeysWithoutACharacter)
{
    machine().push_key(0x4B00); // cursor left
    machine().push_key(0x3920); // space
    // This third key is a marker: it must still be queued afterwards, which shows that the wait
    // read no further than the space.
    machine().push_key(0x1E61);
    wait_for_player();
    // The cursor key was consumed and ignored; the space ended the wait.
    ASSERT_EQ(machine().keys.size(), 1u);
    EXPECT_EQ(machine().keys.front(), 0x1E61);
}

TEST_F(InputTest, WaitForPlayerEndsOnSteering)
{
    // Both shift keys together move no paddle, but their direction isn't zero, and that is enough
    // to end the wait.
    machine().shift_flags = 0x03;
    const uint64_t before = machine().now_units;
    wait_for_player();
    EXPECT_EQ(machine().now_units - before, input_poll_units) << "the first poll sees both shift keys";
}

TEST_F(InputTest, AWaitWithNoInputLeftFailsAndSaysWhichWaitItWas)
{
    machine().push_key(0x4B00); // a key without a character does not end the wait
    // With no input left the wait can't end by itself, so the headless machine throws once virtual
    // time passes its bound. The error text carries a backtrace, from which the name of the
    // waiting function is checked.
    try {
        wait_for_player();
        ADD_FAILURE() << "the wait ended without a key";
    } catch (const RunawayWait& runaway) {
        // Without a backtrace the name can't be checked. The skip returns from the test at once,
        // so the two checks after the catch block are not reached either.
        if (std::string(runaway.what()).find("no backtrace on this system") != std::string::npos)
            GTEST_SKIP() << "this system gives no backtrace to name the wait by (Windows)";
        EXPECT_THAT(runaway.what(), ::testing::HasSubstr("wait_for_player"));
        EXPECT_THAT(runaway.what(), ::testing::HasSubstr("600 virtual seconds"));
    }
    // The cursor key was taken from the queue although it didn't end the wait.
    EXPECT_TRUE(machine().keys.empty());
    EXPECT_GE(machine().now_units, test_runaway_wait_bound_units);
}

TEST_F(InputTest, DemoWaitIsAFixedPauseThatLeavesInputPending)
{
    game.demo_mode = 1;
    game.frame_delay_count = 3750;
    machine().push_key(0x1E61);
    const uint64_t before = machine().now_units;
    wait_for_player();
    // The quarter is taken first, in whole numbers: 3750 / 4 is 937, so the pause is 93700 steps.
    // Multiplying first would give 93750 and fail.
    EXPECT_EQ(machine().now_units - before, 100 * (3750 / 4) * busy_wait_step_units);
    // The keystroke must survive the pause, so that the demo can still be interrupted by it later.
    EXPECT_EQ(machine().keys.size(), 1u);
}

} // namespace
