// The window's waker: one wait on the display's connection and a wake-up from another thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "os/os.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A pipe stands in for the display's connection.
class DisplayWakerTest : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(display), 0);
        ASSERT_TRUE(waker.open());
    }
    void TearDown() override
    {
        close(display[0]);
        close(display[1]);
    }
    // How long a wait of at most `timeout_ms` took.
    milliseconds timed_wait(int timeout_ms)
    {
        const Clock::time_point start = Clock::now();
        waker.wait(display[0], start + milliseconds(timeout_ms));
        return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    }

    int display[2] = {-1, -1};
    os::DisplayWaker waker;
};

TEST_F(DisplayWakerTest, WaitsToTheDeadlineWhenNothingComesNeverShort)
{
    const Clock::time_point deadline = Clock::now() + milliseconds(60);
    waker.wait(display[0], deadline);
    EXPECT_GE(Clock::now(), deadline);
}

TEST_F(DisplayWakerTest, ADeadlineThatRangEndsNoLaterWaitEarly)
{
    // The first wait's timer rings and nothing reads it off; then the
    // display ends a wait while the timer is still set, and the third wait
    // is for a deadline of its own.
    waker.wait(display[0], Clock::now() + milliseconds(5));
    std::this_thread::sleep_for(milliseconds(10));
    EXPECT_GE(timed_wait(60), milliseconds(55)) << "the old ring ended the wait";
    ASSERT_EQ(write(display[1], "e", 1), 1);
    EXPECT_LT(timed_wait(5000), milliseconds(2000));
    char taken = 0;
    ASSERT_EQ(read(display[0], &taken, 1), 1);
    const Clock::time_point deadline = Clock::now() + milliseconds(60);
    waker.wait(display[0], deadline);
    EXPECT_GE(Clock::now(), deadline);
}

TEST_F(DisplayWakerTest, AWakeFromAnotherThreadEndsTheWaitAtOnce)
{
    std::thread waking([this] {
        std::this_thread::sleep_for(milliseconds(30));
        waker.wake();
    });
    const milliseconds took = timed_wait(5000);
    waking.join();
    EXPECT_LT(took, milliseconds(2000));
}

TEST_F(DisplayWakerTest, AWakeBeforeTheWaitCountsOnceAndIsTakenByIt)
{
    waker.wake();
    waker.wake();
    EXPECT_LT(timed_wait(5000), milliseconds(2000));
    EXPECT_GE(timed_wait(60), milliseconds(55)) << "the wakes were taken by the first wait";
}

TEST_F(DisplayWakerTest, InputOnTheDisplayEndsTheWait)
{
    ASSERT_EQ(write(display[1], "e", 1), 1);
    EXPECT_LT(timed_wait(5000), milliseconds(2000));
}

} // namespace
