// The system's sleep: never short, and cut short by a signal only for a quit.
#include <gtest/gtest.h>

#include <thread>

#include "os/os.h"
#include "signalled_sleep.h"

namespace {

using Clock = os::Clock;
using std::chrono::milliseconds;

class RealSleep : public SignalledSleepTest {};

TEST_F(RealSleep, NeverWakesBeforeTheDeadline)
{
    // Zero gives a deadline already reached at the call. The others are not whole milliseconds, so
    // a sleep that rounded down would show: 3772 us cut to 3 ms would wake 772 us short.
    for (const auto wait : {std::chrono::microseconds(0), std::chrono::microseconds(50),
                            std::chrono::microseconds(900), std::chrono::microseconds(3772)}) {
        SCOPED_TRACE(testing::Message() << wait.count() << " us");
        const Clock::time_point deadline = Clock::now() + wait;
        os::sleep_until(deadline, nullptr);
        EXPECT_GE(Clock::now(), deadline);
    }
}

TEST_F(RealSleep, ReturnsAtOnceForADeadlineInThePast)
{
    const Clock::time_point before = Clock::now();
    os::sleep_until(before - milliseconds(50), nullptr);
    EXPECT_LT(Clock::now() - before, milliseconds(20));
}

TEST_F(RealSleep, ASignalWithoutAQuitSleepsOn)
{
    // The signal comes about 20 ms into a sleep of 120 ms, so a sleep that returned on it would
    // end some 100 ms short.
    const Clock::time_point deadline = Clock::now() + milliseconds(120);
    std::thread interrupter = interrupt_after(milliseconds(20));
    os::sleep_until(deadline, &is_quit_pending);
    interrupter.join();
    EXPECT_GE(Clock::now(), deadline);
}

TEST_F(RealSleep, ASignalWithAQuitPendingEndsTheSleep)
{
    // Set before the interrupting thread starts, so that the signal cannot come ahead of it. The 5
    // s deadline lies well past the 2 s bound, so sleeping it out fails.
    quit_pending = true;
    const Clock::time_point start = Clock::now();
    std::thread interrupter = interrupt_after(milliseconds(20));
    os::sleep_until(start + std::chrono::seconds(5), &is_quit_pending);
    interrupter.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

} // namespace
