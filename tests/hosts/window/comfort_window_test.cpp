// F12 screenshots, odd user-dirs files and a virtual gamepad in the real window under Xvfb.
#include <sys/stat.h>

#include <iterator>
#include <regex>
#include <set>

#include "ball/paddle.h"
#include "close_button.h"
#include "core/game_state.h"
#include "port/png_file.h"
#include "real_window.h"
#include "scores/high_score_file.h"

namespace {

using namespace real_window;

// The real window, and the screenshots that F12 writes into the scratch folder.
class ScreenshotWindow : public RealWindow {
  protected:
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

    // Looks at the window every half second, for half a minute, until the name entry shows.
    bool wait_for_name_entry(const std::string& window);

    // A game lost on purpose, from the title: the left Shift key held parks
    // the paddle at the wall. Types `name` at the name entry; false when the
    // entry never came.
    bool lose_a_game_and_type(const std::string& window, const std::string& name)
    {
        std::this_thread::sleep_for(1000ms);
        send_key(window, "space");
        std::this_thread::sleep_for(1000ms);
        send_key(window, "space");
        std::this_thread::sleep_for(1000ms);
        std::system(on_display("xdotool keydown Shift_L").c_str());
        const bool naming = wait_for_name_entry(window);
        std::system(on_display("xdotool keyup Shift_L").c_str());
        if (!naming)
            return false;
        std::system(on_display("xdotool windowfocus --sync " + window + " type " + name).c_str());
        std::this_thread::sleep_for(300ms);
        return true;
    }

    // The best entry of the score file the game wrote into the scratch folder.
    HighScoreEntry best_stored_entry() const
    {
        const std::string bytes = read_text(scratch / "vostrum.dat");
        decode_high_scores(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return ::game.high_scores[0];
    }

    // The window's title, once it reads `title`; empty when it never did in time.
    std::string wait_for_title(const std::string& title) const
    {
        std::string found;
        for (int i = 0; i < 80 && found.empty(); ++i) {
            found = run_output(on_display("xdotool search --name '^" + title + "$' 2>/dev/null"));
            if (found.empty())
                std::this_thread::sleep_for(25ms);
        }
        return found;
    }
};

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

bool ScreenshotWindow::wait_for_name_entry(const std::string& window)
{
    for (int i = 0; i < 60; ++i) {
        const std::optional<IndexedImage> shot = take_screenshot(window);
        if (shot && name_cursor_at_start_of_best_row(*shot))
            return true;
        std::this_thread::sleep_for(500ms);
    }
    return false;
}

TEST_F(ScreenshotWindow, F12SavesThePictureAsTheHeadlessScreenshotShowsItAndGivesTheGameNothing)
{
    start_game({"--capture-scale", "2", "--record", "input.script"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    // The title picture stands still from about 1 s to 8 s.
    std::this_thread::sleep_for(1500ms);
    const std::optional<IndexedImage> shot = take_screenshot(window);
    ASSERT_TRUE(shot) << "F12 wrote no readable PNG into " << pictures();
    EXPECT_FALSE(wait_for_title("KORVANTIS: screenshot saved").empty())
        << "the title did not say the screenshot was saved";
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(find_window().empty()) << "the title did not come back after two seconds";

    kill(game, SIGTERM);
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value());
    game = -1;
    EXPECT_EQ(*code, 0);
    const std::string input = read_text(scratch / "input.script");
    EXPECT_EQ(input.find(" key "), std::string::npos) << "F12 reached the game:\n" << input;

    // The same moment of the same run, headless.
    std::ofstream(scratch / "shot.script") << "1500 screenshot headless.png\n1600 quit\n";
    const fs::path cwd = fs::current_path();
    fs::current_path(scratch);
    pid_t headless =
        spawn({KORVANTIS_BINARY, "--headless", "--capture-scale", "2", "--script", "shot.script"},
              game_environment());
    fs::current_path(cwd);
    ASSERT_GT(headless, 0);
    const std::optional<int> headless_code = wait_for_exit(headless, 30000ms);
    if (!headless_code)
        end_child(headless, SIGKILL);
    ASSERT_EQ(headless_code, std::optional<int>(0));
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

TEST_F(ScreenshotWindow, F12WhereNoPictureCanBeSavedSaysSoAndTheGamePlaysOn)
{
    std::ofstream(pictures()) << "a file where the pictures folder should be";
    start_game({});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    send_key(window, "F12");
    EXPECT_FALSE(wait_for_title("KORVANTIS: screenshot failed").empty())
        << "the title did not say the screenshot failed";
    std::this_thread::sleep_for(300ms);
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended";
    kill(game, SIGTERM);
    EXPECT_EQ(wait_for_exit(game, 10000ms), std::optional<int>(0));
    game = -1;
}

// Presses faster than the pictures are written: each one is counted in the
// title, the saved ones, which are the files there are, and the dropped ones.
TEST_F(ScreenshotWindow, ABurstOfF12SaysEveryDroppedPictureInTheTitle)
{
    constexpr int presses = 50;
    start_game({"--capture-scale", "16"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::string keys;
    for (int i = 0; i < presses; ++i)
        keys += " F12";
    // 50 presses in 0.6 s: a press and its release every 12 ms.
    std::system(on_display("xdotool windowfocus --sync " + window + " key --delay 12" + keys + " 2>/dev/null")
                    .c_str());

    // The saved ones are counted as they are written; the last count has all 50.
    const std::regex counted(
        "KORVANTIS: ([0-9]+) screenshots: ([0-9]+) saved(, ([0-9]+) dropped \\(pressed faster "
        "than they are written\\))?");
    std::string title;
    std::smatch match;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        title = run_output(on_display("xdotool getwindowname " + window + " 2>/dev/null"));
        if (std::regex_match(title, match, counted) && std::stoi(match[1].str()) == presses)
            break;
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(std::regex_match(title, match, counted)) << "the title at the end: " << title;
    ASSERT_EQ(std::stoi(match[1].str()), presses) << title;
    const int saved = std::stoi(match[2].str());
    const int dropped = match[4].matched ? std::stoi(match[4].str()) : 0;
    EXPECT_EQ(saved + dropped, presses) << title;
    EXPECT_EQ(static_cast<int>(screenshots_now().size()), saved) << title;
    std::cout << "[ figures  ] " << saved << " saved, " << dropped << " dropped\n";
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended";
}

TEST_F(ScreenshotWindow, VirtualGamepadStartsAGameSteersBothWaysSurvivesUnpluggingAndTypesAName)
{
    start_program(KORVANTIS_PAD_HARNESS, {}, &pipes);
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    // SDL gives pad events to a window with the focus.
    std::system(on_display("xdotool windowfocus --sync " + window + " 2>/dev/null").c_str());
    const auto pad = [&](const std::string& command) {
        EXPECT_EQ(exchange_line(pipes, command), "ok") << command;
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
    const bool naming = wait_for_name_entry(window);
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
    const HighScoreEntry best = best_stored_entry();
    EXPECT_EQ(std::string(best.name.begin(), best.name.end()), "AB9                 ");
    EXPECT_GT(best.score, 0u);

    kill(game, SIGTERM);
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value());
    game = -1;
    EXPECT_EQ(*code, 0);
}

// ---- The display lost at the name entry ----

TEST_F(ScreenshotWindow, LosingTheDisplayAtTheNameEntryKeepsTheNameTypedSoFarAndEndsWithCodeZero)
{
    start_game({});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    ASSERT_TRUE(lose_a_game_and_type(window, "LOST")) << "the name entry did not come";

    // The X server killed, as a logout or a crashed server does.
    kill(xvfb, SIGKILL);
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value()) << "the game did not end without its display";
    game = -1;
    EXPECT_EQ(*code, 0);
    const std::string said = read_text(scratch / "game-output.txt");
    EXPECT_NE(said.find("the display " + display + " went away"), std::string::npos) << said;
    ASSERT_TRUE(fs::exists(scratch / "vostrum.dat")) << "the name typed was lost:\n" << said;
    const HighScoreEntry best = best_stored_entry();
    EXPECT_EQ(std::string(best.name.begin(), best.name.end()), "LOST                ");
    EXPECT_GT(best.score, 0u);
}

// ---- A quit signal and the display's end at once, as at a logout ----

// How long after the window appeared the two come: at the first pictures, and on the title.
class LogoutWindow : public ScreenshotWindow, public testing::WithParamInterface<int> {};

TEST_P(LogoutWindow, AQuitSignalAsTheDisplayEndsStillEndsTheProgram)
{
    start_game({});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
    // The close of the window then often meets the server's end, where SDL
    // would wait for the display's answer for ever.
    kill(game, SIGTERM);
    kill(xvfb, SIGKILL);
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value()) << "the game did not end:\n" << read_text(scratch / "game-output.txt");
    game = -1;
    EXPECT_EQ(*code, 0) << read_text(scratch / "game-output.txt");
}

INSTANTIATE_TEST_SUITE_P(Moments, LogoutWindow, testing::Values(0, 300, 1200, 1500),
                         [](const auto& param_info) {
                             return "After" + std::to_string(param_info.param) + "ms";
                         });

// ---- The end waits for a save that another program holds up ----

#ifdef KORVANTIS_X11_CLOSE
TEST_F(ScreenshotWindow, ClosedAtTheNameEntryWhileTheLockIsHeldASecondCloseGivesUpAndNamesTheEntry)
{
    start_game({});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    ASSERT_TRUE(lose_a_game_and_type(window, "ANNA")) << "the name entry did not come";

    // Another program takes the folder's lock; the close stores the name typed so far.
    const pid_t holder = spawn({"flock", "--no-fork", "-x", scratch.string(), "sleep", "60"});
    ASSERT_GT(holder, 0);
    helpers.push_back(holder);
    std::this_thread::sleep_for(300ms);
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << read_text(scratch / "game-output.txt");
    ASSERT_TRUE(press_close_button(display, window)) << "window " << window;
    const fs::path output = scratch / "game-output.txt";
    bool waiting = false;
    for (int i = 0; i < 100 && !waiting; ++i) {
        waiting = read_text(output).find("waiting to save the score") != std::string::npos;
        if (!waiting)
            std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(waiting) << "the end did not say what it waits for:\n" << read_text(output);
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the end did not wait for the save";

    const auto asked_again = std::chrono::steady_clock::now();
    ASSERT_TRUE(press_close_button(display, window));
    const std::optional<int> code = wait_for_exit(game, 5000ms);
    ASSERT_TRUE(code.has_value()) << "the second close did not end the wait";
    game = -1;
    EXPECT_LT(std::chrono::steady_clock::now() - asked_again, 2s);
    EXPECT_EQ(*code, 0);
    const std::string said = read_text(output);
    EXPECT_NE(said.find(" of ANNA was not saved"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(scratch / "vostrum.dat")) << "a save given up wrote the file";
}
#endif

// ---- user-dirs.dirs that is no regular file ----

struct OddUserDirsCase {
    const char* name;
    bool fifo;         // else a link to /dev/zero
    bool end_with_esc; // else SIGTERM
};

void PrintTo(const OddUserDirsCase& c, std::ostream* out)
{
    *out << c.name;
}

class OddUserDirsWindow : public ScreenshotWindow, public testing::WithParamInterface<OddUserDirsCase> {
  protected:
    void SetUp() override
    {
        ScreenshotWindow::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The pictures folder is then looked up in user-dirs.dirs, and falls back to ~/Pictures.
        fs::create_directories(scratch / "home");
        fs::create_directories(scratch / "config");
        environment_overrides = {"HOME=" + (scratch / "home").string(), "XDG_PICTURES_DIR="};
    }
    fs::path fallback_pictures() const { return scratch / "home" / "Pictures" / "korvantis"; }
};

TEST_P(OddUserDirsWindow, F12SavesIntoTheFallbackAndEscOrSigtermStillEndTheProgram)
{
    const OddUserDirsCase& c = GetParam();
    const fs::path user_dirs = scratch / "config" / "user-dirs.dirs";
    if (c.fifo)
        ASSERT_EQ(mkfifo(user_dirs.c_str(), 0600), 0);
    else
        fs::create_symlink("/dev/zero", user_dirs);
    start_game({});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::this_thread::sleep_for(1000ms);
    send_key(window, "F12");
    EXPECT_FALSE(wait_for_title("KORVANTIS: screenshot saved").empty())
        << "the title did not say the screenshot was saved";
    std::error_code error;
    EXPECT_FALSE(fs::is_empty(fallback_pictures(), error) || error)
        << "no picture in " << fallback_pictures();
    if (c.end_with_esc) {
        // The legend page, then a game, which Esc ends with the program.
        send_key(window, "space");
        std::this_thread::sleep_for(1000ms);
        send_key(window, "space");
        std::this_thread::sleep_for(1500ms);
        send_key(window, "Escape");
    } else {
        kill(game, SIGTERM);
    }
    const std::optional<int> code = wait_for_exit(game, 5000ms);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    game = -1;
    EXPECT_EQ(*code, 0) << read_text(scratch / "game-output.txt");
}

const OddUserDirsCase odd_user_dirs_cases[] = {
    {"FifoThenEsc", true, true},
    {"FifoThenSigterm", true, false},
    {"LinkToDevZeroThenEsc", false, true},
    {"LinkToDevZeroThenSigterm", false, false},
};

INSTANTIATE_TEST_SUITE_P(UserDirs, OddUserDirsWindow, testing::ValuesIn(odd_user_dirs_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
