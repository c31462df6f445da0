// The clock: one absolute sleep on the monotonic clock, and the local calendar time.
#include <cerrno>
#include <ctime>

#include "os/os.h"

namespace os {

void sleep_until(Clock::time_point deadline, bool (*give_up)())
{
    // steady_clock is CLOCK_MONOTONIC on Linux.
    static_assert(Clock::is_steady);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (ns <= 0)
        return;
    const timespec until{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (give_up && give_up())
            return;
    }
}

std::tm local_time(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

} // namespace os
