// Keeps the virtual machine clock level with real time, anchored so it never drifts.
// No call to the operating system, so that every host builds it, the browser included.
#include <chrono>
#include <cstdint>

#include "pc/real_time_pacer.h"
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
    if (due - real_now < least_sleep_)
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
