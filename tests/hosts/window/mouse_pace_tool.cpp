// Prints a recorded script's mouse figures as one line of JSON, for the browser's tests: korvantis_mouse_pace
// SCRIPT FOLDER
#include <cstdio>
#include <fstream>
#include <sstream>

#include "mouse_pace.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvantis_mouse_pace SCRIPT FOLDER\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "korvantis_mouse_pace: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The replay plays where a game over may save its score.
    const mouse_pace::Figures figures = mouse_pace::measure(text.str(), argv[2]);
    if (!figures.error.empty()) {
        std::fprintf(stderr, "korvantis_mouse_pace: %s\n", figures.error.c_str());
        return 1;
    }
    std::printf("{\"reports\": %d, \"seconds\": %.3f, \"reports_per_second\": %.2f, \"p95_gap_ms\": %.3f, "
                "\"frames_off_the_bounds\": %d, \"frames_aimed\": %d, \"aim_percent\": %.2f}\n",
                figures.reports, figures.seconds, figures.reports_per_second, figures.p95_gap_ms,
                figures.frames_off_the_bounds, figures.frames_aimed, figures.aim_percent);
    return 0;
}
