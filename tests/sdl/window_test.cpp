// The real program in a real SDL window under Xvfb: frames, play, Esc, F12 screenshots and a virtual gamepad.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ball/paddle.h"
#include "core/game_state.h"
#include "platform/png_file.h"
#include "scores/high_scores.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Text then a number (kept out of operator+, which g++ 12 warns about here).
std::string with_number(const char* text, long number)
{
    std::string result(text);
    result += std::to_string(number);
    return result;
}

bool have_tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard input and output of a child through pipes, for a program driven line by line.
struct ChildPipes {
    int to_child = -1;
    int from_child = -1;
};

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
            ChildPipes* pipes = nullptr)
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

// Sends one line and waits, bounded, for the one-line answer.
std::string exchange_line(const ChildPipes& pipes, const std::string& line,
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
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

std::string run_output(const std::string& command)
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

class RealWindow : public testing::Test {
  protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert"}) {
            if (!have_tool(tool))
                GTEST_SKIP() << tool << " is not installed";
        }
        scratch = fs::temp_directory_path() / with_number("korvantis-window-", getpid());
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
        xvfb = spawn({"Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        ASSERT_GT(xvfb, 0);
        const fs::path socket = with_number("/tmp/.X11-unix/X", display_number);
        for (int i = 0; i < 100 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(fs::exists(socket)) << "Xvfb did not start on " << display;
    }

    void TearDown() override
    {
        for (int fd : {pipes.to_child, pipes.from_child})
            if (fd >= 0)
                close(fd);
        if (game > 0 && !wait_for_exit(game, 0ms)) {
            kill(game, SIGKILL);
            wait_for_exit(game, 2000ms);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            wait_for_exit(xvfb, 2000ms);
        }
        if (!scratch.empty() && !HasFailure())
            fs::remove_all(scratch);
    }

    std::string on_display(const std::string& command) const { return "DISPLAY=" + display + " " + command; }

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

    // The variables that keep a window run to the scratch folder: no settings
    // of the machine's own, screenshots into scratch/pictures.
    std::vector<std::string> game_environment() const
    {
        return {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
                "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                "XDG_PICTURES_DIR=" + pictures().string()};
    }

    fs::path pictures() const { return scratch / "pictures"; }

    std::string wait_for_window()
    {
        std::string window;
        for (int i = 0; i < 200 && window.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            window = find_window();
            if (wait_for_exit(game, 0ms).has_value())
                return {};
        }
        return window;
    }

    std::set<fs::path> screenshots_now() const
    {
        std::set<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(pictures() / "korvantis", error))
            files.insert(entry.path());
        return files;
    }

    // Presses F12 and reads the PNG it writes; nullopt when none comes in time.
    std::optional<IndexedImage> take_screenshot(const std::string& window)
    {
        const std::set<fs::path> before = screenshots_now();
        send_key(window, "F12");
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            for (const fs::path& file : screenshots_now()) {
                IndexedImage image;
                std::string error;
                // A file only just named may not be written yet: it is read again.
                if (!before.count(file) && read_indexed_png(file.string(), image, error))
                    return image;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    fs::path scratch;
    ChildPipes pipes;
    std::string display;
    int display_number = 0;
    pid_t xvfb = -1;
    pid_t game = -1;
};

TEST_F(RealWindow, ShowsAFramePlaysAndQuitsOnEsc)
{
    const std::string cwd = fs::current_path().string();
    fs::current_path(scratch);
    // Under the sanitizers, the X, D-Bus and GL libraries leave leaks of their own at
    // exit; the game's own code is leak-checked by the headless runs of the same program.
    game = spawn({KORVANTIS_BINARY}, game_environment());
    fs::current_path(cwd);
    ASSERT_GT(game, 0);

    std::string window;
    for (int i = 0; i < 200 && window.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        window = find_window();
        ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended before opening its window";
    }
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::this_thread::sleep_for(1500ms);
    // The title picture, not a black or single-coloured window.
    EXPECT_GT(colours_in_window(window, "title.png"), 16);

    // A key leads to the legend page, the next into a player's game.
    send_key(window, "space");
    std::this_thread::sleep_for(1000ms);
    send_key(window, "space");
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(colours_in_window(window, "play.png"), 16);
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended before Esc";

    send_key(window, "Escape");
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value()) << "the game did not end on Esc";
    game = -1;
    EXPECT_EQ(*code, 0);
}

// Where the paddle stands in a screenshot: the first column of its middle row's colour.
std::optional<int> paddle_x_in(const IndexedImage& image)
{
    constexpr uint8_t paddle_middle_colour = 23;
    const int y = paddle_top_row + 1;
    for (int x = paddle_min_x; x <= paddle_max_x; ++x) {
        if (image.pixels[static_cast<size_t>(y * image.width + x)] == paddle_middle_colour)
            return x;
    }
    return std::nullopt;
}

// The name editor's block cursor on an empty first position of the best row:
// a whole glyph cell in the cursor's grey.
bool name_cursor_at_start_of_best_row(const IndexedImage& image)
{
    constexpr uint8_t cursor_colour = 7;
    constexpr int field_x = 20;
    constexpr int field_y = 50;
    for (int y = field_y; y < field_y + 10; ++y) {
        for (int x = field_x; x < field_x + 10; ++x) {
            if (image.pixels[static_cast<size_t>(y * image.width + x)] != cursor_colour)
                return false;
        }
    }
    return true;
}

TEST_F(RealWindow, F12SavesThePictureAsTheHeadlessScreenshotShowsItAndGivesTheGameNothing)
{
    const std::string cwd = fs::current_path().string();
    fs::current_path(scratch);
    game = spawn({KORVANTIS_BINARY, "--capture-scale", "2", "--record", "input.script"}, game_environment());
    fs::current_path(cwd);
    ASSERT_GT(game, 0);
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    // The title picture stands still from about 1 s to 8 s.
    std::this_thread::sleep_for(1500ms);
    const std::optional<IndexedImage> shot = take_screenshot(window);
    ASSERT_TRUE(shot) << "F12 wrote no readable PNG into " << pictures();

    std::string saved_title;
    for (int i = 0; i < 40 && saved_title.empty(); ++i) {
        saved_title =
            run_output(on_display("xdotool search --name '^KORVANTIS: screenshot saved$' 2>/dev/null"));
        std::this_thread::sleep_for(25ms);
    }
    EXPECT_FALSE(saved_title.empty()) << "the title did not say the screenshot was saved";
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(find_window().empty()) << "the title did not come back after two seconds";

    kill(game, SIGTERM);
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value());
    game = -1;
    EXPECT_EQ(*code, 0);
    std::ifstream recorded(scratch / "input.script");
    const std::string input((std::istreambuf_iterator<char>(recorded)), {});
    EXPECT_EQ(input.find(" key "), std::string::npos) << "F12 reached the game:\n" << input;

    // The same moment of the same run, headless.
    std::ofstream(scratch / "shot.script") << "1500 screenshot headless.png\n1600 quit\n";
    fs::current_path(scratch);
    const pid_t headless =
        spawn({KORVANTIS_BINARY, "--headless", "--capture-scale", "2", "--script", "shot.script"},
              game_environment());
    fs::current_path(cwd);
    ASSERT_GT(headless, 0);
    ASSERT_EQ(wait_for_exit(headless, 30000ms), std::optional<int>(0));
    IndexedImage expected;
    std::string error;
    ASSERT_TRUE(read_indexed_png((scratch / "headless.png").string(), expected, error)) << error;
    EXPECT_EQ(shot->width, 640);
    EXPECT_EQ(shot->height, 400);
    EXPECT_EQ(shot->width, expected.width);
    EXPECT_EQ(shot->height, expected.height);
    EXPECT_TRUE(shot->pixels == expected.pixels) << "the F12 picture differs from the headless screenshot";
    EXPECT_TRUE(shot->palette_rgb8 == expected.palette_rgb8) << "the F12 palette differs";
}

TEST_F(RealWindow, F12WhereNoPictureCanBeSavedSaysSoAndTheGamePlaysOn)
{
    std::ofstream(scratch / "pictures") << "a file where the pictures folder should be";
    const std::string cwd = fs::current_path().string();
    fs::current_path(scratch);
    game = spawn({KORVANTIS_BINARY}, game_environment());
    fs::current_path(cwd);
    ASSERT_GT(game, 0);
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    send_key(window, "F12");
    std::string failed_title;
    for (int i = 0; i < 80 && failed_title.empty(); ++i) {
        failed_title =
            run_output(on_display("xdotool search --name '^KORVANTIS: screenshot failed$' 2>/dev/null"));
        std::this_thread::sleep_for(25ms);
    }
    EXPECT_FALSE(failed_title.empty()) << "the title did not say the screenshot failed";
    std::this_thread::sleep_for(300ms);
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended";
    kill(game, SIGTERM);
    EXPECT_EQ(wait_for_exit(game, 10000ms), std::optional<int>(0));
    game = -1;
}

TEST_F(RealWindow, VirtualGamepadStartsAGameSteersBothWaysSurvivesUnpluggingAndTypesAName)
{
    const std::string cwd = fs::current_path().string();
    fs::current_path(scratch);
    game = spawn({KORVANTIS_PAD_HARNESS}, game_environment(), &pipes);
    fs::current_path(cwd);
    ASSERT_GT(game, 0);
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    // SDL gives pad events to a window with the focus.
    std::system(on_display("xdotool windowfocus --sync " + window + " 2>/dev/null").c_str());
    const auto pad = [&](const std::string& command) {
        const std::string answer = exchange_line(pipes, command);
        EXPECT_EQ(answer, "ok") << command;
        std::this_thread::sleep_for(150ms);
    };
    const auto paddle_x = [&]() -> int {
        const std::optional<IndexedImage> shot = take_screenshot(window);
        EXPECT_TRUE(shot) << "no screenshot";
        const std::optional<int> x = shot ? paddle_x_in(*shot) : std::nullopt;
        EXPECT_TRUE(x) << "no paddle in the screenshot";
        return x.value_or(-1);
    };

    std::this_thread::sleep_for(1000ms);
    pad("attach"); // plugged in while the game runs
    std::this_thread::sleep_for(300ms);
    pad("tap a"); // the title: to the legend page
    std::this_thread::sleep_for(700ms);
    pad("tap start"); // the legend page: into a game
    std::this_thread::sleep_for(500ms);
    const int served = paddle_x();
    EXPECT_EQ(served, 80) << "no game started";

    pad("axis leftx 32767");
    std::this_thread::sleep_for(250ms);
    pad("axis leftx 0");
    const int after_stick = paddle_x();
    EXPECT_GT(after_stick, served + 20) << "the stick did not steer right";

    pad("press dpleft");
    std::this_thread::sleep_for(150ms);
    pad("release dpleft");
    const int after_dpad = paddle_x();
    EXPECT_LT(after_dpad, after_stick - 10) << "the d-pad did not steer left";

    // Unplugged while steering: nothing stays held.
    pad("press dpleft");
    pad("detach");
    const int unplugged = paddle_x();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(paddle_x(), unplugged) << "the paddle went on moving after the pad was unplugged";

    // Plugged in again, the stick held left loses every ball, into the name entry.
    pad("attach");
    pad("axis leftx -32768");
    bool naming = false;
    for (int i = 0; i < 60 && !naming; ++i) {
        const std::optional<IndexedImage> shot = take_screenshot(window);
        naming = shot && name_cursor_at_start_of_best_row(*shot);
        if (!naming)
            std::this_thread::sleep_for(500ms);
    }
    pad("axis leftx 0");
    ASSERT_TRUE(naming) << "the name entry did not come";

    // "AB9": up is A; right, up twice is B; right, down from the space is 9. A confirms.
    for (const char* command :
         {"tap dpup", "tap dpright", "tap dpup", "tap dpup", "tap dpright", "tap dpdown"})
        pad(command);
    pad("tap a");
    const fs::path scores = scratch / "vostrum.dat";
    for (int i = 0; i < 100 && !fs::exists(scores); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(scores)) << "no name was stored";
    std::ifstream file(scores, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    decode_high_scores(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const HighScoreEntry& best = ::game.high_scores[0];
    EXPECT_EQ(std::string(best.name.begin(), best.name.end()), "AB9                 ");
    EXPECT_GT(best.score, 0u);

    kill(this->game, SIGTERM);
    const std::optional<int> code = wait_for_exit(this->game, 10000ms);
    ASSERT_TRUE(code.has_value());
    this->game = -1;
    EXPECT_EQ(*code, 0);
}

} // namespace
