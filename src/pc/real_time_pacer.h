// Keeps the virtual machine clock level with real time, anchored so it never drifts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class RealTimePacer {
  public:
    using Clock = std::chrono::steady_clock;

    // Ahead by less than this, the game goes on; one sleep then covers many polls.
    static constexpr std::chrono::microseconds least_sleep{500};
    // Behind by more than this (a stall), the clock starts afresh from now.
    static constexpr std::chrono::milliseconds most_behind{250};

    RealTimePacer() = default;
    // A host whose sleeps end only at its next turn (the browser's page) sleeps less often.
    explicit RealTimePacer(Clock::duration shortest_sleep) : least_sleep_(shortest_sleep) {}

    // The clock runs free until the first input poll: the calibration before
    // it must not wait in real time.
    void start(uint64_t now_units, Clock::time_point real_now);
    bool started() const { return started_; }
    // Virtual time `now_units` has been reached at `real_now`. Returns the real
    // time to sleep until when the clock is far enough ahead; re-anchors when
    // the game has fallen so far behind that catching up would race.
    std::optional<Clock::time_point> deadline_for(uint64_t now_units, Clock::time_point real_now);
    // After a freeze (pause, minimised window) the clock goes on from here.
    void reanchor(uint64_t now_units, Clock::time_point real_now);
    // The virtual time that belongs to a real time (clamped at the anchor).
    uint64_t virtual_units_at(Clock::time_point real) const;
    // The real time that belongs to a virtual time (clamped at the anchor).
    Clock::time_point real_time_of(uint64_t units) const;
    Clock::time_point anchor_real() const { return anchor_real_; }
    uint64_t anchor_units() const { return anchor_units_; }
    // How many times the clock lost its anchor by falling behind.
    uint32_t behind_resets() const { return behind_resets_; }

  private:
    Clock::duration least_sleep_ = least_sleep;
    bool started_ = false;
    Clock::time_point anchor_real_{};
    uint64_t anchor_units_ = 0;
    uint32_t behind_resets_ = 0;
};
