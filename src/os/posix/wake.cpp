// Waking a sleeping thread: a futex word for the game's sleeps; an eventfd and an absolute timer beside the
// display's connection.
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include "os/os.h"

namespace os {

bool wait_on_word(std::atomic<uint32_t>& word, uint32_t expected, Clock::time_point deadline,
                  bool (*give_up)())
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    static_assert(Clock::is_steady); // CLOCK_MONOTONIC on Linux
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (ns <= 0)
        return false;
    const timespec until{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // FUTEX_WAIT_BITSET takes an absolute deadline, so that a preemption
    // between reading the clock and going to sleep costs nothing.
    if (syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                expected, &until, nullptr, FUTEX_BITSET_MATCH_ANY) == 0)
        return true;
    if (errno == ETIMEDOUT)
        return false;
    if (errno == EINTR && give_up && give_up())
        return false;
    // EAGAIN (the word moved just now) or another signal: look again.
    return true;
}

void wake_word_waiters(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr,
            nullptr, 0);
}

bool DisplayWaker::open()
{
    close();
    handle_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handle_ < 0)
        return false;
    // poll's own timeout gets a slack of a thousandth of the wait: an
    // absolute timer wakes as exactly as sleep_until.
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer_ < 0) {
        close();
        return false;
    }
    return true;
}

void DisplayWaker::close()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    if (timer_ >= 0)
        ::close(timer_);
    handle_ = -1;
    timer_ = -1;
}

void DisplayWaker::wake()
{
    if (handle_ < 0)
        return;
    const uint64_t one = 1;
    // A full counter already wakes the waiter: nothing is lost if this fails.
    [[maybe_unused]] const ssize_t written = write(static_cast<int>(handle_), &one, sizeof one);
}

bool DisplayWaker::wait(int display_connection, Clock::time_point deadline)
{
    static_assert(Clock::is_steady); // CLOCK_MONOTONIC on Linux
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    const bool only_look = deadline <= Clock::now();
    if (!only_look) {
        // Setting the timer also clears the expiry of an earlier wait, read or not.
        itimerspec at{};
        at.it_value =
            timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr);
    }
    pollfd watched[3] = {
        {static_cast<int>(handle_), POLLIN, 0}, {timer_, POLLIN, 0}, {display_connection, POLLIN, 0}};
    const nfds_t count = display_connection >= 0 ? 3 : 2;
    const timespec no_wait{};
    if (ppoll(watched, count, only_look ? &no_wait : nullptr, nullptr) <= 0)
        return false;
    // Only a wake is read off: the timer's expiry is cleared by the next
    // wait's setting, and a read here would come between the timer's ring and
    // the caller's look at the clock, a system call at every refresh.
    if ((watched[0].revents & POLLIN) != 0) {
        uint64_t count_read = 0;
        [[maybe_unused]] const ssize_t got = read(watched[0].fd, &count_read, sizeof count_read);
    }
    return count == 3 && watched[2].revents != 0;
}

} // namespace os
