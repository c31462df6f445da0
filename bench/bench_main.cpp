// `make bench`: every figure of the game's performance, in one table at the end.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "benches.h"

namespace fs = std::filesystem;

namespace {

// Runs the benchmark parts one after another, lets them add rows to one table and prints it at the
// end. Started with the spin flag, the same binary becomes the load process instead and never gets
// to the table. The window parts share one virtual display, which is stopped before the headless
// and audio parts begin, and the program runs share one scratch directory.
constexpr int display_width = 1280;
constexpr int display_height = 1024;
constexpr double play_loop_seconds = 15.0;

// Gives what follows the colon and one blank: "model name : X" gives "X". A file that cannot be
// opened has no lines and ends in "unknown".
std::string first_line_with(const char* path, const std::string& start)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the arguments are read as a duration, since atof would turn the flag into
    // 0 seconds.
    if (argc > 1 && std::string(argv[1]) == "--spin-on-every-core")
        spin_on_every_core();
    // A quick look at one part: `korvantis_bench 5 play` (or program, mouse, headless, audio).
    const double seconds = argc > 1 ? std::atof(argv[1]) : play_loop_seconds;
    // A name that matches no part runs none, yet the table is still printed.
    const std::string only = argc > 2 ? argv[2] : "";
    const auto runs = [&](const char* part) { return only.empty() || only == part; };
    // The full path lets a child start this binary again whatever argv[0] was.
    const std::string bench_binary = fs::canonical("/proc/self/exe").string();
    // The process id keeps two runs at the same time out of each other's files.
    const fs::path scratch = fs::temp_directory_path() / ("korvantis-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    FigureTable table;
    {
        const VirtualDisplay display(display_width, display_height);
        table.add_section(format("Window back end (Xvfb %s, no GPU: GL is Mesa's rasteriser on the CPU)",
                                 display.geometry().c_str()));
        if (!display.is_up()) {
            table.add("window figures", "not measured", "Xvfb did not start");
        } else {
            if (runs("program"))
                bench_window_program(display, scratch, table);
            if (runs("play"))
                bench_play_loop(display, scratch, bench_binary, seconds, table);
            if (runs("mouse"))
                bench_mouse_pace(display, scratch, table);
        }
    }
    table.add_section("Headless back end");
    if (runs("headless"))
        bench_headless_program(scratch, table);
    if (runs("audio")) {
        table.add_section("Audio");
        bench_speaker_synth(table);
    }
    // Only the variable's presence counts, so even an empty value keeps the traces.
    if (std::getenv("KORVANTIS_BENCH_KEEP") == nullptr)
        fs::remove_all(scratch);
    else
        std::fprintf(stderr, "bench: the runs' traces are kept in %s\n", scratch.c_str());

    table.add_section(format("Machine: %ld CPUs, %s", sysconf(_SC_NPROCESSORS_ONLN),
                             first_line_with("/proc/cpuinfo", "model name").c_str()));
    std::printf("\nKORVANTIS benchmarks\n");
    table.print();
    return 0;
}
