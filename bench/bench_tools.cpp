// Shared tools of the benchmarks: child processes, a virtual X display, the back end's trace, figures.
#include "bench_tools.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

double nanoseconds_of(BenchClock::time_point t)
{
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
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
    const auto over = std::count_if(values.begin(), values.end(), [&](double v) { return v > limit; });
    return static_cast<double>(over) / static_cast<double>(values.size());
}

namespace {

double seconds_of(const rusage& usage)
{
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
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(options.extra_environment);
    for (char** entry = environ; *entry; ++entry)
        environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (options.pipe_stdin && pipe2(pipe_fds, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    if (options.quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (!options.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    Child child;
    if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_fds[0] >= 0) {
        close(pipe_fds[0]);
        child.stdin_fd = pipe_fds[1];
    }
    return child;
}

namespace {

// The child's own high-water mark since its exec. The kernel's ru_maxrss of a
// spawned child counts the parent's memory it shared before the exec.
double peak_memory_mib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0.0;
}

} // namespace

std::optional<ChildEnd> wait_for_child(pid_t pid, std::chrono::milliseconds limit)
{
    const BenchClock::time_point until = BenchClock::now() + limit;
    double peak_mib = 0.0;
    for (;;) {
        peak_mib = std::max(peak_mib, peak_memory_mib(pid));
        int status = 0;
        rusage usage{};
        const pid_t ended = wait4(pid, &status, BenchClock::now() < until ? WNOHANG : 0, &usage);
        if (ended == pid) {
            ChildEnd end;
            end.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            end.cpu_seconds = seconds_of(usage);
            end.max_rss_mib = peak_mib;
            return end;
        }
        if (ended < 0)
            return std::nullopt;
        if (BenchClock::now() >= until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

VirtualDisplay::VirtualDisplay(int width, int height) : width_(width), height_(height)
{
    // A display number nobody uses.
    for (int number = 90 + getpid() % 200; number < 600; ++number) {
        const fs::path socket = format("/tmp/.X11-unix/X%d", number);
        if (fs::exists(socket) || fs::exists(format("/tmp/.X%d-lock", number)))
            continue;
        name_ = format(":%d", number);
        server_ = spawn_child({"Xvfb", name_, "-screen", "0", geometry() + "x24", "-nolisten", "tcp"}).pid;
        for (int i = 0; i < 100 && server_ > 0 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        up_ = server_ > 0 && fs::exists(socket);
        return;
    }
}

VirtualDisplay::~VirtualDisplay()
{
    if (server_ <= 0)
        return;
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
        words >> line.kind;
        for (std::string word; words >> word;)
            line.fields.push_back(word);
        lines.push_back(std::move(line));
    }
    return lines;
}

void FigureTable::add_section(const std::string& title)
{
    rows_.push_back(Row{true, title, "", ""});
}

void FigureTable::add(const std::string& figure, const std::string& value, const std::string& detail)
{
    rows_.push_back(Row{false, figure, value, detail});
}

void FigureTable::print() const
{
    size_t figure_width = 0;
    size_t value_width = 0;
    for (const Row& row : rows_) {
        if (row.section)
            continue;
        figure_width = std::max(figure_width, row.figure.size());
        value_width = std::max(value_width, row.value.size());
    }
    for (const Row& row : rows_) {
        if (row.section) {
            std::printf("\n%s\n", row.figure.c_str());
            continue;
        }
        std::printf("  %-*s  %-*s  %s\n", static_cast<int>(figure_width), row.figure.c_str(),
                    static_cast<int>(value_width), row.value.c_str(), row.detail.c_str());
    }
}

std::string format(const char* pattern, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(buffer, sizeof buffer, pattern, args);
    va_end(args);
    return buffer;
}
