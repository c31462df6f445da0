// The game thread's sleep: it lasts to its deadline, and a notify from another thread ends it at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "port/wake_signal.h"
#include "signalled_sleep.h"

namespace {

using Clock = WakeSignal::Clock;
using std::chrono::milliseconds;

TEST(WakeSignal, SleepsToTheDeadlineWithoutANotify)
{
    WakeSignal signal;
    const Clock::time_point deadline = Clock::now() + milliseconds(20);
    EXPECT_FALSE(signal.sleep_until(deadline, nullptr));
    EXPECT_GE(Clock::now(), deadline) << "never short";
}

TEST(WakeSignal, ANotifyFromAnotherThreadEndsTheSleepAtOnce)
{
    WakeSignal signal;
    const Clock::time_point start = Clock::now();
    std::thread notifier([&] {
        std::this_thread::sleep_for(milliseconds(30));
        signal.notify();
    });
    const bool woken = signal.sleep_until(start + std::chrono::seconds(10), nullptr);
    const auto slept = Clock::now() - start;
    notifier.join();
    EXPECT_TRUE(woken);
    EXPECT_GE(slept, milliseconds(30));
    EXPECT_LT(slept, milliseconds(5000)) << "the notify ended the ten-second sleep";
}

TEST(WakeSignal, ANotifyBeforeTheSleepCountsOnce)
{
    WakeSignal signal;
    signal.notify();
    EXPECT_TRUE(signal.sleep_until(Clock::now() + std::chrono::seconds(10), nullptr));
    // That notify is used up: the next sleep lasts.
    const Clock::time_point deadline = Clock::now() + milliseconds(10);
    EXPECT_FALSE(signal.sleep_until(deadline, nullptr));
    EXPECT_GE(Clock::now(), deadline);
}

TEST(WakeSignal, ADeadlineInThePastReturnsAtOnce)
{
    WakeSignal signal;
    EXPECT_FALSE(signal.sleep_until(Clock::now() - milliseconds(1), nullptr));
}

// SIGINT and SIGTERM are installed without SA_RESTART, so a signal ends the
// futex wait; the sleep then ends only for a quit.
class SignalledSleep : public SignalledSleepTest {
  protected:
    WakeSignal signal;
};

TEST_F(SignalledSleep, ASignalWithoutAQuitSleepsOn)
{
    const Clock::time_point deadline = Clock::now() + milliseconds(120);
    std::thread interrupter = interrupt_after(milliseconds(20));
    EXPECT_FALSE(signal.sleep_until(deadline, &is_quit_pending));
    interrupter.join();
    EXPECT_GE(Clock::now(), deadline);
}

TEST_F(SignalledSleep, ASignalWithAQuitPendingEndsTheSleep)
{
    quit_pending = true;
    const Clock::time_point start = Clock::now();
    std::thread interrupter = interrupt_after(milliseconds(20));
    signal.sleep_until(start + std::chrono::seconds(5), &is_quit_pending);
    interrupter.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
}

} // namespace
