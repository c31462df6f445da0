// A wake-up for a thread that sleeps until a deadline: another thread's notify ends the sleep at once.
#include "port/wake_signal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace {

// A futex wait with an absolute deadline on CLOCK_MONOTONIC, so that a
// preemption between reading the clock and going to sleep costs nothing.
long futex_wait_until(std::atomic<uint32_t>& word, uint32_t expected, const timespec& until)
{
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                   expected, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futex_wake_all(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr,
            nullptr, 0);
}

} // namespace

void WakeSignal::notify()
{
    notifications_.fetch_add(1, std::memory_order_release);
    futex_wake_all(notifications_);
}

bool WakeSignal::sleep_until(Clock::time_point deadline, bool (*give_up)())
{
    static_assert(Clock::is_steady); // CLOCK_MONOTONIC on Linux
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    const timespec until{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    for (;;) {
        const uint32_t now_seen = notifications_.load(std::memory_order_acquire);
        if (now_seen != seen_) {
            seen_ = now_seen;
            return true;
        }
        if (ns <= 0 || Clock::now() >= deadline)
            return false;
        if (futex_wait_until(notifications_, now_seen, until) == 0)
            continue; // woken: the count tells whether by a notify
        if (errno == ETIMEDOUT)
            return false;
        if (errno == EINTR && give_up && give_up())
            return false;
        // EAGAIN (a notify just came) or another signal: look again.
    }
}
