// The real program in a real SDL window under Xvfb: it shows frames, plays, and quits on Esc.
#include "real_window.h"

namespace {

using namespace real_window;

TEST_F(RealWindow, ShowsAFramePlaysAndQuitsOnEsc)
{
    start_game({});
    const std::string window = wait_for_window();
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

} // namespace
