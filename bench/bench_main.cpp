// `make bench`: every figure of the game's performance, in one table at the end.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "benches.h"

namespace fs = std::filesystem;

namespace {

constexpr int display_width = 1280;
constexpr int display_height = 1024;
constexpr double drift_seconds = 60.0;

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
    // A shorter play loop for a quick look: `korvantis_bench 10`.
    const double seconds = argc > 1 ? std::atof(argv[1]) : drift_seconds;
    const fs::path scratch = fs::temp_directory_path() / ("korvantis-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    FigureTable table;
    {
        const VirtualDisplay display(display_width, display_height);
        table.add_section(format("Window back end (Xvfb %s, software OpenGL, no audio device)",
                                 display.geometry().c_str()));
        if (!display.is_up()) {
            table.add("window figures", "not measured", "Xvfb did not start");
        } else {
            bench_play_loop(display, scratch, seconds, table);
            bench_window_program(display, scratch, table);
        }
    }
    table.add_section("Headless back end");
    bench_headless_program(scratch, table);
    table.add_section("Audio");
    bench_speaker_synth(table);
    fs::remove_all(scratch);

    table.add_section(format("Machine: %ld CPUs, %s", sysconf(_SC_NPROCESSORS_ONLN),
                             first_line_with("/proc/cpuinfo", "model name").c_str()));
    std::printf("\nKORVANTIS benchmarks\n");
    table.print();
    return 0;
}
