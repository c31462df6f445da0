// The real program headless: a whole attract cycle, title to the demo's end, timed from the process's start.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "benches.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;

constexpr int timed_runs = 31;
// Title, high scores and the demo until it ends after its third level: 110.2 virtual seconds.
constexpr int attract_cycle_ms = 110200;
// Long enough to look at the libraries of a running program.
constexpr int long_run_ms = 100 * attract_cycle_ms;

// Real seconds of one run, start to exit; a negative value when it failed.
double timed_run(const std::string& program, const ChildOptions& options)
{
    const BenchClock::time_point start = BenchClock::now();
    const Child child = spawn_child({program, "--headless", "--script", "cycle.txt"}, options);
    // A program that cannot be started is no run (and no pid to wait for).
    if (child.pid <= 0)
        return -1;
    const std::optional<ChildEnd> end = wait_for_child_exactly(child.pid, milliseconds(120000));
    const double real_s = std::chrono::duration<double>(BenchClock::now() - start).count();
    return end && end->exit_code == 0 ? real_s : -1;
}

struct Speeds {
    std::vector<double> times_real;
    std::string text() const
    {
        if (times_real.empty())
            return "not measured";
        return format("%.0fx real time", median(times_real));
    }
    std::string spread() const
    {
        if (times_real.empty())
            return "-";
        return format("%.0fx to %.0fx", *std::min_element(times_real.begin(), times_real.end()),
                      *std::max_element(times_real.begin(), times_real.end()));
    }
};

// The SDL libraries in a headless run's memory, looked at while it runs.
std::string sdl_loaded(const std::string& program, const ChildOptions& options)
{
    const Child child = spawn_child({program, "--headless", "--script", "long.txt"}, options);
    if (child.pid <= 0)
        return "not measured";
    std::this_thread::sleep_for(milliseconds(100));
    const bool running = cpu_seconds_of(child.pid) >= 0;
    const bool sdl = maps_name(child.pid, "libSDL2");
    const bool x11 = maps_name(child.pid, "libX11");
    wait_for_child(child.pid, milliseconds(60000));
    if (!running)
        return "not measured";
    if (!sdl && !x11)
        return "neither SDL nor Xlib";
    return sdl && x11 ? "SDL and Xlib" : sdl ? "SDL" : "Xlib";
}

// The program to measure against: the environment's, or the build before
// the headless work, which the bench-before target made once in the build tree.
std::string before_program(std::string& reason)
{
    if (const char* named = std::getenv("KORVANTIS_BENCH_BEFORE"); named && *named)
        return named;
    if (fs::exists(KORVANTIS_BEFORE_BINARY))
        return KORVANTIS_BEFORE_BINARY;
    std::ifstream why(KORVANTIS_BEFORE_REASON);
    std::getline(why, reason);
    if (reason.empty())
        reason = "the build before is not built (the bench-before target makes it)";
    return "";
}

} // namespace

void bench_headless_program(const fs::path& scratch, FigureTable& table)
{
    std::fprintf(stderr, "bench: headless runs...\n");
    const fs::path directory = scratch / "headless";
    fs::create_directories(directory);
    {
        std::ofstream(directory / "cycle.txt") << attract_cycle_ms << " quit\n";
        std::ofstream(directory / "long.txt") << long_run_ms << " quit\n";
    }
    ChildOptions options;
    options.directory = directory.string();
    // The program before the headless work, its runs taken turn about with
    // this one's, so that both meet the same moments of the machine:
    // KORVANTIS_BENCH_BEFORE=FILE names another program.
    std::string before_reason;
    const std::string before = before_program(before_reason);
    const char* named = std::getenv("KORVANTIS_BENCH_BEFORE");
    const std::string before_name =
        named && *named ? before : std::string("the build before (commit ") + KORVANTIS_BEFORE_COMMIT + ")";
    Speeds now, then;
    for (int i = 0; i < timed_runs; ++i) {
        if (const double s = timed_run(program_binary(), options); s > 0)
            now.times_real.push_back(attract_cycle_ms / 1000.0 / s);
        if (before.empty())
            continue;
        if (const double s = timed_run(before, options); s > 0)
            then.times_real.push_back(attract_cycle_ms / 1000.0 / s);
    }
    // Memory apart from the timed runs: watching it costs time.
    double max_rss_mib = 0;
    {
        const Child child = spawn_child({program_binary(), "--headless", "--script", "cycle.txt"}, options);
        if (const std::optional<ChildEnd> end = wait_for_child(child.pid, milliseconds(120000)))
            max_rss_mib = end->max_rss_mib;
    }
    if (now.times_real.empty()) {
        table.add("headless speed", "not measured", "the program failed");
        return;
    }
    table.add("headless, a whole attract cycle", now.text(),
              format("median of %zu runs of `%d quit` (%s), process start included", now.times_real.size(),
                     attract_cycle_ms, now.spread().c_str()));
    if (before.empty()) {
        table.add("headless against the build before", "not measured", before_reason);
    } else if (then.times_real.empty()) {
        table.add("headless against the build before", "not measured", before + " did not run to its end");
    } else {
        table.add("headless against the build before",
                  format("%.2fx faster", median(now.times_real) / median(then.times_real)),
                  format("%s against %s for %s; medians of %zu interleaved runs (it: %s); target >= 2.3x",
                         now.text().c_str(), then.text().c_str(), before_name.c_str(), then.times_real.size(),
                         then.spread().c_str()));
    }
    table.add("libraries of the window, headless", sdl_loaded(program_binary(), options),
              "in a headless run's memory; target: neither");
    table.add("peak memory, headless", format("%.1f MiB", max_rss_mib), "VmHWM of the program");
}
