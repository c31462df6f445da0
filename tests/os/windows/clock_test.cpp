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

} // namespace
