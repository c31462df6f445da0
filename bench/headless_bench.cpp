// The real program headless: virtual seconds per real second over a whole demo, and its memory.
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "benches.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;

constexpr int timed_runs = 5;
constexpr int probe_step_ms = 250;
constexpr int probe_limit_ms = 400'000;

std::optional<ChildEnd> run_script(const fs::path& directory, const std::string& script)
{
    {
        std::ofstream(directory / "script.txt") << script;
    }
    ChildOptions options;
    options.directory = directory.string();
    return wait_for_child(
        spawn_child({KORVANTIS_BINARY, "--headless", "--script", "script.txt"}, options).pid,
        milliseconds(120000));
}

int number_field(const std::string& json, const std::string& name)
{
    const std::regex pattern("\"" + name + "\"\\s*:\\s*(-?[0-9]+)");
    std::smatch match;
    return std::regex_search(json, match, pattern) ? std::stoi(match[1]) : -1;
}

// The virtual time at which the first demo has ended: it was on, and is off again.
std::optional<int> find_demo_end_ms(const fs::path& directory)
{
    std::ostringstream script;
    for (int t = probe_step_ms; t <= probe_limit_ms; t += probe_step_ms)
        script << t << " state s" << t << ".json\n";
    script << probe_limit_ms + 1 << " quit\n";
    const std::optional<ChildEnd> end = run_script(directory, script.str());
    if (!end || end->exit_code != 0)
        return std::nullopt;
    bool demo_seen = false;
    for (int t = probe_step_ms; t <= probe_limit_ms; t += probe_step_ms) {
        std::ifstream in(directory / format("s%d.json", t));
        const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int demo = number_field(json, "demo_mode");
        if (demo == 1)
            demo_seen = true;
        else if (demo == 0 && demo_seen)
            return t;
    }
    return std::nullopt;
}

} // namespace

void bench_headless_program(const fs::path& scratch, FigureTable& table)
{
    std::fprintf(stderr, "bench: headless runs...\n");
    const fs::path directory = scratch / "headless";
    fs::create_directories(directory);
    const std::optional<int> demo_end_ms = find_demo_end_ms(directory);
    if (!demo_end_ms) {
        table.add("headless speed", "not measured", "the demo's end was not found");
        return;
    }
    fs::remove_all(directory);
    fs::create_directories(directory);
    std::vector<double> speeds;
    double max_rss_mib = 0;
    for (int i = 0; i < timed_runs; ++i) {
        const BenchClock::time_point start = BenchClock::now();
        const std::optional<ChildEnd> end = run_script(directory, format("%d quit\n", *demo_end_ms));
        const double real_s = std::chrono::duration<double>(BenchClock::now() - start).count();
        if (!end || end->exit_code != 0)
            continue;
        speeds.push_back(*demo_end_ms / 1000.0 / real_s);
        max_rss_mib = std::max(max_rss_mib, end->max_rss_mib);
    }
    if (speeds.empty()) {
        table.add("headless speed", "not measured", "the program failed");
        return;
    }
    table.add("headless speed, whole demo", format("%.0f virtual s per real s", median(speeds)),
              format("median of %zu runs of %.1f virtual s: title, high scores, demo to level 3; "
                     "process start included",
                     speeds.size(), *demo_end_ms / 1000.0));
    table.add("peak memory, headless", format("%.1f MiB", max_rss_mib), "max RSS of the program");
}
