// A wake-up for a thread that sleeps until a deadline: another thread's notify ends the sleep at once.
#include "port/wake_signal.h"

#include "os/os.h"

void WakeSignal::notify()
{
    notifications_.fetch_add(1, std::memory_order_release);
    os::wake_word_waiters(notifications_);
}

bool WakeSignal::sleep_until(Clock::time_point deadline, bool (*give_up)())
{
    for (;;) {
        const uint32_t now_seen = notifications_.load(std::memory_order_acquire);
        if (now_seen != seen_) {
            seen_ = now_seen;
            return true;
        }
        if (Clock::now() >= deadline)
            return false;
        // Woken, or the count moved just before the wait: the count tells whether by a notify.
        if (!os::wait_on_word(notifications_, now_seen, deadline, give_up))
            return false;
    }
}
