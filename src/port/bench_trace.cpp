// Timestamps of pacing, input and presenting for the benchmarks, written only when asked for.
#include "port/bench_trace.h"

#include <cinttypes>
#include <cstdlib>

namespace {

long long ns_of(BenchTrace::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Large enough that the game thread never waits on the disk while it is traced.
constexpr size_t trace_buffer_bytes = 1 << 20;
// Four and a half minutes of sleeps, a refresh each, before the list grows.
constexpr size_t sleeps_kept_at_first = 1 << 14;

} // namespace

void BenchTrace::open_from_environment()
{
    const char* path = std::getenv("KORVANTIS_BENCH_TRACE");
    if (!path || *path == '\0' || file_)
        return;
    file_ = std::fopen(path, "w");
    if (file_)
        std::setvbuf(file_, nullptr, _IOFBF, trace_buffer_bytes);
    sleeps_.reserve(sleeps_kept_at_first);
}

void BenchTrace::close()
{
    if (!file_)
        return;
    for (const Sleep& sleep : sleeps_)
        std::fprintf(file_, "sleep %lld %lld %" PRIu64 "\n", ns_of(sleep.deadline), ns_of(sleep.woke),
                     sleep.units);
    sleeps_.clear();
    std::fclose(file_);
    file_ = nullptr;
}

void BenchTrace::note_clock_start(Clock::time_point real, uint64_t units)
{
    if (file_)
        std::fprintf(file_, "start %lld %" PRIu64 "\n", ns_of(real), units);
}

void BenchTrace::note_sleep(Clock::time_point deadline, Clock::time_point woke, uint64_t units)
{
    // Written out at the end: a sleep a refresh is the one note that comes
    // often, and the game should pay no formatting for it.
    if (file_)
        sleeps_.push_back(Sleep{deadline, woke, units});
}

void BenchTrace::note_input(char kind, int32_t value)
{
    if (file_)
        std::fprintf(file_, "input %lld %c %d\n", ns_of(Clock::now()), kind, static_cast<int>(value));
}

void BenchTrace::note_first_present(Clock::time_point seen)
{
    if (file_)
        std::fprintf(file_, "present %lld\n", ns_of(seen));
}

void BenchTrace::note_tick(Clock::time_point real, uint64_t units, uint64_t presented_frames)
{
    if (file_)
        std::fprintf(file_, "tick %lld %" PRIu64 " %" PRIu64 "\n", ns_of(real), units, presented_frames);
}

void BenchTrace::note_behind_reset(Clock::time_point real, uint64_t units)
{
    if (file_)
        std::fprintf(file_, "behind %lld %" PRIu64 "\n", ns_of(real), units);
}

void BenchTrace::note_end(Clock::time_point real, uint64_t units, uint64_t presented_frames,
                          double refresh_hz)
{
    if (file_)
        std::fprintf(file_, "end %lld %" PRIu64 " %" PRIu64 " %.3f\n", ns_of(real), units, presented_frames,
                     refresh_hz);
}
