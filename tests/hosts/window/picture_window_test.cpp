// Where the picture lands in a real window under Xvfb: whole-number scaling, and fullscreen with and
// without a window manager that can do it.
#include "real_window.h"

namespace {

using namespace real_window;

struct Size {
    int w = 0;
    int h = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

std::ostream& operator<<(std::ostream& out, const Size& size)
{
    return out << size.w << 'x' << size.h;
}

class PictureWindow : public RealWindow {
  protected:
    std::vector<const char*> tools() const override { return {"xdotool", "import", "convert"}; }
    // A 960x720 window fits 90 % of it, as on a 1280x1024 desktop.
    std::string screen_size() const override { return "1280x1024x24"; }

    Size window_size(const std::string& window) const
    {
        const std::string geometry =
            run_output(on_display("xdotool getwindowgeometry " + window + " 2>/dev/null | grep Geometry"));
        Size size;
        std::sscanf(geometry.c_str(), " Geometry: %dx%d", &size.w, &size.h);
        return size;
    }

    // Waits for the window to take this size; the size it has in the end.
    Size wait_for_size(const std::string& window, Size wanted) const
    {
        Size size = window_size(window);
        for (int i = 0; i < 100 && !(size == wanted); ++i) {
            std::this_thread::sleep_for(50ms);
            size = window_size(window);
        }
        return size;
    }

    // Through the title and the legend into play, where the wall runs along
    // the picture's top and left and the backdrop down to its last row.
    void enter_play(const std::string& window)
    {
        std::this_thread::sleep_for(1500ms);
        send_key(window, "space");
        std::this_thread::sleep_for(1000ms);
        send_key(window, "space");
        std::this_thread::sleep_for(1500ms);
    }

    void take_screenshot(const std::string& window, const std::string& name)
    {
        shot_ = scratch / name;
        std::system(on_display("import -window " + window + " " + shot_.string()).c_str());
    }

    // True when a row (or a column) of the last screenshot is black throughout.
    bool row_is_black(int y, int width) const { return area_is_black(width, 1, 0, y); }
    bool column_is_black(int x, int height) const { return area_is_black(1, height, x, 0); }

    bool area_is_black(int w, int h, int x, int y) const
    {
        const std::string geometry =
            std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y);
        return run_output("convert " + shot_.string() + " -crop " + geometry +
                          " +repage -format %[max] info:") == "0";
    }

    // The picture fills the rows top to bottom - 1 of the window, and no others.
    void expect_picture_rows(int top, int bottom, int width)
    {
        if (top > 0) {
            EXPECT_TRUE(row_is_black(top - 1, width)) << "row " << top - 1;
        }
        EXPECT_FALSE(row_is_black(top, width)) << "row " << top;
        EXPECT_FALSE(row_is_black(bottom - 1, width)) << "row " << bottom - 1;
        EXPECT_TRUE(row_is_black(bottom, width) || bottom == window_height_) << "row " << bottom;
    }

    // A window manager of the old kind, which knows nothing of fullscreen.
    void start_window_manager_without_fullscreen()
    {
        const fs::path config = scratch / "twmrc";
        std::ofstream(config) << "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
                                 "IconFont \"fixed\"\nIconManagerFont \"fixed\"\nUsePPosition \"on\"\n";
        const pid_t twm = spawn(
            {"sh", "-c", "exec twm -display " + display + " -f " + config.string() + " >/dev/null 2>&1"});
        ASSERT_GT(twm, 0);
        helpers.push_back(twm);
        std::this_thread::sleep_for(1000ms);
        ASSERT_FALSE(wait_for_exit(twm, 0ms).has_value()) << "twm did not start";
    }

    fs::path shot_;
    int window_height_ = 0;
};

TEST_F(PictureWindow, IntegerScalingOpensAtThePictureAndKeepsWholeNumbersInA960x720Window)
{
    start_game({"--integer-scaling"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    // Three times across and down: the window the picture fills.
    EXPECT_EQ(wait_for_size(window, {960, 600}), (Size{960, 600}));
    enter_play(window);
    take_screenshot(window, "integer_open.png");
    window_height_ = 600;
    expect_picture_rows(0, 600, 960);

    std::system(on_display("xdotool windowsize " + window + " 960 720").c_str());
    ASSERT_EQ(wait_for_size(window, {960, 720}), (Size{960, 720}));
    std::this_thread::sleep_for(500ms);
    take_screenshot(window, "integer_960x720.png");
    window_height_ = 720;
    // Still 3 by 3: 960x600, with 60 rows of black above and below.
    expect_picture_rows(60, 660, 960);
    EXPECT_FALSE(column_is_black(0, 720)) << "the wall on the picture's left edge";
}

TEST_F(PictureWindow, FullscreenUnderAWindowManagerWithoutItStaysAWindowWithTheWholePicture)
{
    if (!have_tool("twm"))
        GTEST_SKIP() << "twm is not installed";
    start_window_manager_without_fullscreen();
    start_game({"--fullscreen"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    EXPECT_EQ(wait_for_size(window, {960, 720}), (Size{960, 720}));
    enter_play(window);
    take_screenshot(window, "refused_fullscreen.png");
    // Laid out for the 960x720 the window has, not for the 1280x1024 display.
    window_height_ = 720;
    expect_picture_rows(0, 720, 960);
    EXPECT_FALSE(column_is_black(0, 720)) << "the wall on the picture's left edge";
}

TEST_F(PictureWindow, FullscreenWithNoWindowManagerCoversTheDisplay)
{
    start_game({"--fullscreen"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    EXPECT_EQ(wait_for_size(window, {1280, 1024}), (Size{1280, 1024}));
    enter_play(window);
    take_screenshot(window, "covering.png");
    // 1280x960, 4:3, with 32 black rows above and below.
    window_height_ = 1024;
    expect_picture_rows(32, 992, 1280);

    // Alt+Enter gives the window back.
    send_key(window, "alt+Return");
    EXPECT_EQ(wait_for_size(window, {960, 720}), (Size{960, 720}));
}

} // namespace
