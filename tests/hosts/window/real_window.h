// A private Xvfb display and the real program on it, for tests of the window; every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace real_window {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Text then a number (kept out of operator+, which g++ 12 warns about here).
inline std::string with_number(const char* text, long number)
{
    std::string result(text);
    result += std::to_string(number);
    return result;
}

inline bool have_tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard input and output of a child through pipes, for a program driven line by line.
struct ChildPipes {
    int to_child = -1;
    int from_child = -1;
    void close_both()
    {
        for (int* fd : {&to_child, &from_child}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }
};

// Starts a program with these extra environment entries, with `pipes` to its
// standard input and output when given. Whatever else it writes goes to
// `output_file` (or nowhere), never to the test's own: a child left behind by a
// test that died must not keep the test runner waiting on the pipe.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                   ChildPipes* pipes = nullptr, const std::string& output_file = "/dev/null")
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e)
        env_strings.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& entry : env_strings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    if (pipes) {
        if (pipe(input) != 0 || pipe(output) != 0)
            return -1;
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        for (int fd : {input[0], input[1], output[0], output[1]})
            posix_spawn_file_actions_addclose(&actions, fd);
    }
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipes) {
        close(input[0]);
        close(output[1]);
        pipes->to_child = input[1];
        pipes->from_child = output[0];
    }
    return failed ? -1 : pid;
}

// Sends one line to a child and waits, bounded, for its one-line answer.
inline std::string exchange_line(const ChildPipes& pipes, const std::string& line,
                                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    const std::string sent = line + "\n";
    if (write(pipes.to_child, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
        return "no answer: the line could not be sent";
    std::string answer;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd fd{pipes.from_child, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return "no answer in time to " + line;
        char c = 0;
        if (read(pipes.from_child, &c, 1) != 1)
            return "no answer: the program ended";
        if (c == '\n')
            return answer;
        answer.push_back(c);
    }
}

// Waits for a child; nullopt when it has not ended in time.
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

// Ends a child for good: SIGTERM, then SIGKILL.
inline void end_child(pid_t& pid, int first_signal = SIGTERM)
{
    if (pid <= 0)
        return;
    if (!wait_for_exit(pid, 0ms)) {
        kill(pid, first_signal);
        if (!wait_for_exit(pid, 2000ms)) {
            kill(pid, SIGKILL);
            wait_for_exit(pid, 2000ms);
        }
    }
    pid = -1;
}

inline std::string run_output(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

inline std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An Xvfb server of its own, a scratch folder, and the game started on it.
class RealWindow : public testing::Test {
  protected:
    // Tools the test needs besides Xvfb; a missing one skips the test.
    virtual std::vector<const char*> tools() const { return {"xdotool", "import", "convert"}; }
    virtual std::string screen_size() const { return "1024x768x24"; }

    void SetUp() override
    {
        std::vector<const char*> needed = tools();
        needed.push_back("Xvfb");
        for (const char* tool : needed) {
            if (!have_tool(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        // A parameterised test's name holds a '/', which would leave the folder above behind.
        std::string test_name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test_name.begin(), test_name.end(), '/', '-');
        scratch = fs::temp_directory_path() / (with_number("korvantis-window-", getpid()) + "-" + test_name);
        fs::create_directories(scratch);
        // Xvfb picks a display nobody uses and writes its number down a pipe, so
        // that tests running side by side never share one. Without -noreset the
        // server resets whenever its last client goes (each xdotool that looks
        // for the window), and a game connecting during a reset is refused.
        int number_pipe[2];
        ASSERT_EQ(pipe(number_pipe), 0);
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(number_pipe[1]), "-screen", "0", screen_size(),
                      "-nolisten", "tcp", "-noreset"});
        close(number_pipe[1]);
        ASSERT_GT(xvfb, 0);
        std::string number;
        pollfd readable{number_pipe[0], POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            if (poll(&readable, 1, 100) <= 0)
                continue;
            char buffer[16];
            const ssize_t got = read(number_pipe[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<size_t>(got));
        }
        close(number_pipe[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start";
        display_number = std::atoi(number.c_str());
        display = with_number(":", display_number);
    }

    void TearDown() override
    {
        pipes.close_both();
        end_child(game, SIGKILL);
        for (pid_t& helper : helpers)
            end_child(helper);
        end_child(xvfb);
        if (!scratch.empty() && !HasFailure())
            fs::remove_all(scratch);
    }

    // A command on this display, cut short should it ever wait for good.
    std::string on_display(const std::string& command) const
    {
        return "DISPLAY=" + display + " timeout 20 " + command;
    }

    // Starts the game in the scratch folder with these options.
    void start_game(const std::vector<std::string>& options) { start_program(KORVANTIS_BINARY, options); }

    // Starts `binary` (the game, or the game with a test's helpers built in)
    // in the scratch folder, with `pipes` to its standard input and output when given.
    void start_program(const std::string& binary, const std::vector<std::string>& options,
                       ChildPipes* to_and_from = nullptr)
    {
        std::vector<std::string> args{binary};
        args.insert(args.end(), options.begin(), options.end());
        const fs::path cwd = fs::current_path();
        fs::current_path(scratch);
        std::vector<std::string> environment(environment_overrides);
        for (std::string& entry : game_environment())
            environment.push_back(std::move(entry));
        game = spawn(args, environment, to_and_from, (scratch / "game-output.txt").string());
        fs::current_path(cwd);
        ASSERT_GT(game, 0);
    }

    // Under the sanitizers, the X, D-Bus and GL libraries leave leaks of their own at
    // exit; the game's own code is leak-checked by the headless runs of the same program.
    // No settings of the machine's own count, and screenshots go to the scratch folder.
    std::vector<std::string> game_environment() const
    {
        return {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
                "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                "XDG_PICTURES_DIR=" + pictures().string()};
    }

    fs::path pictures() const { return scratch / "pictures"; }

    // The game's window, once it is there; empty when none came in time.
    std::string wait_for_window()
    {
        std::string window;
        for (int i = 0; i < 200 && window.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            window = find_window();
            if (wait_for_exit(game, 0ms).has_value())
                break;
        }
        return window;
    }

    std::string find_window() const
    {
        // Shown, not just made: the window is made hidden and shown once it is ready.
        return run_output(
            on_display("xdotool search --onlyvisible --name '^KORVANTIS$' 2>/dev/null | head -n 1"));
    }

    void send_key(const std::string& window, const std::string& key) const
    {
        std::system(
            on_display("xdotool windowfocus --sync " + window + " key " + key + " 2>/dev/null").c_str());
    }

    // Distinct colours in a screenshot of the window.
    int colours_in_window(const std::string& window, const std::string& name) const
    {
        const fs::path shot = scratch / name;
        std::system(on_display("import -window " + window + " " + shot.string()).c_str());
        const std::string count = run_output("convert " + shot.string() + " -format %k info: 2>/dev/null");
        return count.empty() ? 0 : std::atoi(count.c_str());
    }

    fs::path scratch;
    std::string display;
    int display_number = 0;
    pid_t xvfb = -1;
    pid_t game = -1;
    ChildPipes pipes;
    std::vector<pid_t> helpers; // a window manager, say; ended before Xvfb
    // Entries that win over the game's usual environment, set before starting it.
    std::vector<std::string> environment_overrides;
};

} // namespace real_window
