// Real-time pacing: free start, sleeps only when ahead, no drift, re-anchoring after stalls.
#include <gtest/gtest.h>

#include "pc/real_time_pacer.h"
#include "pc/virtual_clock.h"

namespace {

using Clock = RealTimePacer::Clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr uint64_t frame_units = 3750 * busy_wait_step_units;

class Pacer : public testing::Test {
  protected:
    const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
    RealTimePacer pacer;
};

TEST_F(Pacer, RunsFreeUntilTheFirstPoll)
{
    // The calibration: 655,350 steps, over a second of virtual time, at once.
    EXPECT_FALSE(pacer.deadline_for(655350 * busy_wait_step_units, t0).has_value());
    EXPECT_FALSE(pacer.started());
}

TEST_F(Pacer, SleepsUntilTheVirtualTimeWhenAhead)
{
    pacer.start(1000, t0);
    const auto deadline = pacer.deadline_for(1000 + frame_units, t0);
    ASSERT_TRUE(deadline.has_value());
    EXPECT_EQ(*deadline - t0, nanoseconds(clock_units_to_ns(frame_units)));
}

TEST_F(Pacer, GoesOnWithoutSleepingWhenOnlySlightlyAhead)
{
    pacer.start(0, t0);
    EXPECT_FALSE(pacer.deadline_for(input_poll_units, t0).has_value());
    // Many polls add up until a sleep is worth it.
    const auto deadline = pacer.deadline_for(20 * input_poll_units, t0);
    ASSERT_TRUE(deadline.has_value());
    EXPECT_EQ(*deadline - t0, nanoseconds(clock_units_to_ns(20 * input_poll_units)));
}

TEST_F(Pacer, NeverDriftsOverAMinute)
{
    // Every frame is late by 300 microseconds of oversleep; the deadlines still
    // lie on the exact virtual times, so the minute ends on time.
    pacer.start(0, t0);
    uint64_t now = 0;
    Clock::time_point real = t0;
    Clock::time_point last_deadline = t0;
    const uint64_t minute_units = ns_to_clock_units(60'000'000'000ull);
    while (now < minute_units) {
        now += frame_units;
        if (const auto deadline = pacer.deadline_for(now, real)) {
            last_deadline = *deadline;
            real = *deadline + std::chrono::microseconds(300);
        }
    }
    const double virtual_s = static_cast<double>(clock_units_to_ns(now)) / 1e9;
    const double real_s = std::chrono::duration<double>(last_deadline - t0).count();
    EXPECT_NEAR(real_s, virtual_s, 1e-6);
    EXPECT_EQ(pacer.behind_resets(), 0u);
}

TEST_F(Pacer, CatchesUpSmallLagsWithoutSleeping)
{
    pacer.start(0, t0);
    // 100 ms behind: no sleep, and the anchor holds, so the time is made up.
    EXPECT_FALSE(pacer.deadline_for(frame_units, t0 + milliseconds(100)).has_value());
    EXPECT_EQ(pacer.anchor_real(), t0);
}

TEST_F(Pacer, ReanchorsAfterAStallInsteadOfRacing)
{
    pacer.start(0, t0);
    const Clock::time_point after_stall = t0 + milliseconds(400);
    EXPECT_FALSE(pacer.deadline_for(frame_units, after_stall).has_value());
    EXPECT_EQ(pacer.behind_resets(), 1u);
    EXPECT_EQ(pacer.anchor_real(), after_stall);
    EXPECT_EQ(pacer.anchor_units(), frame_units);
    // From there on the clock keeps time again.
    const auto deadline = pacer.deadline_for(2 * frame_units, after_stall);
    ASSERT_TRUE(deadline.has_value());
    EXPECT_EQ(*deadline - after_stall, nanoseconds(clock_units_to_ns(frame_units)));
}

TEST_F(Pacer, MapsRealTimeToVirtualTime)
{
    pacer.start(5000, t0);
    EXPECT_EQ(pacer.virtual_units_at(t0 - milliseconds(5)), 5000u);
    const uint64_t one_second = ns_to_clock_units(1'000'000'000ull);
    EXPECT_EQ(pacer.virtual_units_at(t0 + std::chrono::seconds(1)), 5000u + one_second);
}

} // namespace
