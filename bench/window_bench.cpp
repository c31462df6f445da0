// A player's frame in the window back end: pacing drift, frame delays, sleeps, CPU, pictures, input latency.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benches.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/sdl/real_time_pacer.h"
#include "platform/virtual_clock.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;

constexpr uint16_t play_frame_delay_steps = 3750;
constexpr uint8_t left_shift_flag = 0x02;

// The sleep the game thread does, with no game around it: what this machine
// gives any such sleeper at the same moment.
class BareSleeper {
  public:
    BareSleeper()
        : thread_([this] {
              use_exact_timer_wakeups();
              const auto period = std::chrono::nanoseconds(
                  clock_units_to_ns(play_frame_delay_steps * busy_wait_step_units + input_poll_units));
              BenchClock::time_point due = BenchClock::now();
              while (!stop_) {
                  due += period;
                  sleep_until_real(due, nullptr);
                  overruns_ms_.push_back(duration<double, std::milli>(BenchClock::now() - due).count());
              }
          })
    {
    }
    std::vector<double> stop()
    {
        stop_ = true;
        thread_.join();
        return overruns_ms_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<double> overruns_ms_;
    std::thread thread_;
};

// Presses and releases left Shift through the X server (XTest, by xdotool) at
// uneven intervals, noting when each went out.
class ShiftPresser {
  public:
    struct Sent {
        BenchClock::time_point at;
        int flags;
    };

    ShiftPresser(const std::string& display, milliseconds first_after)
        : thread_([this, display, first_after] { run(display, first_after); })
    {
    }
    std::vector<Sent> finish()
    {
        stop_ = true;
        thread_.join();
        return sent_;
    }
    bool focused() const { return focused_; }

  private:
    void run(const std::string& display, milliseconds first_after)
    {
        std::this_thread::sleep_for(first_after);
        if (stop_)
            return;
        ChildOptions options;
        options.extra_environment = {"DISPLAY=" + display};
        options.pipe_stdin = true;
        const Child xdotool = spawn_child({"xdotool", "-"}, options);
        if (xdotool.pid <= 0)
            return;
        const auto say = [&](const std::string& line) {
            return write(xdotool.stdin_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        };
        focused_ = say("search --sync --limit 1 --name ^KORVANTIS$ windowfocus --sync %1\n");
        std::this_thread::sleep_for(milliseconds(300));
        // Uneven gaps, so the presses fall anywhere in the frame.
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> gap_ms(60, 140);
        while (focused_ && !stop_) {
            for (const bool down : {true, false}) {
                const BenchClock::time_point at = BenchClock::now();
                if (!say(down ? "keydown --delay 0 shift\n" : "keyup --delay 0 shift\n"))
                    break;
                sent_.push_back(Sent{at, down ? left_shift_flag : 0});
                std::this_thread::sleep_for(milliseconds(gap_ms(random)));
            }
        }
        close(xdotool.stdin_fd);
        wait_for_child(xdotool.pid, milliseconds(5000));
    }

    std::vector<Sent> sent_;
    std::atomic<bool> stop_{false};
    bool focused_ = false;
    std::thread thread_;
};

std::string milliseconds_spread(const std::vector<double>& ms)
{
    return format("p50 %.3f ms, p99 %.3f ms", percentile(ms, 0.5), percentile(ms, 0.99));
}

} // namespace

void bench_play_loop(const VirtualDisplay& display, const fs::path& scratch, double seconds,
                     FigureTable& table)
{
    const fs::path trace_path = scratch / "play-loop-trace.txt";
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KORVANTIS_BENCH_TRACE", trace_path.c_str(), 1);
    int exit_code = 0;
    PlatformOptions options;
    const bool opened = platform_init(options, exit_code) && platform_set_video_mode(0x13);
    unsetenv("KORVANTIS_BENCH_TRACE");
    if (!opened) {
        table.add("play loop", "no window", "the window back end could not open on " + display.name());
        return;
    }
    std::fprintf(stderr, "bench: %.0f s of play loop in the window...\n", seconds);
    // As the calibration does: ten frame delays before the first poll, free-running.
    for (int i = 0; i < 10; ++i)
        platform_busy_wait(65535);
    platform_input_poll();

    const uint64_t start_units = machine().now_units;
    const BenchClock::time_point start_real = BenchClock::now();
    const double start_cpu = process_cpu_seconds();
    const double start_game_cpu = thread_cpu_seconds();
    const uint64_t run_units = ns_to_clock_units(static_cast<uint64_t>(seconds * 1e9));
    BareSleeper bare_sleeper;
    ShiftPresser presser(display.name(), milliseconds(3000));

    std::vector<double> frame_ms;
    frame_ms.reserve(static_cast<size_t>(seconds * 300));
    BenchClock::time_point last = start_real;
    uint32_t frame = 0;
    while (machine().now_units - start_units < run_units) {
        // A row a frame, in a colour it did not have: the picture changes every frame.
        Layer& screen = platform_frame_buffer();
        const auto row = screen.begin() + 320 * (frame % 200);
        std::fill(row, row + 320, static_cast<uint8_t>(1 + frame / 200 % 255));
        ++frame;
        platform_busy_wait(play_frame_delay_steps);
        platform_input_poll();
        const BenchClock::time_point now = BenchClock::now();
        frame_ms.push_back(duration<double, std::milli>(now - last).count());
        last = now;
    }
    const BenchClock::time_point end_real = BenchClock::now();
    const double real_s = duration<double>(end_real - start_real).count();
    const double virtual_s = static_cast<double>(clock_units_to_ns(machine().now_units - start_units)) / 1e9;
    const double cpu = process_cpu_seconds() - start_cpu;
    const double game_cpu = thread_cpu_seconds() - start_game_cpu;
    const std::vector<double> bare_overruns = bare_sleeper.stop();
    std::vector<ShiftPresser::Sent> sent = presser.finish();
    // The last press may have come after the last poll.
    if (!sent.empty())
        sent.pop_back();
    const bool focused = presser.focused();
    platform_shutdown();

    // The back end's own record of the same run.
    const double start_ns = nanoseconds_of(start_real);
    const double end_ns = nanoseconds_of(end_real);
    std::vector<double> overruns_ms;
    std::vector<std::pair<double, int>> shift_inputs;
    double first_tick_ns = 0, last_tick_ns = 0, first_tick_frames = 0, last_tick_frames = 0;
    double refresh_hz = 0;
    int behind_resets = 0;
    for (const TraceLine& line : read_trace(trace_path)) {
        if (line.kind == "sleep" && line.number(0) >= start_ns && line.number(0) <= end_ns)
            overruns_ms.push_back((line.number(1) - line.number(0)) / 1e6);
        else if (line.kind == "input" && line.fields.size() == 3 && line.fields[1] == "s")
            shift_inputs.emplace_back(line.number(0), static_cast<int>(line.number(2)));
        else if (line.kind == "tick" && line.number(0) >= start_ns && line.number(0) <= end_ns) {
            if (first_tick_ns == 0) {
                first_tick_ns = line.number(0);
                first_tick_frames = line.number(2);
            }
            last_tick_ns = line.number(0);
            last_tick_frames = line.number(2);
        } else if (line.kind == "behind")
            ++behind_resets;
        else if (line.kind == "end")
            refresh_hz = line.number(3);
    }
    std::vector<double> latency_ms;
    size_t next_input = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const double sent_ns = nanoseconds_of(sent[i].at);
        const double next_sent_ns = i + 1 < sent.size() ? nanoseconds_of(sent[i + 1].at) : 1e300;
        while (next_input < shift_inputs.size() && shift_inputs[next_input].first < sent_ns)
            ++next_input;
        if (next_input < shift_inputs.size() && shift_inputs[next_input].first < next_sent_ns &&
            shift_inputs[next_input].second == sent[i].flags)
            latency_ms.push_back((shift_inputs[next_input].first - sent_ns) / 1e6);
    }
    const double frame_virtual_ms = static_cast<double>(clock_units_to_ns(
                                        play_frame_delay_steps * busy_wait_step_units + input_poll_units)) /
                                    1e6;
    const double presented_per_s = last_tick_ns > first_tick_ns ? (last_tick_frames - first_tick_frames) /
                                                                      ((last_tick_ns - first_tick_ns) / 1e9)
                                                                : 0;

    table.add("pacing drift, real against virtual",
              format("%+.4f %%", 100.0 * (real_s - virtual_s) / virtual_s),
              format("%.3f real s for %.3f virtual s; %d re-anchorings", real_s, virtual_s, behind_resets));
    table.add("frame delay, single frames", milliseconds_spread(frame_ms),
              format("virtual %.4f ms; max %.3f ms; %.2f %% over 5 ms; %zu frames", frame_virtual_ms,
                     *std::max_element(frame_ms.begin(), frame_ms.end()), 100.0 * share_over(frame_ms, 5.0),
                     frame_ms.size()));
    table.add("sleep overrun, game thread", milliseconds_spread(overruns_ms),
              format("max %.3f ms over %zu sleeps", percentile(overruns_ms, 1.0), overruns_ms.size()));
    table.add(
        "sleep overrun, bare sleeper beside it", milliseconds_spread(bare_overruns),
        format("max %.3f ms: the same sleep with no game, at the same time", percentile(bare_overruns, 1.0)));
    table.add(
        "CPU per second of play", format("%.0f ms", 1000.0 * cpu / real_s),
        format("all threads (game, window, GL, audio); game thread %.1f ms", 1000.0 * game_cpu / real_s));
    table.add("presented frames per second", format("%.1f", presented_per_s),
              format("display refresh %.0f Hz (Xvfb reports none: 60 assumed)", refresh_hz));
    if (!focused || latency_ms.empty())
        table.add("input latency", "not measured", "xdotool could not reach the window");
    else
        table.add("input latency, X event to the poll", milliseconds_spread(latency_ms),
                  format("max %.3f ms; %zu of %zu Shift presses and releases seen",
                         percentile(latency_ms, 1.0), latency_ms.size(), sent.size()));
}
