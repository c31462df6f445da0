// Sleeps and wake-ups on Windows: the waitable timer ends a sleep on time and
// never early, and a wake of a word ends its wait at once, but only that one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "os/os.h"

namespace {

using namespace std::chrono_literals;
using os::Clock;

TEST(WindowsSleep, EndsOnTimeAndNeverEarly)
{
    os::use_exact_timer_wakeups();
    std::vector<Clock::duration> overruns;
    for (const auto length : {1ms, 3ms, 7ms, 16ms}) {
        for (int round = 0; round < 5; ++round) {
            const auto deadline = Clock::now() + length;
            os::sleep_until(deadline, nullptr);
            const auto woke = Clock::now();
            EXPECT_GE(woke, deadline) << "woke before the deadline, sleeping " << length.count() << " ms";
            overruns.push_back(woke - deadline);
        }
    }
    // A frame is 16.7 ms; the classic 15.6 ms timer tick would miss it by a
    // frame, and would put the typical overrun near 8 ms. The median, so that
    // one sleep of a busy machine's that the scheduler held up does not count.
    const auto middle = overruns.begin() + static_cast<std::ptrdiff_t>(overruns.size() / 2);
    std::nth_element(overruns.begin(), middle, overruns.end());
    const Clock::duration median = *middle;
    EXPECT_LT(median, 4ms) << "overslept by "
                           << std::chrono::duration_cast<std::chrono::microseconds>(median).count()
                           << " us in the median sleep";
}

TEST(WindowsSleep, ADeadlineInThePastReturnsAtOnce)
{
    const auto started = Clock::now();
    os::sleep_until(started - 1s, nullptr);
    // At once, not after a timer's wait; the first sleep of a thread makes its timer.
    EXPECT_LT(Clock::now() - started, 200ms);
}

TEST(WindowsWake, AWakeEndsTheWaitAtOnceAndOnlyThatOne)
{
    std::atomic<uint32_t> word{0};
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        word.fetch_add(1);
        os::wake_word_waiters(word);
    });
    const auto started = Clock::now();
    EXPECT_TRUE(os::wait_on_word(word, 0, started + 5s, nullptr));
    const auto took = Clock::now() - started;
    waker.join();
    EXPECT_GE(took, 40ms);
    EXPECT_LT(took, 1s);

    // A wake with no one waiting leaves nothing behind for the next wait.
    os::wake_word_waiters(word);
    const auto again = Clock::now();
    EXPECT_FALSE(os::wait_on_word(word, word.load(), again + 30ms, nullptr));
    EXPECT_GE(Clock::now() - again, 30ms);
}

TEST(WindowsWake, AWordThatMovedAlreadyEndsTheWaitAtOnce)
{
    std::atomic<uint32_t> word{7};
    const auto started = Clock::now();
    EXPECT_TRUE(os::wait_on_word(word, 6, started + 5s, nullptr));
    EXPECT_LT(Clock::now() - started, 100ms);
}

// The thread's timer outlives a wait that a wake ended first, so that a wait
// again for the same deadline needs no new one: neither that wait nor a later
// one for another deadline, a sleep's or the window's, may end early on it,
// and one for the same deadline must still end.
TEST(WindowsWake, ATimerThatAWakeBeatEndsNoLaterWaitEarly)
{
    struct Then {
        const char* what;
        Clock::duration after; // the later wait's deadline, from the beaten one
        bool sleep;            // a sleep rather than the window's wait
    };
    const Then rows[] = {
        {"the window again, same deadline", 0ms, false},
        {"the window, a later deadline", 40ms, false},
        {"a sleep, same deadline", 0ms, true},
        {"a sleep, a later deadline", 40ms, true},
        {"the window, an earlier deadline", -20ms, false},
    };
    for (const Then& row : rows) {
        SCOPED_TRACE(row.what);
        os::DisplayWaker waker;
        ASSERT_TRUE(waker.open());
        const auto beaten = Clock::now() + 60ms;
        waker.wake();
        EXPECT_FALSE(waker.wait(-1, beaten));
        EXPECT_LT(Clock::now(), beaten) << "the wake did not end the wait";
        // Past the beaten deadline's ring when the later deadline lies beyond it.
        const auto deadline = beaten + row.after;
        if (row.after > 0ms)
            std::this_thread::sleep_until(beaten + 10ms);
        if (row.sleep)
            os::sleep_until(deadline, nullptr);
        else
            EXPECT_FALSE(waker.wait(-1, deadline));
        const auto woke = Clock::now();
        EXPECT_GE(woke, deadline) << "ended early";
        EXPECT_LT(woke, deadline + 1s) << "the timer never rang";
    }
}

} // namespace
