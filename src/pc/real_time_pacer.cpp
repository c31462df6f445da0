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

void RealTimePacer::start(uint64_t now_units, Clock::time_point real_now)
{
    started_ = true;
    reanchor(now_units, real_now);
}

void RealTimePacer::reanchor(uint64_t now_units, Clock::time_point real_now)
{
    anchor_real_ = real_now;
    anchor_units_ = now_units;
}

std::optional<RealTimePacer::Clock::time_point> RealTimePacer::deadline_for(uint64_t now_units,
                                                                            Clock::time_point real_now)
{
    if (!started_)
        return std::nullopt;
    // Always measured from the anchor, so rounding never adds up.
    const Clock::time_point due =
        anchor_real_ + std::chrono::nanoseconds(clock_units_to_ns(now_units - anchor_units_));
    if (real_now - due > most_behind) {
        reanchor(now_units, real_now);
        ++behind_resets_;
        return std::nullopt;
    }
    if (due - real_now < least_sleep)
        return std::nullopt;
    return due;
}

uint64_t RealTimePacer::virtual_units_at(Clock::time_point real) const
{
    if (!started_ || real <= anchor_real_)
        return anchor_units_;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(real - anchor_real_).count();
    return anchor_units_ + ns_to_clock_units(static_cast<uint64_t>(ns));
}

RealTimePacer::Clock::time_point RealTimePacer::real_time_of(uint64_t units) const
{
    if (units <= anchor_units_)
        return anchor_real_;
    return anchor_real_ + std::chrono::nanoseconds(clock_units_to_ns(units - anchor_units_));
}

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
