// Frame pacing: the calibration arithmetic and the length of a frame delay.
#include <gtest/gtest.h>

#include "core/game_state.h"
#include "core/pacing.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "pc/platform.h"

namespace {

class PacingTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
    }
};

struct TicksCase {
    const char* name;
    uint32_t ticks;
    uint16_t count;
};

void PrintTo(const TicksCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.ticks << " ticks -> " << c.count << ")";
}

// The arithmetic is a pure function of the tick count, so these cases need neither the headless
// machine nor a reset game.
class CalibrationArithmeticTest : public ::testing::TestWithParam<TicksCase> {};

TEST_P(CalibrationArithmeticTest, StepsPerFrameDelay)
{
    EXPECT_EQ(frame_delay_count_for_ticks(GetParam().ticks), GetParam().count);
}

// The count is 45000 divided by the ticks and cut down: 45000 / 255 is 176.47, giving 176. Zero
// ticks are treated as one, which also avoids a division by zero.
constexpr TicksCase ticks_cases[] = {
    {"OneTick", 1, 45000},
    {"TwoTicks", 2, 22500},
    {"TwelveTicks", 12, 3750},
    {"MaximumTicks", 255, 176},
    // Ten delays faster than one tick: measured as the shortest span.
    {"FasterThanATick", 0, 45000},
};

INSTANTIATE_TEST_SUITE_P(Ticks, CalibrationArithmeticTest, ::testing::ValuesIn(ticks_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PacingTest, CalibrationOnTheVirtualClockMeasuresTwelveTicks)
{
    calibrate_frame_delay();
    EXPECT_EQ(game.frame_delay_count, 3750);
}

TEST_F(PacingTest, CalibrationDoesNotDependOnThePhaseOfTheTick)
{
    // A tick lasts about 54613 steps, so these start just after a tick, somewhere within one, and
    // just before the next.
    for (uint32_t phase_steps : {1u, 20000u, 54612u}) {
        SCOPED_TRACE(phase_steps);
        // Each round needs a fresh clock and a cleared count; otherwise the phases would add up
        // and a 3750 left from the round before could pass the check.
        reset_game_state();
        use_headless_machine();
        platform_busy_wait(phase_steps);
        calibrate_frame_delay();
        EXPECT_EQ(game.frame_delay_count, 3750);
    }
}

TEST_F(PacingTest, CalibrationPutsTheLowTickByteBack)
{
    platform_busy_wait(5 * 54613); // about five ticks in
    const uint8_t before = static_cast<uint8_t>(platform_bios_ticks() & 0xFF);
    calibrate_frame_delay();
    // The calibration itself lasts about twelve ticks, so the byte would have moved on if it
    // weren't put back.
    EXPECT_EQ(platform_bios_ticks() & 0xFF, before);
}

TEST_F(PacingTest, DemoFrameDelayIsAQuarter)
{
    game.frame_delay_count = 22500;
    game.demo_mode = 1;
    const uint64_t before = machine().now_units;
    frame_delay();
    // A quarter of 22500 is 5625 steps.
    EXPECT_EQ(machine().now_units - before, 5625 * busy_wait_step_units);
}

TEST_F(PacingTest, CalibratedFrameDelayLastsAboutThreePointSevenSevenMilliseconds)
{
    game.frame_delay_count = 3750;
    const uint64_t before = machine().now_units;
    frame_delay();
    const uint64_t ns = clock_units_to_ns(machine().now_units - before);
    // One step lasts about a microsecond, and the accepted range is only that wide, so a delay
    // even one step off fails.
    EXPECT_NEAR(static_cast<double>(ns) / 1e6, 3.7715, 0.0005);
}

TEST_F(PacingTest, AttractWaitLastsAboutEightSeconds)
{
    // No wait is run here: 44 × 3750 is 165000 polls, each at the fixed poll cost of about 48
    // microseconds.
    const uint64_t polls = 44ull * 3750ull;
    const double seconds = static_cast<double>(clock_units_to_ns(polls * input_poll_units)) / 1e9;
    EXPECT_NEAR(seconds, 8.0, 0.05);
}

} // namespace
