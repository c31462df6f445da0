// The real program in the window: spawn to the first picture, CPU in the demo and in a player's game, peak
// memory.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "benches.h"
#include "pc/virtual_clock.h"

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Every start is a fresh process that lives about 1.5 s, so this count sets how long the start
// figures take. The median of the presented starts goes in the table, with their smallest and
// largest beside it.
constexpr int start_runs = 5;
// Title and high scores take 16 s from the first poll; the demo comes after.
constexpr auto demo_begins_after = milliseconds(17500);
// With demo_begins_after this puts the measured span from 17.5 s to about 29.5 s after the spawn.
// Moving either value must keep the whole span inside the demo.
constexpr auto demo_measured = seconds(12);
// Starts 5 s after the spawn in game_cpu, when the keys that open the game and switch on the
// autopilot have been sent.
constexpr auto game_measured = seconds(8);
// The floor swings between runs by a quarter: the default path's CPU figures are
// medians of several runs, game and floor side by side in each, their displays
// swapped from one run to the next.
constexpr int demo_runs = 5;
// Being odd, it gives an unswapped display order to four runs (0, 2, 4, 6) and a swapped one to
// three.
constexpr int game_runs = 7;

// Keystrokes as the trace notes them: Ctrl-W, then Alt and 185, then Alt and 210.
constexpr int debug_unlock_first_key = 0x1117;
// 185 in decimal, the number game_cpu types on the keypad while Alt is held down.
constexpr int debug_unlock_second_key = 0xB9;
// 210 in decimal, typed the same way after the second unlock key. game_cpu looks for all three
// codes in the trace before it calls the autopilot on.
constexpr int autopilot_key = 0xD2;

// One way of presenting the picture. The name goes into trace file names and the arguments are
// appended to the program's command line.
struct Path {
    const char* name;
    std::vector<std::string> arguments;
};

// No arguments, so the program picks its renderer itself. Whether it picked GL is found out from
// the libraries in its memory, not assumed.
const Path default_path{"auto", {}};
const Path gl_path{"gl", {"--renderer", "gl"}};

// One run of a program in a window, ended as SIGTERM does (at once, exit code 0): the game, or
// the floor program beside it.
class WindowProgram {
  public:
    // The name must differ between runs that share a directory, because it alone makes the trace
    // path: "demo-0-auto" gives demo-0-auto-trace.txt. Two runs of one name would write to the
    // same file.
    WindowProgram(const VirtualDisplay& display, const fs::path& directory, const std::string& name,
                  const Path& path)
        : trace_path_(directory / (name + "-trace.txt"))
    {
        // The first element is the program itself and the path's own arguments follow it, so the
        // default path runs with an empty command line.
        std::vector<std::string> arguments{program_binary()};
        arguments.insert(arguments.end(), path.arguments.begin(), path.arguments.end());
        // The machine's own audio set-up, whatever it is: the player pays for it too.
        start(display, directory, arguments, {"KORVANTIS_BENCH_TRACE=" + trace_path_.string()});
    }

    // The floor program, which opens no sound device at all.
    WindowProgram(const VirtualDisplay& display, const fs::path& directory, const std::string& name)
        : trace_path_(directory / (name + "-trace.txt"))
    {
        // The floor is told its trace path as an argument, where the game gets it from the
        // environment. After that both are timed, ended and read by the same code.
        start(display, directory, {KORVANTIS_FLOOR_BINARY, trace_path_.string()}, {});
    }

    // Covers the early returns in demo_cpu and game_cpu, which leave without calling end(). After
    // an explicit end() it does nothing.
    ~WindowProgram() { end(); }

    // False when the spawn failed, and also once end() has run, since that resets the pid.
    bool is_up() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    BenchClock::time_point started() const { return started_; }
    void sleep_until_after_start(milliseconds since_start) const
    {
        // The deadline is absolute, counted from the spawn, so time spent on earlier steps is not
        // added to later ones. A moment already past returns at once.
        std::this_thread::sleep_until(started_ + since_start);
    }

    // Ends the program and reads its trace.
    void end()
    {
        // Makes a second call harmless and keeps kill() from getting a pid of 0 or below, which
        // would signal a whole group of processes instead of one.
        if (pid_ <= 0)
            return;
        // Memory and loaded libraries are read from the live process, so both lines must come
        // before the signal. Once the process has gone there is nothing left to look at.
        peak_mib_ = std::max(peak_mib_, peak_memory_mib_of(pid_));
        gl_loaded_ = maps_name(pid_, "libGL");
        kill(pid_, SIGTERM);
        // Waits up to 10 s for the exit. With no result end_ stays empty and ended_cleanly() is
        // false, which keeps the run's CPU figure out of the medians.
        end_ = wait_for_child(pid_, milliseconds(10000));
        pid_ = -1;
        // The trace is read after the wait, when the program has had its time to finish writing.
        // Until end() has run, trace() and the figures drawn from it are empty.
        trace_ = read_trace(trace_path_);
    }

    // Takes the larger of the peak read just before the signal and the one reported at exit, so
    // memory used while shutting down counts too.
    double peak_mib() const { return std::max(peak_mib_, end_ ? end_->max_rss_mib : 0.0); }
    bool gl_loaded() const { return gl_loaded_; }
    bool ended_cleanly() const { return end_ && end_->exit_code == 0; }
    const std::vector<TraceLine>& trace() const { return trace_; }

    std::optional<double> first_present_ms() const
    {
        // The first "present" line gives the moment of the first picture. Its time and started_
        // must be on the same clock, as one is subtracted from the other; nanoseconds over 1e6
        // give milliseconds.
        for (const TraceLine& line : trace_)
            if (line.kind == "present")
                return (line.number(0) - nanoseconds_of(started_)) / 1e6;
        return std::nullopt;
    }

    // Pictures presented a second between two real times, from the trace's ticks.
    double presented_per_second(BenchClock::time_point from, BenchClock::time_point to) const
    {
        // Needs two ticks inside the span, the first and the last. Field 0 of a tick is its time
        // in nanoseconds and field 2 a running count of pictures.
        const TraceLine* first = nullptr;
        const TraceLine* last = nullptr;
        for (const TraceLine& line : trace_) {
            if (line.kind != "tick" || line.number(0) < nanoseconds_of(from) ||
                line.number(0) > nanoseconds_of(to))
                continue;
            if (!first)
                first = &line;
            last = &line;
        }
        // One tick, or none, spans no time, so the rate is given as 0 instead of dividing by zero.
        if (!first || last == first)
            return 0;
        // A count of 60 at 18.0 s and 780 at 30.0 s gives 720 pictures over 12 s, which is 60 a
        // second. Dividing by the time between the ticks, not by the requested span, leaves the
        // uncovered edges out.
        return (last->number(2) - first->number(2)) / ((last->number(0) - first->number(0)) / 1e9);
    }

    bool keystroke_delivered(int code) const
    {
        // Input lines marked "k" carry the code of a keystroke in field 2. The field count is
        // checked first, so that the fields looked at are there.
        for (const TraceLine& line : trace_)
            if (line.kind == "input" && line.fields.size() == 3 && line.fields[1] == "k" &&
                static_cast<int>(line.number(2)) == code)
                return true;
        return false;
    }

  private:
    void start(const VirtualDisplay& display, const fs::path& directory,
               const std::vector<std::string>& arguments, std::vector<std::string> environment)
    {
        ChildOptions options;
        options.directory = directory.string();
        // Points the child at the display of this run, whichever of the two it was given. The
        // variable is added for the child and does not change this process's own environment.
        environment.push_back("DISPLAY=" + display.name());
        options.extra_environment = std::move(environment);
        // Taken before the spawn, so the cost of creating the process is part of the time to the
        // first picture.
        started_ = BenchClock::now();
        // A failed spawn leaves a pid that is not positive. is_up() then says no and end() does
        // nothing.
        pid_ = spawn_child(arguments, options).pid;
    }

    fs::path trace_path_;
    BenchClock::time_point started_;
    pid_t pid_ = -1;
    std::optional<ChildEnd> end_;
    std::vector<TraceLine> trace_;
    double peak_mib_ = 0;
    bool gl_loaded_ = false;
};

// Holds one run, or the merger of several made by median_of. The numbers mean something only when
// the matching flag, ok or floor_ok, is set, since they may be filled in even when it is not.
struct CpuFigure {
    bool ok = false;
    double ms_per_s = 0;
    double presented_per_s = 0;
    double peak_mib = 0;
    bool gl_loaded = false;
    std::string note;
    // The floor program over the same seconds, on a display of its own.
    bool floor_ok = false;
    // Milliseconds of CPU per second of real time, the same unit as the game's figure, so that the
    // two divide into a plain ratio.
    double floor_ms_per_s = 0;
    double floor_presented_per_s = 0;
    // Of several runs: each run's game against its floor.
    std::vector<double> ratios;
};

// Each figure the median of the runs that measured it; the ratio the median of each run's own.
CpuFigure median_of(const std::vector<CpuFigure>& runs)
{
    CpuFigure merged;
    std::vector<double> ms, presented, floor_ms, floor_presented;
    for (const CpuFigure& run : runs) {
        // Peak memory and the GL flag are not medians: the highest peak counts, and one run that
        // loaded GL marks the whole set.
        merged.peak_mib = std::max(merged.peak_mib, run.peak_mib);
        merged.gl_loaded = merged.gl_loaded || run.gl_loaded;
        // A failed run's note replaces the one kept so far, while a successful run's note is taken
        // just when none is held.
        if (merged.note.empty() || !run.ok)
            merged.note = run.note;
        // Game and floor are collected apart, so a run whose floor failed still adds to the game's
        // medians, and the other way round.
        if (run.ok) {
            ms.push_back(run.ms_per_s);
            presented.push_back(run.presented_per_s);
        }
        if (run.floor_ok) {
            floor_ms.push_back(run.floor_ms_per_s);
            floor_presented.push_back(run.floor_presented_per_s);
        }
        // Dividing within a run keeps what disturbed both programs at once out of the ratio. With
        // game figures 13, 15, 14 and floor figures 10, 12, 14 the ratios are 1.30, 1.25 and 1.00,
        // median 1.25, where the two medians would give 14/12 = 1.17.
        if (run.ok && run.floor_ok && run.floor_ms_per_s > 0)
            merged.ratios.push_back(run.ms_per_s / run.floor_ms_per_s);
    }
    // One measured run is enough for a figure. The checks below keep median() from being asked
    // about an empty list.
    merged.ok = !ms.empty();
    merged.floor_ok = !floor_ms.empty();
    if (merged.ok) {
        merged.ms_per_s = median(ms);
        merged.presented_per_s = median(presented);
    }
    if (merged.floor_ok) {
        merged.floor_ms_per_s = median(floor_ms);
        merged.floor_presented_per_s = median(floor_presented);
    }
    return merged;
}

// The game's display and the floor's, swapped at every other run.
Displays turn_of(const Displays& displays, int run)
{
    // Even runs keep the displays as they are and odd runs exchange them, so a difference between
    // the two displays does not always fall on the same program.
    return run % 2 == 0 ? displays : Displays{displays.floor, displays.game};
}

// CPU of the whole program and of the floor beside it over `span`, from /proc, while both run.
bool measure_cpu(const WindowProgram& program, const WindowProgram& floor, std::chrono::seconds span,
                 CpuFigure& figure, BenchClock::time_point& from, BenchClock::time_point& to)
{
    // The clock is read before the first CPU readings and again before the last ones, so both
    // programs are held against the same span. The two times also go back to the caller, which
    // uses them to choose the ticks of the same seconds.
    from = BenchClock::now();
    const double before = cpu_seconds_of(program.pid());
    const double floor_before = cpu_seconds_of(floor.pid());
    std::this_thread::sleep_for(span);
    to = BenchClock::now();
    const double after = cpu_seconds_of(program.pid());
    const double floor_after = cpu_seconds_of(floor.pid());
    const double span_s = std::chrono::duration<double>(to - from).count();
    // A negative reading means the process could not be read. The floor's failure is noted in its
    // flag alone, and the game's figure is still made.
    figure.floor_ok = floor_before >= 0 && floor_after >= 0;
    figure.floor_ms_per_s = 1000.0 * (floor_after - floor_before) / span_s;
    if (before < 0 || after < 0)
        return false;
    // CPU going from 1.20 s to 1.38 s over 12 s is 0.18 s, or 15 ms for each second.
    figure.ms_per_s = 1000.0 * (after - before) / span_s;
    return true;
}

// Must run after measure_cpu, whose floor_ok it narrows further. Both programs are ended first,
// because the picture rates come from traces that end() loads.
void end_both(WindowProgram& program, WindowProgram& floor, bool measured, BenchClock::time_point from,
              BenchClock::time_point to, CpuFigure& figure)
{
    program.end();
    floor.end();
    // A run counts only if its CPU could be read at both ends and the program then exited with
    // code 0 at the signal.
    figure.ok = measured && program.ended_cleanly();
    figure.presented_per_s = program.presented_per_second(from, to);
    figure.peak_mib = program.peak_mib();
    figure.gl_loaded = program.gl_loaded();
    figure.floor_ok = figure.floor_ok && floor.ended_cleanly();
    figure.floor_presented_per_s = floor.presented_per_second(from, to);
}

CpuFigure demo_cpu(const Displays& displays, const fs::path& directory, const Path& path,
                   const std::string& name)
{
    CpuFigure figure;
    // The floor starts right after the game and on the other display, so the two run side by side
    // without sharing a screen.
    WindowProgram program(displays.game, directory, name + "-" + path.name, path);
    WindowProgram floor(displays.floor, directory, name + "-" + path.name + "-floor");
    // Only the game is needed to go on. If it did not start, the figure goes back with ok still
    // false, and the destructors end whatever is running.
    if (!program.is_up())
        return figure;
    program.sleep_until_after_start(demo_begins_after);
    BenchClock::time_point from, to;
    const bool measured = measure_cpu(program, floor, demo_measured, figure, from, to);
    end_both(program, floor, measured, from, to, figure);
    return figure;
}

// Title, legend page, a player's game; the debug keys' autopilot keeps the ball in play.
CpuFigure game_cpu(const Displays& displays, const fs::path& directory, const Path& path, int run)
{
    CpuFigure figure;
    // The run number keeps the traces apart, as in "game-auto-3" and "game-auto-3-floor".
    const std::string name = format("game-%s-%d", path.name, run);
    WindowProgram program(displays.game, directory, name, path);
    WindowProgram floor(displays.floor, directory, name + "-floor");
    if (!program.is_up())
        return figure;
    XdoTool xdotool(displays.game.name());
    // Keys go to the window that has the focus, so without it there is no game to measure. The
    // note carries the reason to the table.
    if (!xdotool.focus_game_window()) {
        figure.note = "xdotool could not reach the window";
        return figure;
    }
    // Times are counted from the spawn, not from the key before, so a slow xdotool does not push
    // the later keys back by the sum of its delays.
    const auto type = [&](milliseconds at, const std::string& keys) {
        program.sleep_until_after_start(at);
        xdotool.say(keys);
    };
    // The two spaces pass the title and the legend page. The debug keys are meant for the running
    // game, so they have to come after both.
    type(milliseconds(2000), "key --delay 0 space");
    type(milliseconds(2700), "key --delay 0 space");
    type(milliseconds(3400), "key --delay 0 ctrl+w");
    // Alt stays down while the three digits are typed, and its release completes the number 185.
    // The 20 ms delay spaces the digits out.
    type(milliseconds(3600), "keydown Alt_L key --delay 20 KP_1 KP_8 KP_5 keyup Alt_L");
    type(milliseconds(3900), "keydown Alt_L key --delay 20 KP_2 KP_1 KP_0 keyup Alt_L");
    program.sleep_until_after_start(milliseconds(5000));
    BenchClock::time_point from, to;
    const bool measured = measure_cpu(program, floor, game_measured, figure, from, to);
    end_both(program, floor, measured, from, to, figure);
    // Looked up in the trace after end_both has loaded it. This asks what the program received,
    // not what xdotool was told to send.
    const bool autopilot = program.keystroke_delivered(debug_unlock_first_key) &&
                           program.keystroke_delivered(debug_unlock_second_key) &&
                           program.keystroke_delivered(autopilot_key);
    figure.note = autopilot ? "debug autopilot on" : "the autopilot keys did not all arrive";
    return figure;
}

// Starts that presented nothing add no time, so the list may be shorter than the number of starts
// made.
struct StartFigure {
    std::vector<double> first_present_ms;
    double peak_mib = 0;
};

StartFigure starts(const VirtualDisplay& display, const fs::path& directory, const Path& path)
{
    StartFigure figure;
    for (int i = 0; i < start_runs; ++i) {
        WindowProgram program(display, directory, format("start-%s-%d", path.name, i), path);
        if (!program.is_up())
            continue;
        // Gives the program 1.5 s to show its first picture. A slower start would have no
        // "present" line and so no time, though its memory still counts.
        program.sleep_until_after_start(milliseconds(1500));
        program.end();
        if (const std::optional<double> ms = program.first_present_ms())
            figure.first_present_ms.push_back(*ms);
        figure.peak_mib = std::max(figure.peak_mib, program.peak_mib());
    }
    return figure;
}

// Turns the flag into words, so a failed measurement shows as "not measured" and not as 0.0 ms/s.
std::string cpu_text(const CpuFigure& figure)
{
    return figure.ok ? format("%.1f ms/s", figure.ms_per_s) : "not measured";
}

std::string floor_text(const CpuFigure& figure)
{
    return figure.floor_ok ? format("%.1f ms/s", figure.floor_ms_per_s) : "not measured";
}

std::string ratio_text(const CpuFigure& figure)
{
    // A merged figure has its runs' ratios. A single run, as on the GL path, has none and falls
    // through to dividing its own two numbers.
    if (!figure.ratios.empty())
        return format("%.2fx", median(figure.ratios));
    return figure.ok && figure.floor_ok && figure.floor_ms_per_s > 0
               ? format("%.2fx", figure.ms_per_s / figure.floor_ms_per_s)
               : "not measured";
}

// "runs 1.21x 1.25x 1.19x (13.1/10.8 ...)": each run's ratio and its two figures.
std::string runs_text(const std::vector<CpuFigure>& runs)
{
    // Failed runs are printed as "-" and keep their place, so position in the list still tells
    // which run it was.
    std::string text = "runs";
    for (const CpuFigure& run : runs)
        text += run.ok && run.floor_ok && run.floor_ms_per_s > 0
                    ? format(" %.2fx (%.1f/%.1f)", run.ms_per_s / run.floor_ms_per_s, run.ms_per_s,
                             run.floor_ms_per_s)
                    : " -";
    return text;
}

std::string start_text(const StartFigure& figure)
{
    return figure.first_present_ms.empty() ? "not measured"
                                           : format("%.1f ms", median(figure.first_present_ms));
}

std::string spread_of(const StartFigure& figure)
{
    // Guards the min and max below, which may not be dereferenced on an empty list.
    if (figure.first_present_ms.empty())
        return "-";
    return format("%.0f-%.0f",
                  *std::min_element(figure.first_present_ms.begin(), figure.first_present_ms.end()),
                  *std::max_element(figure.first_present_ms.begin(), figure.first_present_ms.end()));
}

} // namespace

// Takes all measurements first and writes the table at the end. The default path is run several
// times and merged, while GL has one demo and one game run, so its ratio comes from a single pair.
void bench_window_program(const Displays& displays, const fs::path& scratch, const std::string& bench_binary,
                          FigureTable& table)
{
    const fs::path directory = scratch / "window";
    fs::create_directories(directory);
    const VirtualDisplay& display = displays.game;

    std::fprintf(stderr, "bench: %d starts of the program in the window, each way...\n", start_runs);
    const StartFigure start = starts(display, directory, default_path);
    const StartFigure start_gl = starts(display, directory, gl_path);
    std::fprintf(stderr,
                 "bench: title, high scores and %lld s of demo in the window, %d times, then on GL, the "
                 "floor beside it...\n",
                 static_cast<long long>(demo_measured.count()), demo_runs);
    std::vector<CpuFigure> demo_runs_made;
    for (int i = 0; i < demo_runs; ++i)
        demo_runs_made.push_back(
            demo_cpu(turn_of(displays, i), directory, default_path, format("demo-%d", i)));
    const CpuFigure demo = median_of(demo_runs_made);
    const CpuFigure demo_gl = demo_cpu(displays, directory, gl_path, "demo");
    std::fprintf(
        stderr,
        "bench: %lld s of a player's game in the window, %d times, then on GL, the floor beside it...\n",
        static_cast<long long>(game_measured.count()), game_runs);
    std::vector<CpuFigure> game_runs_made;
    for (int i = 0; i < game_runs; ++i)
        game_runs_made.push_back(game_cpu(turn_of(displays, i), directory, default_path, i));
    const CpuFigure game = median_of(game_runs_made);
    const CpuFigure game_gl = game_cpu(displays, directory, gl_path, 0);
    std::fprintf(stderr, "bench: the demo again with every core busy, the floor beside it...\n");
    CpuFigure busy;
    {
        // The load lives for this block, so it surrounds just the one demo run and is gone before
        // the table is written.
        const EveryCoreBusy load(bench_binary);
        busy = demo_cpu(displays, directory, default_path, "busy-demo");
    }

    table.add("presenting, the program", demo.gl_loaded ? "GL" : "software, no GL", "--renderer gl",
              demo.gl_loaded ? "GL was loaded by default" : "no GL library was loaded by default");
    table.add("CPU of the whole program, demo", cpu_text(demo), cpu_text(demo_gl),
              format("/proc over %lld s of demo, medians; %.1f / %.1f pictures a second",
                     static_cast<long long>(demo_measured.count()), demo.presented_per_s,
                     demo_gl.presented_per_s));
    table.add("  the floor beside it", floor_text(demo), floor_text(demo_gl),
              format("a bare SDL program: 8 rows a refresh scaled by hand into a 960x720 window; "
                     "%.1f / %.1f pictures a second",
                     demo.floor_presented_per_s, demo_gl.floor_presented_per_s));
    table.add("  the demo against the floor", ratio_text(demo), ratio_text(demo_gl),
              format("target <= 1.3x; median of %d runs side by side, %s", demo_runs,
                     runs_text(demo_runs_made).c_str()));
    table.add("CPU of the whole program, a player's game", cpu_text(game), cpu_text(game_gl),
              format("/proc over %lld s, medians; %s; %.1f / %.1f pictures a second",
                     static_cast<long long>(game_measured.count()), game.note.c_str(), game.presented_per_s,
                     game_gl.presented_per_s));
    table.add(
        "  the floor beside it", floor_text(game), floor_text(game_gl),
        format("%.1f / %.1f pictures a second", game.floor_presented_per_s, game_gl.floor_presented_per_s));
    table.add("  a player's game against the floor", ratio_text(game), ratio_text(game_gl),
              format("target <= 1.3x; median of %d runs side by side, %s", game_runs,
                     runs_text(game_runs_made).c_str()));
    table.add("pictures a second, demo, every core busy",
              busy.ok ? format("%.1f", busy.presented_per_s) : "not measured", "",
              format("target 60.0; the floor beside it %.1f; CPU %s, the floor's %s, %s of it",
                     busy.floor_presented_per_s, cpu_text(busy).c_str(), floor_text(busy).c_str(),
                     ratio_text(busy).c_str()));
    // The highest peak over the starts, the demo and the game of one path, each already the
    // highest of its own runs.
    const double peak = std::max({start.peak_mib, demo.peak_mib, game.peak_mib});
    const double peak_gl = std::max({start_gl.peak_mib, demo_gl.peak_mib, game_gl.peak_mib});
    table.add("peak memory, window", format("%.1f MiB", peak), format("%.1f MiB", peak_gl),
              "target <= 40 MB; VmHWM, every window run of that path");
    table.add("spawn to the first presented frame", start_text(start), start_text(start_gl),
              format("target <= 150 ms; median of %d starts (%s / %s ms), the machine's own audio set-up",
                     start_runs, spread_of(start).c_str(), spread_of(start_gl).c_str()));
}
