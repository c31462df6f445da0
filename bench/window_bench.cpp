// A player's frame in the window back end: pacing drift, frame delays, sleeps, CPU, pictures, input latency,
// the mouse.
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benches.h"
#include "mouse_pace.h"
#include "os/os.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "pc/real_time_pacer.h"
#include "pc/virtual_clock.h"
#include "xtest_keys.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::duration;
using std::chrono::milliseconds;

// The wait between two polls in the measured loop, so it sets how many frames a second of virtual
// time holds.
constexpr uint16_t play_frame_delay_steps = 3750;
// The bit a press is expected to set in the traced shift state. A release is expected to give 0.
constexpr uint8_t left_shift_flag = 0x02;

// The sleep the game thread does, with no game around it: what this machine
// gives any such sleeper at the same moment. The game thread sleeps once a
// refresh (60 Hz under Xvfb), and so does this one.
class BareSleeper {
  public:
    // Starts sleeping as soon as it is built. stop() has to be called before the object goes,
    // since destroying a std::thread that was not joined ends the program.
    BareSleeper()
        : thread_([this] {
              // Both settings are made inside the new thread, before its first deadline is taken.
              os::use_exact_timer_wakeups();
              os::use_short_time_slices();
              const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
              BenchClock::time_point due = BenchClock::now();
              while (!stop_) {
                  // The next deadline is counted from the last deadline, not from the wake-up, so
                  // one late wake does not shift those that follow.
                  due += period;
                  os::sleep_until(due, nullptr);
                  // How late the wake-up came: due at 100.00 ms and awake at 100.12 ms gives 0.12.
                  overruns_ms_.push_back(duration<double, std::milli>(BenchClock::now() - due).count());
              }
          })
    {
    }
    std::vector<double> stop()
    {
        // The loop looks at the flag once a period, so the join takes about one period at most.
        // The list has no lock and may be read only after the join.
        stop_ = true;
        thread_.join();
        return overruns_ms_;
    }

  private:
    // The thread is declared last because members are initialised in order of declaration: the
    // flag and the list must exist before the thread uses them.
    std::atomic<bool> stop_{false};
    std::vector<double> overruns_ms_;
    std::thread thread_;
};

// Presses and releases left Shift through the X server (XTest, by xdotool) at
// uneven intervals, noting when each went out.
class ShiftPresser {
  public:
    // The moment a key event was sent and the shift state it should lead to. run_play_loop pairs
    // these with the inputs in the trace.
    struct Sent {
        BenchClock::time_point at;
        int flags;
    };

    // The display name and the delay are copied into the thread, so the caller's string need not
    // outlive the constructor.
    ShiftPresser(const std::string& display, milliseconds first_after)
        : thread_([this, display, first_after] { run(display, first_after); })
    {
    }
    // The list is returned after the join, when the thread can no longer add to it. It may be
    // empty, if the stop came before the first press or xdotool did not start.
    std::vector<Sent> finish()
    {
        stop_ = true;
        thread_.join();
        return sent_;
    }
    // A plain bool written by the thread, so it is to be read after finish() has joined it.
    bool focused() const { return focused_; }

  private:
    void run(const std::string& display, milliseconds first_after)
    {
        std::this_thread::sleep_for(first_after);
        // A short run may be over before the first press is due. Then no xdotool is started at
        // all.
        if (stop_)
            return;
        ChildOptions options;
        options.extra_environment = {"DISPLAY=" + display};
        options.pipe_stdin = true;
        const Child xdotool = spawn_child({"xdotool", "-"}, options);
        if (xdotool.pid <= 0)
            return;
        // A line counts as said only when the pipe took every byte of it.
        const auto say = [&](const std::string& line) {
            return write(xdotool.stdin_fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        };
        focused_ = say("search --sync --limit 1 --name ^KORVANTIS$ windowfocus --sync %1\n");
        std::this_thread::sleep_for(milliseconds(300));
        // The presses go to the X server from here when XTest can be had, so
        // that xdotool's own wake-up is not timed with them.
        XTestKeys xtest(display);
        // Uneven gaps, so the presses fall anywhere in the frame.
        std::mt19937 random(12345);
        // Gaps of 60 to 140 ms, 100 on average, so about ten events go out a second. The
        // generator's fixed seed gives every run the same sequence of gaps.
        std::uniform_int_distribution<int> gap_ms(60, 140);
        while (focused_ && !stop_) {
            // The stop flag is not looked at between press and release, so a stop in the middle of
            // a pair still sends the release and does not leave Shift down.
            for (const bool down : {true, false}) {
                // Taken before the event is sent, so the cost of sending it is part of the
                // latency.
                const BenchClock::time_point at = BenchClock::now();
                const bool sent = xtest.is_open()
                                      ? xtest.left_shift(down)
                                      : say(down ? "keydown --delay 0 shift\n" : "keyup --delay 0 shift\n");
                if (!sent)
                    break;
                // Noted only after a successful send, so the list holds no event the trace could
                // not contain.
                sent_.push_back(Sent{at, down ? left_shift_flag : 0});
                std::this_thread::sleep_for(milliseconds(gap_ms(random)));
            }
        }
        // Closing the pipe is the end of input for xdotool, which then has up to 5 s to exit and
        // be collected.
        close(xdotool.stdin_fd);
        wait_for_child(xdotool.pid, milliseconds(5000));
    }

    std::vector<Sent> sent_;
    // Declared, with the other members, before the thread that uses them, for the same reason as
    // in BareSleeper.
    std::atomic<bool> stop_{false};
    bool focused_ = false;
    std::thread thread_;
};

// An empty list gives words, so percentile() is not asked about no samples.
std::string p99_of(const std::vector<double>& ms)
{
    return ms.empty() ? "not measured" : format("p99 %.3f ms", percentile(ms, 0.99));
}

std::string p50_and_max(const std::vector<double>& ms)
{
    return format("p50 %.3f, max %.3f", percentile(ms, 0.5), percentile(ms, 1.0));
}

// What one run measured. ok is set at the very end, so a run whose window did not open goes back
// with every figure at zero and its lists empty.
struct PlayLoopRun {
    bool ok = false;
    bool gl_loaded = false;
    double real_s = 0;
    double virtual_s = 0;
    double cpu_ms_per_s = 0;
    double game_cpu_ms_per_s = 0;
    double presented_per_s = 0;
    int behind_resets = 0;
    std::vector<double> latency_ms;
    size_t presses_sent = 0;
    std::vector<double> overruns_ms;
    std::vector<double> bare_overruns_ms;
};

// Plays the part of the game in this very process: opens the window, draws and polls for `seconds`
// of virtual time, then checks its own timings against the trace the back end wrote.
PlayLoopRun run_play_loop(const VirtualDisplay& display, const fs::path& trace_path, double seconds,
                          RendererChoice renderer)
{
    PlayLoopRun run;
    setenv("DISPLAY", display.name().c_str(), 1);
    // In the environment just while the platform opens. It is removed right after, whether the
    // opening worked or not, so that children started later do not inherit it.
    setenv("KORVANTIS_BENCH_TRACE", trace_path.c_str(), 1);
    int exit_code = 0;
    PlatformOptions options;
    options.renderer = renderer;
    // The video mode is set only if the platform came up.
    const bool opened = platform_init(options, exit_code) && platform_set_video_mode(0x13);
    unsetenv("KORVANTIS_BENCH_TRACE");
    if (!opened)
        return run;
    // As the calibration does: ten frame delays before the first poll, free-running.
    for (int i = 0; i < 10; ++i)
        platform_busy_wait(65535);
    platform_input_poll();

    // All starting points are read after the calibration's waits and the first poll, so the set-up
    // is in none of the figures.
    const uint64_t start_units = machine().now_units;
    const BenchClock::time_point start_real = BenchClock::now();
    const double start_cpu = process_cpu_seconds();
    const double start_game_cpu = thread_cpu_seconds();
    const uint64_t run_units = ns_to_clock_units(static_cast<uint64_t>(seconds * 1e9));
    // Started after the CPU readings, so its thread's time, like the presser's, is part of the
    // process figure. The game thread's own figure leaves both out.
    BareSleeper bare_sleeper;
    // The first 2 s stay free of presses.
    ShiftPresser presser(display.name(), milliseconds(2000));

    uint32_t frame = 0;
    // Ends by virtual time. The real time it took is measured separately, and the difference
    // between the two is the pacing drift.
    while (machine().now_units - start_units < run_units) {
        // A row a frame, in a colour it did not have: the picture changes every frame.
        Layer& screen = platform_frame_buffer();
        // Frame 450 draws row 50 in colour 1 + 2 = 3. Each pass over the 200 rows takes the next
        // colour from 1 to 255, so a row always gets another colour than in the pass before.
        const int y = static_cast<int>(frame % 200);
        const auto row = screen.begin() + 320 * y;
        std::fill(row, row + 320, static_cast<uint8_t>(1 + frame / 200 % 255));
        // Tells the platform which row changed: one row, starting at y.
        platform_note_rows_written(y, 1);
        ++frame;
        // Wait first, then poll: a key that arrives during the wait is seen at the poll after it,
        // and that delay is what the latency figure shows.
        platform_busy_wait(play_frame_delay_steps);
        platform_input_poll();
    }
    // Read before the helper threads are joined, so the wait for them does not lengthen the run.
    const BenchClock::time_point end_real = BenchClock::now();
    run.real_s = duration<double>(end_real - start_real).count();
    run.virtual_s = static_cast<double>(clock_units_to_ns(machine().now_units - start_units)) / 1e9;
    run.cpu_ms_per_s = 1000.0 * (process_cpu_seconds() - start_cpu) / run.real_s;
    run.game_cpu_ms_per_s = 1000.0 * (thread_cpu_seconds() - start_game_cpu) / run.real_s;
    run.bare_overruns_ms = bare_sleeper.stop();
    // Asked while the back end is still open, before the shutdown below.
    run.gl_loaded = maps_name(getpid(), "libGL");
    std::vector<ShiftPresser::Sent> sent = presser.finish();
    // The last press may have come after the last poll.
    if (!sent.empty())
        sent.pop_back();
    // The trace is read further down, after the back end writing it has been shut down.
    platform_shutdown();

    // The back end's own record of the same run.
    const double start_ns = nanoseconds_of(start_real);
    const double end_ns = nanoseconds_of(end_real);
    // Time in nanoseconds and shift state of every traced shift change, in the order of the trace.
    std::vector<std::pair<double, int>> shift_inputs;
    double first_tick_ns = 0, last_tick_ns = 0, first_tick_frames = 0, last_tick_frames = 0;
    for (const TraceLine& line : read_trace(trace_path)) {
        // Field 0 is when the sleep was due to end and field 1 when it did. Sleeps due before the
        // loop began or after it ended are left out.
        if (line.kind == "sleep" && line.number(0) >= start_ns && line.number(0) <= end_ns)
            run.overruns_ms.push_back((line.number(1) - line.number(0)) / 1e6);
        else if (line.kind == "input" && line.fields.size() == 3 && line.fields[1] == "s")
            shift_inputs.emplace_back(line.number(0), static_cast<int>(line.number(2)));
        else if (line.kind == "tick" && line.number(0) >= start_ns && line.number(0) <= end_ns) {
            // Zero stands for no tick seen yet. The first tick in the span is kept and the last
            // one overwritten each time, which is all the rate below needs.
            if (first_tick_ns == 0) {
                first_tick_ns = line.number(0);
                first_tick_frames = line.number(2);
            }
            last_tick_ns = line.number(0);
            last_tick_frames = line.number(2);
        } else if (line.kind == "behind")
            ++run.behind_resets;
    }
    // Walks both lists once, in time order. A press sent at 1000 ms and a release at 1090 ms, with
    // an input of state 2 at 1004 ms, give the press a latency of 4 ms.
    size_t next_input = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const double sent_ns = nanoseconds_of(sent[i].at);
        // An event's answer must come before the next event went out. The last one has no
        // successor, so its limit is put beyond any real time.
        const double next_sent_ns = i + 1 < sent.size() ? nanoseconds_of(sent[i + 1].at) : 1e300;
        while (next_input < shift_inputs.size() && shift_inputs[next_input].first < sent_ns)
            ++next_input;
        // The state must match as well as the time, so a late answer to the event before is not
        // taken for this one. An event without a match adds no latency and shows as the gap
        // between presses seen and sent.
        if (next_input < shift_inputs.size() && shift_inputs[next_input].first < next_sent_ns &&
            shift_inputs[next_input].second == sent[i].flags)
            run.latency_ms.push_back((shift_inputs[next_input].first - sent_ns) / 1e6);
    }
    // Without the focus command the events were not aimed at the window, so none are counted as
    // sent.
    run.presses_sent = presser.focused() ? sent.size() : 0;
    run.presented_per_s = last_tick_ns > first_tick_ns ? (last_tick_frames - first_tick_frames) /
                                                             ((last_tick_ns - first_tick_ns) / 1e9)
                                                       : 0;
    run.ok = true;
    return run;
}

// Both paths in one line. Seen against sent matters beside the percentiles, because a lost press
// has no latency to report.
std::string latency_detail(const PlayLoopRun& run, const PlayLoopRun& gl_run)
{
    return format("%s / %s ms; %zu of %zu and %zu of %zu presses and releases seen",
                  p50_and_max(run.latency_ms).c_str(), p50_and_max(gl_run.latency_ms).c_str(),
                  run.latency_ms.size(), run.presses_sent, gl_run.latency_ms.size(), gl_run.presses_sent);
}

} // namespace

void bench_play_loop(const VirtualDisplay& display, const fs::path& scratch, const std::string& bench_binary,
                     double seconds, FigureTable& table)
{
    std::fprintf(stderr, "bench: %.0f s of play loop in the window, each way, quiet...\n", seconds);
    // The software path first: the GL libraries stay in the process once loaded.
    const PlayLoopRun quiet =
        run_play_loop(display, scratch / "play-quiet.txt", seconds, RendererChoice::automatic);
    const PlayLoopRun quiet_gl =
        run_play_loop(display, scratch / "play-quiet-gl.txt", seconds, RendererChoice::gl);
    std::fprintf(stderr, "bench: %.0f s of play loop in the window, each way, with every core busy...\n",
                 seconds);
    // GL is already in this process from the quiet run, so gl_loaded says nothing about these two.
    // The "presenting" row uses the quiet run for that reason.
    PlayLoopRun loaded;
    PlayLoopRun loaded_gl;
    {
        // One load covers both paths and ends with the block.
        const EveryCoreBusy load(bench_binary);
        loaded = run_play_loop(display, scratch / "play-loaded.txt", seconds, RendererChoice::automatic);
        loaded_gl = run_play_loop(display, scratch / "play-loaded-gl.txt", seconds, RendererChoice::gl);
    }
    // The rows below divide by the quiet runs' virtual time, which is zero for a run that did not
    // open, so both must have worked.
    if (!quiet.ok || !quiet_gl.ok) {
        table.add("play loop", "no window", "the window back end could not open on " + display.name());
        return;
    }
    table.add("presenting", quiet.gl_loaded ? "GL" : "software, no GL", "--renderer gl",
              "how the window shows the picture");
    table.add("input latency, X event to the poll, quiet", p99_of(quiet.latency_ms),
              p99_of(quiet_gl.latency_ms), "target p99 <= 6 ms; " + latency_detail(quiet, quiet_gl));
    table.add("input latency, every core busy", p99_of(loaded.latency_ms), p99_of(loaded_gl.latency_ms),
              "target p99 <= 6 ms; " + latency_detail(loaded, loaded_gl));
    table.add("sleep overrun, game thread", p99_of(quiet.overruns_ms), p99_of(quiet_gl.overruns_ms),
              format("target p99 <= 0.3 ms; %s / %s ms over %zu / %zu sleeps",
                     p50_and_max(quiet.overruns_ms).c_str(), p50_and_max(quiet_gl.overruns_ms).c_str(),
                     quiet.overruns_ms.size(), quiet_gl.overruns_ms.size()));
    table.add("sleep overrun, bare sleeper beside it", p99_of(quiet.bare_overruns_ms),
              p99_of(quiet_gl.bare_overruns_ms),
              format("never worse than the game's; %s / %s ms; the same sleep with no game, at the same time",
                     p50_and_max(quiet.bare_overruns_ms).c_str(),
                     p50_and_max(quiet_gl.bare_overruns_ms).c_str()));
    table.add("CPU per second of play", format("%.1f ms", quiet.cpu_ms_per_s),
              format("%.1f ms", quiet_gl.cpu_ms_per_s),
              format("all threads of this process; game thread %.1f / %.1f ms", quiet.game_cpu_ms_per_s,
                     quiet_gl.game_cpu_ms_per_s));
    table.add("presented frames per second", format("%.1f", quiet.presented_per_s),
              format("%.1f", quiet_gl.presented_per_s), "Xvfb reports no refresh rate: 60 Hz assumed");
    // Positive when real time ran longer than virtual time: 60.006 s real for 60 s virtual is
    // +0.0100 %.
    table.add("pacing drift, real against virtual",
              format("%+.4f %%", 100.0 * (quiet.real_s - quiet.virtual_s) / quiet.virtual_s),
              format("%+.4f %%", 100.0 * (quiet_gl.real_s - quiet_gl.virtual_s) / quiet_gl.virtual_s),
              format("over %.1f virtual s; %d / %d re-anchorings", quiet.virtual_s, quiet.behind_resets,
                     quiet_gl.behind_resets));
}

namespace {

// Motion at a steady rate, each event at its own time on the clock: `step`
// X units (two mickeys each) per event, for `seconds`.
void move_mouse(XTestKeys& xtest, int step, double seconds, int events_per_second)
{
    // At 125 events a second the period is 8 ms.
    const auto period = std::chrono::nanoseconds(1'000'000'000 / events_per_second);
    BenchClock::time_point next = BenchClock::now();
    // The count is cut to a whole number: 0.45 s at 125 a second is 56 events, 0.8 s is 100.
    for (long i = 0; i < static_cast<long>(seconds * events_per_second); ++i) {
        xtest.move_x(step);
        // Counted from the last deadline, so a late wake-up is made up for by the next events and
        // the average rate holds.
        next += period;
        std::this_thread::sleep_until(next);
    }
}

} // namespace

void bench_mouse_pace(const VirtualDisplay& display, const fs::path& scratch, FigureTable& table)
{
    std::fprintf(stderr, "bench: a mouse moved at 125 Hz in a player's game in the window...\n");
    constexpr int events_per_second = 125;
    constexpr const char* what = "XTest motion at 125 Hz, 8 mickeys an event, back and forth";
    const fs::path folder = scratch / "mouse";
    fs::create_directories(folder / "config");
    // Tried before the program is spawned, so without XTest there is nothing to clean up.
    XTestKeys xtest(display.name());
    if (!xtest.is_open()) {
        table.add("mouse reports a second of game time", "not measured", "no XTest");
        return;
    }
    ChildOptions options;
    options.directory = folder.string();
    // No settings of this machine's own: the mouse at its standard sensitivity.
    options.extra_environment = {"DISPLAY=" + display.name(),
                                 "XDG_CONFIG_HOME=" + (folder / "config").string()};
    const Child program = spawn_child({program_binary(), "--record", "mouse.script"}, options);
    XdoTool xdotool(display.name());
    if (program.pid <= 0 || !xdotool.focus_game_window()) {
        table.add("mouse reports a second of game time", "not measured", "the window did not come up");
        // A pid of 0 or below would make kill() signal a group of processes, so a program that
        // never started is not signalled.
        if (program.pid > 0) {
            kill(program.pid, SIGTERM);
            wait_for_child(program.pid, milliseconds(5000));
        }
        return;
    }
    // Through the title and the legend page into a game, then the mouse: left from the serve, then to and
    // fro.
    std::this_thread::sleep_for(milliseconds(1500));
    xtest.tap(XK_x);
    std::this_thread::sleep_for(milliseconds(1000));
    xtest.tap(XK_space);
    std::this_thread::sleep_for(milliseconds(1200));
    // Read after the menus, so the CPU figure covers the mouse movement and not the start of the
    // program.
    const double start_cpu = cpu_seconds_of(program.pid);
    const BenchClock::time_point start = BenchClock::now();
    // 56 events of 4 units go 224 left, then legs of 400 units swing between 176 right and 224
    // left of the starting point.
    move_mouse(xtest, -4, 0.45, events_per_second);
    for (int leg = 0; leg < 5; ++leg)
        move_mouse(xtest, leg % 2 == 0 ? 4 : -4, 0.8, events_per_second);
    const double cpu_ms_per_s = 1000.0 * (cpu_seconds_of(program.pid) - start_cpu) /
                                duration<double>(BenchClock::now() - start).count();
    // Leaves the last motion time to reach the game before Escape ends it.
    std::this_thread::sleep_for(milliseconds(200));
    xtest.tap(XK_Escape);
    // The recording is opened below, so the program must have exited first.
    if (!wait_for_child(program.pid, milliseconds(5000))) {
        table.add("mouse reports a second of game time", "not measured", "Esc did not end the game");
        return;
    }
    std::ifstream in(folder / "mouse.script", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const mouse_pace::Figures figures = mouse_pace::measure(text.str(), folder);
    if (!figures.error.empty()) {
        table.add("mouse reports a second of game time", "not measured", figures.error);
        return;
    }
    // The reports are counted over game time from the recording, not over the real time the motion
    // took.
    table.add("mouse reports a second of game time", format("%.1f", figures.reports_per_second),
              format("target >= 90; %d reports over %.2f s; %s", figures.reports, figures.seconds, what));
    table.add("mouse report gap", format("p95 %.2f ms", figures.p95_gap_ms), "target p95 <= 12 ms");
    table.add("aim sees the mouse move", format("%.1f %%", figures.aim_percent),
              format("target >= 95 %%; %d of %d frames off the bounds, the recording replayed headless",
                     figures.frames_aimed, figures.frames_off_the_bounds));
    table.add("CPU per second, mouse moving", format("%.1f ms", cpu_ms_per_s),
              "target <= 20 ms; all threads of the program");
}
