// Shared tools of the benchmarks: child processes, a virtual X display, the back end's trace, figures.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

double nanoseconds_of(BenchClock::time_point t);

// The program the benchmarks start: this build's, or another build given by
// KORVANTIS_BENCH_PROGRAM (to set figures of an older build beside these).
std::string program_binary();

// Percentile by rank; 0 for an empty list.
double percentile(std::vector<double> values, double share);
double share_over(const std::vector<double>& values, double limit);
double median(std::vector<double> values);

// CPU seconds of this process (all threads) and of the calling thread.
double process_cpu_seconds();
double thread_cpu_seconds();

struct ChildOptions {
    std::vector<std::string> extra_environment; // NAME=value, added to ours
    std::string directory;                      // empty: ours
    bool pipe_stdin = false;
    bool quiet = true; // standard output and error to /dev/null
};

struct Child {
    pid_t pid = -1;
    int stdin_fd = -1;
};

Child spawn_child(const std::vector<std::string>& args, const ChildOptions& options = {});

struct ChildEnd {
    int exit_code = -1; // 128 + signal when killed
    double cpu_seconds = 0;
    double max_rss_mib = 0;
};

// Waits for the child; nullopt when it has not ended within `limit` (it is then killed).
std::optional<ChildEnd> wait_for_child(pid_t pid, std::chrono::milliseconds limit);
// The same, woken at the child's exit itself, for timing a short run; it notes no peak memory.
std::optional<ChildEnd> wait_for_child_exactly(pid_t pid, std::chrono::milliseconds limit);

// CPU seconds of a running process, all its threads now running, from /proc; -1 when it is gone.
double cpu_seconds_of(pid_t pid);
// A running process's peak resident memory (VmHWM) in MiB; 0 when it is gone.
double peak_memory_mib_of(pid_t pid);

// Whether a process has a library or file of that name in its memory maps.
bool maps_name(pid_t pid, const std::string& name);

// Another process that keeps every core busy while it lives.
class EveryCoreBusy {
  public:
    explicit EveryCoreBusy(const std::string& bench_binary);
    ~EveryCoreBusy();
    EveryCoreBusy(const EveryCoreBusy&) = delete;
    EveryCoreBusy& operator=(const EveryCoreBusy&) = delete;

  private:
    pid_t pid_ = -1;
};
// The body of that process: spins on every core until killed.
[[noreturn]] void spin_on_every_core();

// xdotool reading commands on its standard input, for XTest keys into a window.
class XdoTool {
  public:
    explicit XdoTool(const std::string& display);
    ~XdoTool();
    XdoTool(const XdoTool&) = delete;
    XdoTool& operator=(const XdoTool&) = delete;
    bool is_up() const { return child_.pid > 0; }
    // One line of xdotool commands; false when xdotool is gone.
    bool say(const std::string& line);
    // Focuses the game's window; false when it did not show within the wait.
    bool focus_game_window();

  private:
    Child child_;
};

// A private X server for the window figures, stopped when this goes.
class VirtualDisplay {
  public:
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    bool is_up() const { return up_; }
    const std::string& name() const { return name_; }
    std::string geometry() const;

  private:
    std::string name_;
    int width_;
    int height_;
    pid_t server_ = -1;
    bool up_ = false;
};

// One line of the trace that KORVANTIS_BENCH_TRACE makes the window back end write.
struct TraceLine {
    std::string kind;
    std::vector<std::string> fields;
    double number(size_t i) const;
};
std::vector<TraceLine> read_trace(const std::string& path);

// The figures table, printed at the end: each figure for the way the window
// presents by default here, and for the GL path beside it.
class FigureTable {
  public:
    void add_section(const std::string& title);
    void add(const std::string& figure, const std::string& value, const std::string& detail = "");
    void add(const std::string& figure, const std::string& value, const std::string& gl_value,
             const std::string& detail);
    void print() const;

  private:
    struct Row {
        bool section;
        std::string figure, value, gl_value, detail;
    };
    std::vector<Row> rows_;
};

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
