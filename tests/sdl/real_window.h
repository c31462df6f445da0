// A private Xvfb display and the real program on it, for tests of the window; every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {})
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
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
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
        scratch = fs::temp_directory_path() / (with_number("korvantis-window-", getpid()) + "-" +
                                               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(scratch);
        // A display number nobody uses.
        for (int number = 70 + getpid() % 100; number < 400; ++number) {
            if (!fs::exists(with_number("/tmp/.X11-unix/X", number)) &&
                !fs::exists(with_number("/tmp/.X", number) + "-lock")) {
                display_number = number;
                display = with_number(":", number);
                break;
            }
        }
        ASSERT_FALSE(display.empty());
        xvfb = spawn({"Xvfb", display, "-screen", "0", screen_size(), "-nolisten", "tcp"});
        ASSERT_GT(xvfb, 0);
        const fs::path socket = with_number("/tmp/.X11-unix/X", display_number);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start on " << display;
    }

    void TearDown() override
    {
        end_child(game, SIGKILL);
        for (pid_t& helper : helpers)
            end_child(helper);
        end_child(xvfb);
        if (!scratch.empty() && !HasFailure())
            fs::remove_all(scratch);
    }

    std::string on_display(const std::string& command) const { return "DISPLAY=" + display + " " + command; }

    // Starts the game in the scratch folder with these options.
    void start_game(const std::vector<std::string>& options)
    {
        std::vector<std::string> args{KORVANTIS_BINARY};
        args.insert(args.end(), options.begin(), options.end());
        const fs::path cwd = fs::current_path();
        fs::current_path(scratch);
        // Under the sanitizers, the X, D-Bus and GL libraries leave leaks of their own at
        // exit; the game's own code is leak-checked by the headless runs of the same program.
        game = spawn(args, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
        fs::current_path(cwd);
        ASSERT_GT(game, 0);
    }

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
        return run_output(on_display("xdotool search --name '^KORVANTIS$' 2>/dev/null | head -n 1"));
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
    std::vector<pid_t> helpers; // a window manager, say; ended before Xvfb
};

} // namespace real_window
