// Keeps the virtual machine clock level with real time, anchored so it never drifts.
#include "platform/sdl/real_time_pacer.h"

#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

#include "platform/virtual_clock.h"

// Turns virtual clock readings into real wake-up times through one anchor, a pair of a unit count
// and a real time that stand for the same moment. start sets the pair and allows deadlines.
// deadline_for derives a due time from it, or moves it when the machine has fallen too far behind,
// and virtual_units_at converts the other way.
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
    // Past most_behind the lost time is written off, so the game does not race to catch up; the
    // counter lets the caller notice.
    if (real_now - due > most_behind) {
        reanchor(now_units, real_now);
        ++behind_resets_;
        return std::nullopt;
    }
    // A skipped short wait is not lost, since the next deadline is measured from the same anchor.
    if (due - real_now < least_sleep)
        return std::nullopt;
    return due;
}

uint64_t RealTimePacer::virtual_units_at(Clock::time_point real) const
{
    // An earlier real time would give a negative difference, which the unsigned cast below would
    // turn into a huge one.
    if (!started_ || real <= anchor_real_)
        return anchor_units_;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(real - anchor_real_).count();
    return anchor_units_ + ns_to_clock_units(static_cast<uint64_t>(ns));
}

void sleep_until_real(RealTimePacer::Clock::time_point deadline, bool (*give_up)())
{
    // steady_clock is CLOCK_MONOTONIC on Linux.
    static_assert(RealTimePacer::Clock::is_steady);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    if (ns <= 0)
        return;
    const timespec until{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    // The deadline is absolute, so a signal can interrupt the wait and the same call resumes it
    // without making it longer.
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
