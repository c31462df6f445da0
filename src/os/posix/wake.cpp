// Waking a sleeping thread: a futex word for the game's sleeps; an eventfd and an absolute timer beside the
// display's connection, in one epoll set.
#include <linux/futex.h>
#include <sys/epoll.h>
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

namespace {

bool watch(int poller, int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return epoll_ctl(poller, EPOLL_CTL_ADD, fd, &event) == 0;
}

} // namespace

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
    // A wait's own timeout gets a slack of a thousandth of the wait: an
    // absolute timer wakes as exactly as sleep_until.
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    poller_ = epoll_create1(EPOLL_CLOEXEC);
    if (timer_ < 0 || poller_ < 0 || !watch(poller_, static_cast<int>(handle_)) || !watch(poller_, timer_)) {
        close();
        return false;
    }
    return true;
}

void DisplayWaker::close()
{
    for (const int fd : {static_cast<int>(handle_), timer_, poller_})
        if (fd >= 0)
            ::close(fd);
    handle_ = -1;
    timer_ = -1;
    poller_ = -1;
    watched_display_ = -1;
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
    if (display_connection != watched_display_) {
        // The connection a closed display had left the set by itself.
        if (watched_display_ >= 0)
            epoll_ctl(poller_, EPOLL_CTL_DEL, watched_display_, nullptr);
        watched_display_ =
            display_connection >= 0 && watch(poller_, display_connection) ? display_connection : -1;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    const bool only_look = deadline <= Clock::now();
    if (!only_look) {
        // Setting the timer also clears the expiry of an earlier wait, read or not.
        itimerspec at{};
        at.it_value =
            timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr);
    }
    epoll_event ready[3];
    const int count = epoll_wait(poller_, ready, 3, only_look ? 0 : -1);
    // Only a wake is read off: the timer's expiry is cleared by the next
    // wait's setting, and a read here would come between the timer's ring and
    // the caller's look at the clock, a system call at every refresh.
    bool display_ready = false;
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.fd == static_cast<int>(handle_)) {
            uint64_t count_read = 0;
            [[maybe_unused]] const ssize_t got = read(ready[i].data.fd, &count_read, sizeof count_read);
        } else if (ready[i].data.fd == watched_display_) {
            display_ready = true;
        }
    }
    return display_ready;
}

} // namespace os
