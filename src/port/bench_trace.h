// Timestamps of pacing, input and presenting for the benchmarks, written only when asked for.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

// KORVANTIS_BENCH_TRACE=FILE turns it on. Times are steady-clock nanoseconds,
// so another process on the same machine can set them beside its own.
// Off, every call is one test of a null pointer.
class BenchTrace {
  public:
    using Clock = std::chrono::steady_clock;

    BenchTrace() = default;
    BenchTrace(const BenchTrace&) = delete;
    BenchTrace& operator=(const BenchTrace&) = delete;
    ~BenchTrace() { close(); }

    // Opens the file named by the environment, if any.
    void open_from_environment();
    void close();
    bool is_on() const { return file_ != nullptr; }

    // The clock starts keeping real time (first input poll).
    void note_clock_start(Clock::time_point real, uint64_t units);
    // A sleep until `deadline`, over at `woke`, for the virtual time `units`.
    void note_sleep(Clock::time_point deadline, Clock::time_point woke, uint64_t units);
    // A poll that handed input of `kind` (k, c, m or s) to the machine.
    void note_input(char kind, int32_t value);
    // The first picture is on the screen.
    void note_first_present(Clock::time_point seen);
    // Once a second: the clock and the pictures presented so far.
    void note_tick(Clock::time_point real, uint64_t units, uint64_t presented_frames);
    // The clock lost its anchor by falling too far behind.
    void note_behind_reset(Clock::time_point real, uint64_t units);
    void note_end(Clock::time_point real, uint64_t units, uint64_t presented_frames, double refresh_hz);

  private:
    struct Sleep {
        Clock::time_point deadline;
        Clock::time_point woke;
        uint64_t units = 0;
    };
    std::FILE* file_ = nullptr;
    std::vector<Sleep> sleeps_;
};
