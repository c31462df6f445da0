// Shared tools of the benchmarks: child processes, a virtual X display, the back end's trace, figures.
#include "bench_tools.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// Starts and reaps the benchmarks' helper processes, measures them and lays out the results. The
// load process, xdotool and the X server are owned by objects that spawn them in the constructor
// and end and reap them in the destructor. A live process is measured through /proc, an ended one
// through the usage that wait4 hands back, so peak memory has to be sampled before the child is
// reaped. Failures mostly come back as -1, 0, false or nullopt, which callers have to check.
extern char** environ;

namespace fs = std::filesystem;

// On Linux the steady clock is CLOCK_MONOTONIC, so these numbers compare with stamps another
// process takes from that clock. A double holds whole nanoseconds exactly up to 2^53, about 104
// days of uptime.
double nanoseconds_of(BenchClock::time_point t)
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

std::string program_binary()
{
    const char* other = std::getenv("KORVANTIS_BENCH_PROGRAM");
    // A variable that is set but empty counts as not set.
    return other && *other != '\0' ? other : KORVANTIS_BINARY;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // A share of 0.5 over 4 values gives rank 2, the upper of the middle two, with no averaging. A
    // share of 1.0 gives rank 4, one past the end, which the next line brings back to 3.
    const auto rank = static_cast<size_t>(share * static_cast<double>(values.size()));
    return values[std::min(values.size() - 1, rank)];
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

double share_over(const std::vector<double>& values, double limit)
{
    if (values.empty())
        return 0;
    // Strictly over: of 10, 20 and 30 with a limit of 20, only 30 counts, which gives a third.
    const auto over = std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
    return static_cast<double>(over) / static_cast<double>(values.size());
}

namespace {

double seconds_of(const rusage& usage)
{
    // User and kernel time together. The microsecond parts may add up to more than a second, which
    // the division carries over: 0.7 s and 0.6 s make 1.3 s.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds_of(usage);
}

double thread_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return seconds_of(usage);
}

Child spawn_child(const std::vector<std::string>& args, const ChildOptions& options)
{
    std::vector<char*> argv;
    // The pointers lead into the caller's strings, which outlive the spawn; posix_spawnp does not
    // write to them, so the cast is sound.
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Our additions go first because getenv takes the first of two equal names, so an added
    // DISPLAY wins over the inherited one.
    std::vector<std::string> environment(options.extra_environment);
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete: growing it moves the strings, and the
    // text of short ones moves with them.
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    // Close-on-exec leaves the child just the copy on its standard input. If it also held the
    // write end, it would never see the end of its input.
    if (options.pipe_stdin && pipe2(pipe_fds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Takes effect in the child alone, before the exec; our own directory stays as it is.
    if (!options.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    Child child;
    // The search through PATH lets callers give bare names such as Xvfb. On failure the pid is set
    // back to -1, the value the owners test for.
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The read end is the child's business now. The write end passes to the caller, who has to
    // close it.
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);
        child.stdin_fd = pipe_fds[1];
    }
    return child;
}

// The child's own high-water mark since its exec. The kernel's ru_maxrss of a
// spawned child counts the parent's memory it shared before the exec.
double peak_memory_mib_of(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel gives the value in kB, and stod skips the blanks before it and stops at the
        // unit: 51200 kB gives 50 MiB. An ended process that is not yet reaped has no such line,
        // hence 0.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

namespace {

// The run time of each thread to the nanosecond, where the kernel keeps it:
// /proc's utime and stime come in ticks of 10 ms, a tenth of what a quiet
// window spends in a second.
double scheduled_seconds_of(pid_t pid)
{
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    double seconds = 0;
    bool any = false;
    // With the error code, a process that has gone gives an empty loop instead of an exception.
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        // The first field is the time spent on a CPU. One unreadable thread drops the whole sum,
        // so the caller falls back to ticks rather than report too little.
        if (!(schedstat >> ns))
            return -1;
        seconds += ns / 1e9;
        any = true;
    }
    return any && !error ? seconds : -1;
}

} // namespace

double cpu_seconds_of(pid_t pid)
{
    if (const double seconds = scheduled_seconds_of(pid); seconds >= 0)
        return seconds;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return -1;
    // The command name in parentheses may hold blanks; the fields follow its closing one.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skips the parenthesis and the blank after it, so the first word read is field 3, where the
    // loop starts counting.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // utime and stime are fields 14 and 15, the 12th and 13th after the name.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    // At 100 ticks a second, 150 ticks make 1.5 s.
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool maps_name(pid_t pid, const std::string& name)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

EveryCoreBusy::EveryCoreBusy(const std::string& bench_binary)
{
    pid_ = spawn_child({bench_binary, "--spin-on-every-core"}).pid;
    // Let every spinner get going before anything is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

EveryCoreBusy::~EveryCoreBusy()
{
    if (pid_ <= 0)
        return;
    // The spinners never end by themselves. Waiting afterwards reaps the process, so the cores are
    // free again before the next measurement.
    kill(pid_, SIGKILL);
    wait_for_child(pid_, std::chrono::milliseconds(3000));
}

namespace {

[[noreturn]] void spin_forever()
{
    // The atomic addition is work the compiler has to respect; an endless loop without any effect
    // could be assumed to end.
    std::atomic<uint64_t> turns{0};
    for (;;)
        turns.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void spin_on_every_core()
{
    const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<std::thread> spinners;
    // Counts from 1 because the calling thread takes the last core: 4 cores get 3 threads and this
    // one. As it never returns, the running threads are never destroyed unjoined.
    for (long i = 1; i < cores; ++i)
        spinners.emplace_back(spin_forever);
    spin_forever();
}

XdoTool::XdoTool(const std::string& display)
{
    ChildOptions options;
    options.extra_environment = {"DISPLAY=" + display};
    options.pipe_stdin = true;
    child_ = spawn_child({"xdotool", "-"}, options);
}

XdoTool::~XdoTool()
{
    if (child_.pid <= 0)
        return;
    // The end of its input is what lets xdotool finish, so this has to come before the wait, which
    // would otherwise run its full 5 seconds.
    close(child_.stdin_fd);
    if (!wait_for_child(child_.pid, std::chrono::milliseconds(5000)))
        std::fprintf(stderr, "bench: xdotool had to be killed\n");
}

bool XdoTool::say(const std::string& line)
{
    if (child_.pid <= 0)
        return false;
    const std::string text = line + "\n";
    // True means that the whole line went into the pipe; xdotool carries it out in its own time.
    return write(child_.stdin_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

bool XdoTool::focus_game_window()
{
    // xdotool waits for the window itself; the command line gives it a bound.
    return say("search --sync --limit 1 --name ^KORVANTIS$ windowfocus --sync %1");
}

std::optional<ChildEnd> wait_for_child(pid_t pid, std::chrono::milliseconds limit)
{
    const BenchClock::time_point until = BenchClock::now() + limit;
    double peak_mib = 0.0;
    for (;;) {
        // Sampled ahead of wait4, since the /proc entry goes once the child is reaped. Growth in
        // the last few milliseconds before the exit can be missed.
        peak_mib = std::max(peak_mib, peak_memory_mib_of(pid));
        int status = 0;
        rusage usage{};
        const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid) {
            ChildEnd end;
            // As in a shell, a child ended by signal 9 reports 137.
            end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            end.cpu_seconds = seconds_of(usage);
            end.max_rss_mib = peak_mib;
            return end;
        }
        // No such child of ours, for instance because it was already reaped.
        if (ended < 0)
            return std::nullopt;
        if (BenchClock::now() >= until) {
            kill(pid, SIGKILL);
            // Reaps the killed child, so that it does not stay behind as a zombie.
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<ChildEnd> wait_for_child_exactly(pid_t pid, std::chrono::milliseconds limit)
{
    // A pidfd becomes readable when the process ends: no polling steps in the time.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // A kernel without pidfds falls back to the polling wait.
    if (pidfd < 0)
        return wait_for_child(pid, limit);
    pollfd ended{pidfd, POLLIN, 0};
    const int ready = poll(&ended, 1, static_cast<int>(limit.count()));
    close(pidfd);
    int status = 0;
    rusage usage{};
    if (ready != 1) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // The child has already ended, so this does not block; it only collects the status and usage.
    if (wait4(pid, &status, 0, &usage) != pid)
        return std::nullopt;
    ChildEnd end;
    end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    end.cpu_seconds = seconds_of(usage);
    return end;
}

VirtualDisplay::VirtualDisplay(int width, int height) : width_(width), height_(height)
{
    // A display number nobody uses.
    for (int number = 90 + getpid() % 200; number < 600; ++number) {
        const fs::path socket = format("/tmp/.X11-unix/X%d", number);
        // Either the socket or the lock file marks a number as taken.
        if (fs::exists(socket) || fs::exists(format("/tmp/.X%d-lock", number)))
            continue;
        name_ = format(":%d", number);
        // -noreset: a reset after a tool's last connection would refuse the game's.
        server_ =
            spawn_child({"Xvfb", name_, "-screen", "0", geometry() + "x24", "-nolisten", "tcp", "-noreset"})
                .pid;
        // The socket shows that the server is listening. The wait lasts 5 seconds at most, 100
        // steps of 50 ms, and is skipped if the spawn failed.
        for (int i = 0; i < 100 && server_ > 0 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        up_ = server_ > 0 && fs::exists(socket);
        // One server is tried, not the next number after a failure; is_up() tells the caller how
        // it went.
        return;
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (server_ <= 0)
        return;
    // SIGTERM lets the server remove its socket and lock file, which would otherwise keep this
    // number taken for later runs.
    kill(server_, SIGTERM);
    if (!wait_for_child(server_, std::chrono::milliseconds(3000)))
        std::fprintf(stderr, "bench: the X server %s had to be killed\n", name_.c_str());
}

std::string VirtualDisplay::geometry() const
{
    return format("%dx%d", width_, height_);
}

double TraceLine::number(size_t i) const
{
    // A field that is absent or not a number reads as 0, so callers need no bounds check.
    return i < fields.size() ? std::strtod(fields[i].c_str(), nullptr) : 0.0;
}

std::vector<TraceLine> read_trace(const std::string& path)
{
    std::vector<TraceLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        TraceLine line;
        // The line "tick 5000 0 3" gets the kind "tick", and number(2) is then 3. A blank line is
        // kept too, with an empty kind and no fields.
        words >> line.kind;
        for (std::string word; words >> word;)
            line.fields.push_back(word);
        lines.push_back(std::move(line));
    }
    return lines;
}

void FigureTable::add_section(const std::string& title)
{
    rows_.push_back(Row{true, title, "", "", ""});
}

// With three arguments the last is the detail; a GL figure needs the form with four.
void FigureTable::add(const std::string& figure, const std::string& value, const std::string& detail)
{
    rows_.push_back(Row{false, figure, value, "", detail});
}

void FigureTable::add(const std::string& figure, const std::string& value, const std::string& gl_value,
                      const std::string& detail)
{
    rows_.push_back(Row{false, figure, value, gl_value, detail});
}

void FigureTable::print() const
{
    const Row heading{false, "", "this path", "GL path", ""};
    size_t figure_width = 0;
    // Starts from the widths of the heads, so they fit even over narrower figures.
    size_t value_width = heading.value.size();
    size_t gl_width = heading.gl_value.size();
    for (const Row& row : rows_) {
        // Titles run across the whole line and must not widen the first column.
        if (row.section)
            continue;
        figure_width = std::max(figure_width, row.figure.size());
        value_width = std::max(value_width, row.value.size());
        gl_width = std::max(gl_width, row.gl_value.size());
    }
    const auto print_row = [&](const Row& row) {
        std::printf("  %-*s  %-*s  %-*s  %s\n", static_cast<int>(figure_width), row.figure.c_str(),
                    static_cast<int>(value_width), row.value.c_str(), static_cast<int>(gl_width),
                    row.gl_value.c_str(), row.detail.c_str());
    };
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if (!row.section) {
            print_row(row);
            continue;
        }
        std::printf("\n%s\n", row.figure.c_str());
        // Column heads only over a section that has figures of both paths.
        for (size_t j = i + 1; j < rows_.size() && !rows_[j].section; ++j) {
            if (!rows_[j].gl_value.empty()) {
                print_row(heading);
                break;
            }
        }
    }
}

std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    // Never writes past the buffer: longer text is cut to 511 characters and still ends in a null.
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}
