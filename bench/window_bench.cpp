// Window back-end figures: start to first picture, pacing against real time, frame delay spread, CPU.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_window.h"
#include "platform/virtual_clock.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point program_start = Clock::now();

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double game_thread_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * values.size()))];
}

void measure_first_picture()
{
    SdlWindow window;
    if (!window.open(WindowOptions{})) {
        std::printf("first picture: no window could be opened\n");
        return;
    }
    Layer frame{};
    frame.fill(15);
    std::array<uint8_t, 768> palette{};
    palette.fill(63);
    window.publish_picture(frame, palette);
    while (window.presented_frames() == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - program_start).count();
    std::printf("start to first presented picture: %.1f ms (renderer %s, refresh %.0f Hz)\n", ms,
                window.renderer_name().c_str(), window.refresh_hz());
    window.close();
}

// Ten seconds of play loop: one frame delay of 3750 steps and one input poll a frame.
void measure_pacing()
{
    int exit_code = 0;
    PlatformOptions options;
    if (!platform_init(options, exit_code) || !platform_set_video_mode(0x13)) {
        std::printf("pacing: no window\n");
        return;
    }
    // As the calibration does: ten frame delays before the first poll, free-running.
    const Clock::time_point calibration_start = Clock::now();
    for (int i = 0; i < 10; ++i)
        platform_busy_wait(65535);
    const double calibration_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - calibration_start).count();

    platform_input_poll();
    const uint64_t start_units = machine().now_units;
    const Clock::time_point start_real = Clock::now();
    const double start_cpu = cpu_seconds();
    const double start_game_cpu = game_thread_cpu_seconds();
    const uint64_t ten_seconds = ns_to_clock_units(10'000'000'000ull);
    std::vector<double> frame_ms;
    Clock::time_point last = start_real;
    uint8_t colour = 0;
    while (machine().now_units - start_units < ten_seconds) {
        // Some drawing, so the window has a new picture to show all the time.
        Layer& screen = platform_frame_buffer();
        std::fill(screen.begin() + 320 * (colour % 200), screen.begin() + 320 * (colour % 200 + 1), colour);
        ++colour;
        platform_busy_wait(3750);
        platform_input_poll();
        const Clock::time_point now = Clock::now();
        frame_ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    const double real_s = std::chrono::duration<double>(Clock::now() - start_real).count();
    const double virtual_s = clock_units_to_ns(machine().now_units - start_units) / 1e9;
    const double cpu = cpu_seconds() - start_cpu;
    const double game_cpu = game_thread_cpu_seconds() - start_game_cpu;
    const double frame_virtual_ms = clock_units_to_ns(3750 * busy_wait_step_units + input_poll_units) / 1e6;

    std::printf("calibration (6.5 virtual s before the first poll): %.1f ms real\n", calibration_ms);
    std::printf("pacing over %.3f virtual s: %.3f real s, off by %+.3f %%\n", virtual_s, real_s,
                100.0 * (real_s - virtual_s) / virtual_s);
    std::printf(
        "frame (virtual %.4f ms) in real time: p50 %.4f ms, p99 %.4f ms, max %.4f ms over %zu frames\n",
        frame_virtual_ms, percentile(frame_ms, 0.5), percentile(frame_ms, 0.99),
        *std::max_element(frame_ms.begin(), frame_ms.end()), frame_ms.size());
    std::printf(
        "CPU time per second of play: %.1f ms in all (window, audio, renderer), %.1f ms in the game thread\n",
        1000.0 * cpu / real_s, 1000.0 * game_cpu / real_s);
    const auto late = std::count_if(frame_ms.begin(), frame_ms.end(), [](double ms) { return ms > 5.0; });
    std::printf("frames over 5 ms: %ld of %zu\n", static_cast<long>(late), frame_ms.size());
    platform_shutdown();
}

} // namespace

int main()
{
    measure_first_picture();
    measure_pacing();
    return 0;
}
