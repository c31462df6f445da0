// Keeps the virtual machine clock level with real time, anchored so it never drifts.
#include "pc/real_time_pacer.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "pc/virtual_clock.h"

void sleep_until_real(RealTimePacer::Clock::time_point deadline, bool (*give_up)())
{
    // steady_clock is CLOCK_MONOTONIC on Linux.
    static_assert(RealTimePacer::Clock::is_steady);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (ns <= 0)
        return;
    const timespec until{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        if (give_up && give_up())
            return;
    }
}

void use_exact_timer_wakeups()
{
    // Per thread; a failure only leaves the default slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

void use_short_time_slices()
{
    // The kernel's own layout of sched_setattr's argument; glibc has no wrapper.
    struct SchedAttributes {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime; // for the normal policy: the slice asked for, in ns
        uint64_t deadline;
        uint64_t period;
    };
    constexpr uint64_t slice_ns = 100'000;
    SchedAttributes attributes{};
    attributes.size = sizeof attributes;
    attributes.policy = SCHED_OTHER;
    attributes.nice = getpriority(PRIO_PROCESS, 0);
    attributes.runtime = slice_ns;
    // A failure only leaves the default slice.
    syscall(SYS_sched_setattr, 0, &attributes, 0U);
}
