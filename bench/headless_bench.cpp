// Headless figures: virtual seconds of the real program per real second.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main()
{
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() / ("korvantis-bench-" + std::to_string(getpid()));
    fs::create_directories(scratch);
    constexpr double virtual_seconds = 120.0;
    {
        // Title, high scores and the demo, as an idle machine shows them.
        std::ofstream script(scratch / "idle.txt");
        script << "120000.000 quit\n";
    }
    const std::string command = "cd '" + scratch.string() +
                                "' && '" KORVANTIS_BINARY "' --headless --script idle.txt >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fs::remove_all(scratch);
    if (status != 0) {
        std::printf("headless: the program failed (status %d)\n", status);
        return 0;
    }
    std::printf("headless: %.0f virtual s in %.3f real s: %.0f virtual s per real s\n", virtual_seconds, real,
                virtual_seconds / real);
    return 0;
}
