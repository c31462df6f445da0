// The level editor in a real window under Xvfb, driven by XTest: the pointer paints, keys undo, redo and
// save.
#include <cstdlib>
#include <fstream>
#include <string>

#include "real_window.h"

namespace {

using namespace real_window;

class EditorWindow : public RealWindow {
  protected:
    // The window at 640x480 shows the 320x200 picture over all of it: 2 across, 2.4 down.
    void point_at_cell(int row, int column) const
    {
        const int x = (10 * column + 5) * 2;
        const int y = (10 * row + 5) * 12 / 5;
        std::system(on_display("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                               std::to_string(y))
                        .c_str());
    }
    void click(int button) const
    {
        std::system(on_display("xdotool click " + std::to_string(button)).c_str());
    }
    void key(const std::string& name) const
    {
        send_key(window, name);
        std::this_thread::sleep_for(300ms);
    }

    // The file once it holds `wanted`, or as it stands when that does not come in time.
    std::string wait_for_file(const fs::path& path, const std::string& wanted) const
    {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text = read_text(path);
            if (text == wanted)
                break;
            std::this_thread::sleep_for(50ms);
        }
        return text;
    }

    std::string window;
};

// The canonical text of a one-level set: title, then the level with `row4` as its fifth row.
std::string one_level_set(const std::string& row4)
{
    std::string text = "# title: drawn\n\nACCCCCCCCCCCCCCCCCCB\n";
    for (int row = 1; row < 20; ++row)
        text += (row == 4 ? row4 : "Q                  R") + "\n";
    return text;
}

TEST_F(EditorWindow, PaintsAPairUndoesRedoesAndSavesExactlyThat)
{
    const fs::path set = scratch / "drawn.txt";
    start_game({"--edit", set.string(), "--scale", "2"});
    window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::this_thread::sleep_for(1500ms);

    // A brick is the tile chosen at the start: a click places both halves, G then H.
    point_at_cell(4, 5);
    std::this_thread::sleep_for(200ms);
    click(1);
    std::this_thread::sleep_for(300ms);
    key("ctrl+z");
    key("F2");
    const std::string empty = one_level_set("Q                  R");
    EXPECT_EQ(wait_for_file(set, empty), empty) << "the undone pair is still in the file";
    // A level without a brick is saved all the same, and a box says the game will not play it.
    key("Return");

    key("ctrl+y");
    key("F2");
    const std::string with_pair = one_level_set("Q    GH            R");
    EXPECT_EQ(wait_for_file(set, with_pair), with_pair);

    // The right button on the pair's right half erases the whole pair.
    point_at_cell(4, 6);
    std::this_thread::sleep_for(200ms);
    click(3);
    std::this_thread::sleep_for(300ms);
    key("F2");
    EXPECT_EQ(wait_for_file(set, empty), empty) << "the right button left part of the pair";
    key("Return");

    key("Escape");
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value()) << "the editor did not end on Esc after saving";
    game = -1;
    EXPECT_EQ(*code, 0);
}

// F5 tries the level in the real game, which takes the mouse for steering; Esc
// brings the editor back, and the pointer paints there again.
TEST_F(EditorWindow, AfterATryThePointerPaintsAgain)
{
    const fs::path set = scratch / "drawn.txt";
    const std::string with_pair = one_level_set("Q    GH            R");
    std::ofstream(set, std::ios::binary) << with_pair;
    start_game({"--edit", set.string(), "--scale", "2"});
    window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::this_thread::sleep_for(1500ms);

    key("F5");
    std::this_thread::sleep_for(1000ms);
    key("Escape");
    std::this_thread::sleep_for(500ms);
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "Esc in the try ended the program";

    point_at_cell(6, 9);
    std::this_thread::sleep_for(200ms);
    click(1);
    std::this_thread::sleep_for(300ms);
    key("F2");
    std::string both = with_pair;
    const std::string empty_row = "Q                  R\n";
    // Row 6 is the seventh row after the title and the blank line.
    const size_t row6 = both.find("ACCC") + 21 * 6;
    both.replace(row6, empty_row.size(), "Q        GH        R\n");
    EXPECT_EQ(wait_for_file(set, both), both) << "the pointer did not paint after the try";
    key("Escape");
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value()) << "the editor did not end on Esc";
    game = -1;
}

} // namespace
