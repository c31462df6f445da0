// The real program in the window: start to the first picture, then title, high scores and demo.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "benches.h"
#include "platform/virtual_clock.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;

constexpr int start_runs = 5;
// Title and high scores take 16 s; the rest is the demo.
constexpr auto attract_and_demo = std::chrono::seconds(26);
constexpr auto demo_part = std::chrono::seconds(8);

struct WindowRun {
    bool ok = false;
    double first_present_ms = 0;
    ChildEnd end;
    std::vector<TraceLine> trace;
    double clock_start_ns = 0;
    double clock_start_units = 0;
};

// Starts the program, lets it run, and ends it as SIGTERM does (at once, exit code 0).
WindowRun run_in_window(const VirtualDisplay& display, const fs::path& directory, const std::string& name,
                        std::chrono::milliseconds length)
{
    const fs::path trace_path = directory / (name + "-trace.txt");
    ChildOptions options;
    options.directory = directory.string();
    options.extra_environment = {"DISPLAY=" + display.name(), "SDL_AUDIODRIVER=dummy",
                                 "KORVANTIS_BENCH_TRACE=" + trace_path.string()};
    WindowRun run;
    const BenchClock::time_point started = BenchClock::now();
    const Child game = spawn_child({KORVANTIS_BINARY}, options);
    if (game.pid <= 0)
        return run;
    std::this_thread::sleep_for(length);
    kill(game.pid, SIGTERM);
    const std::optional<ChildEnd> end = wait_for_child(game.pid, milliseconds(10000));
    if (!end)
        return run;
    run.end = *end;
    run.trace = read_trace(trace_path);
    for (const TraceLine& line : run.trace) {
        if (line.kind == "present" && !run.ok) {
            run.ok = true;
            run.first_present_ms = (line.number(0) - nanoseconds_of(started)) / 1e6;
        } else if (line.kind == "start") {
            run.clock_start_ns = line.number(0);
            run.clock_start_units = line.number(1);
        }
    }
    return run;
}

} // namespace

void bench_window_program(const VirtualDisplay& display, const fs::path& scratch, FigureTable& table)
{
    std::fprintf(stderr, "bench: %d starts of the program in the window...\n", start_runs);
    const fs::path directory = scratch / "window";
    fs::create_directories(directory);
    std::vector<double> first_ms;
    double max_rss_mib = 0;
    for (int i = 0; i < start_runs; ++i) {
        const WindowRun run = run_in_window(display, directory, format("start-%d", i), milliseconds(1500));
        if (run.ok)
            first_ms.push_back(run.first_present_ms);
        max_rss_mib = std::max(max_rss_mib, run.end.max_rss_mib);
    }
    if (first_ms.empty())
        table.add("start to the first presented frame", "not measured", "no picture was presented");
    else
        table.add("start to the first presented frame", format("%.1f ms", median(first_ms)),
                  format("median of %zu starts (%.1f to %.1f ms), from spawning the program", first_ms.size(),
                         *std::min_element(first_ms.begin(), first_ms.end()),
                         *std::max_element(first_ms.begin(), first_ms.end())));

    std::fprintf(stderr, "bench: %lld s of title, high scores and demo in the window...\n",
                 static_cast<long long>(attract_and_demo.count()));
    const WindowRun run = run_in_window(display, directory, "attract", attract_and_demo);
    if (!run.ok) {
        table.add("title, high scores and demo", "not measured", "the program did not show a picture");
        return;
    }
    max_rss_mib = std::max(max_rss_mib, run.end.max_rss_mib);
    // Pictures presented over the last seconds, well inside the demo.
    std::vector<const TraceLine*> ticks;
    for (const TraceLine& line : run.trace)
        if (line.kind == "tick")
            ticks.push_back(&line);
    double demo_fps = 0;
    double drift_percent = 0;
    double run_s = 0;
    if (ticks.size() >= 2) {
        const TraceLine& last = *ticks.back();
        const TraceLine* first = ticks.front();
        for (const TraceLine* tick : ticks)
            if (last.number(0) - tick->number(0) <= 1e9 * static_cast<double>(demo_part.count())) {
                first = tick;
                break;
            }
        demo_fps = (last.number(2) - first->number(2)) / ((last.number(0) - first->number(0)) / 1e9);
        // From the first poll, where the clock starts keeping real time.
        const double real_s = (last.number(0) - run.clock_start_ns) / 1e9;
        const double virtual_s = static_cast<double>(clock_units_to_ns(
                                     static_cast<uint64_t>(last.number(1) - run.clock_start_units))) /
                                 1e9;
        drift_percent = 100.0 * (real_s - virtual_s) / virtual_s;
        run_s = (last.number(0) - run.clock_start_ns) / 1e9;
    }
    const double lived_s = std::chrono::duration<double>(attract_and_demo).count();
    table.add("CPU per second, title to demo", format("%.0f ms", 1000.0 * run.end.cpu_seconds / lived_s),
              format("the whole program over %.0f s, start-up included", lived_s));
    table.add("presented frames per second, demo", format("%.1f", demo_fps),
              format("over the last %lld s of the run", static_cast<long long>(demo_part.count())));
    table.add("pacing drift, title to demo", format("%+.4f %%", drift_percent),
              format("over %.1f s of the real program", run_s));
    table.add("peak memory, window", format("%.1f MiB", max_rss_mib),
              "max RSS of the program, every window run");
    if (run.end.exit_code != 0)
        table.add("exit code after SIGTERM", std::to_string(run.end.exit_code), "expected 0");
}
