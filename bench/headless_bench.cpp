// The real program headless: a whole attract cycle, title to the demo's end, timed from the process's start.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "benches.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;

constexpr int timed_runs = 7;
// Title, high scores and the demo until it ends after its third level: 110.2 virtual seconds.
constexpr int attract_cycle_ms = 110200;

} // namespace

void bench_headless_program(const fs::path& scratch, FigureTable& table)
{
    std::fprintf(stderr, "bench: headless runs...\n");
    const fs::path directory = scratch / "headless";
    fs::create_directories(directory);
    {
        std::ofstream(directory / "script.txt") << attract_cycle_ms << " quit\n";
    }
    ChildOptions options;
    options.directory = directory.string();
    std::vector<double> speeds;
    double max_rss_mib = 0;
    for (int i = 0; i < timed_runs; ++i) {
        const BenchClock::time_point start = BenchClock::now();
        const Child child = spawn_child({program_binary(), "--headless", "--script", "script.txt"}, options);
        const std::optional<ChildEnd> end = wait_for_child(child.pid, milliseconds(120000));
        const double real_s = std::chrono::duration<double>(BenchClock::now() - start).count();
        if (!end || end->exit_code != 0)
            continue;
        speeds.push_back(attract_cycle_ms / 1000.0 / real_s);
        max_rss_mib = std::max(max_rss_mib, end->max_rss_mib);
    }
    if (speeds.empty()) {
        table.add("headless speed", "not measured", "the program failed");
        return;
    }
    table.add(
        "headless, a whole attract cycle", format("%.0fx real time", median(speeds)),
        format("target >= 4000x; median of %zu runs of `%d quit` (%.0fx to %.0fx), process start included",
               speeds.size(), attract_cycle_ms, *std::min_element(speeds.begin(), speeds.end()),
               *std::max_element(speeds.begin(), speeds.end())));
    table.add("peak memory, headless", format("%.1f MiB", max_rss_mib), "VmHWM of the program");
}
