// A wake-up for a thread that sleeps until a deadline: another thread's notify ends the sleep at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class WakeSignal {
  public:
    using Clock = std::chrono::steady_clock;

    // Ends the sleep in progress, or the next one if none is.
    void notify();
    // Sleeps until `deadline` as one absolute wait on the monotonic clock.
    // Returns true when a notify ended it early; a notify that came before
    // the call counts too, once. A signal ends it only when `give_up` says so.
    bool sleep_until(Clock::time_point deadline, bool (*give_up)());

  private:
    std::atomic<uint32_t> notifications_{0};
    uint32_t seen_ = 0; // the sleeper's own count
};
