// The level editor's steps on a set: whole tiles, strokes undone and redone, levels moved, sets saved
// unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "editor/editor_map.h"
#include "editor/editor_palette.h"
#include "editor/editor_screen.h"
#include "editor/editor_state.h"
#include "editor/level_editor.h"
#include "hosts/headless/headless_backend.h"
#include "level/level_file.h"
#include "pc/platform.h"
#include "screen/layers.h"
#include "screen/palette.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A level from its rows below the top wall, the Q/R border around them.
LevelRecord level_of(const std::vector<std::string>& rows)
{
    LevelRecord level = empty_level();
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c)
            level[(r + 1) * 20 + c + 1] = static_cast<uint8_t>(rows[r][c]);
    }
    return level;
}

// Rows 1 to `count` of a level, inside the border.
std::vector<std::string> rows_of(const LevelRecord& level, size_t count)
{
    std::vector<std::string> rows;
    for (size_t r = 1; r <= count; ++r)
        rows.emplace_back(level.begin() + static_cast<ptrdiff_t>(r * 20 + 1),
                          level.begin() + static_cast<ptrdiff_t>(r * 20 + 19));
    return rows;
}

int entry_for(std::string_view codes)
{
    for (size_t i = 0; i < palette_entries.size(); ++i) {
        if (palette_entries[i].codes == codes)
            return static_cast<int>(i);
    }
    return -1;
}

struct TileCase {
    const char* name;
    std::vector<std::string> before; // rows 1 and on, inside the border
    const char* tile;                // the entry painted, or "" to erase with the right button
    int row;
    int column;
    std::vector<std::string> after;
};

class WholeTiles : public testing::TestWithParam<TileCase> {};

TEST_P(WholeTiles, ArePlacedAndErasedWhole)
{
    const TileCase& c = GetParam();
    LevelRecord level = level_of(c.before);
    if (std::string_view(c.tile).empty()) {
        erase_tile_at(level, c.row, c.column);
    } else {
        const int entry = entry_for(c.tile);
        ASSERT_GE(entry, 0) << c.tile;
        place_tile(level, palette_entries[static_cast<size_t>(entry)], c.row, c.column);
    }
    std::vector<std::string> after = c.after;
    for (std::string& row : after)
        row.resize(18, ' ');
    EXPECT_EQ(rows_of(level, after.size()), after);
    EXPECT_TRUE(check_level(level_of(c.after)).size() <= 1) << "only the missing brick may be wrong";
}

// clang-format off
const std::vector<TileCase> tile_cases = {
    {"PairLandsLeftHalfFirst", {}, "GH", 1, 3,
     {"  GH"}},
    {"PairAtTheRightBorderMovesIn", {}, "GH", 1, 18,
     {"                GH"}},
    {"BlockAtTheBottomMovesUp", {}, "UVTS", 19, 1,
     {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
      "UV                ", "TS                "}},
    {"RightButtonOnTheRightHalfErasesThePair", {"GH                "}, "", 1, 2,
     {"                  "}},
    {"ErasingAnyCellOfABlockErasesAllFour", {"fg                ", "hi                "}, "", 2, 2,
     {"                  ", "                  "}},
    {"APairOverHalfABrickTakesTheWholeBrickAway", {"GH                "}, "WX", 1, 2,
     {" WX               "}},
    {"ABlockOverTwoPairsTakesBothAway", {"GHGH              ", "GHGH              "}, "UVTS", 1, 2,
     {" UV               ", " TS               "}},
    {"ABrokenHalfIsErasedAlone", {"H G               "}, "", 1, 1,
     {"  G               "}},
    {"AWallGoesInsideAsAnInnerWall", {}, "C", 5, 9,
     {"", "", "", "", "        C         "}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Editor, WholeTiles, testing::ValuesIn(tile_cases),
                         [](const testing::TestParamInfo<TileCase>& row) {
                             return std::string(row.param.name);
                         });

class EditorSet : public testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        ASSERT_TRUE(folder_.ok());
    }
    LevelSet set_of(int levels)
    {
        LevelSet set;
        set.title = "Steps";
        for (int i = 0; i < levels; ++i) {
            Level level;
            level.cells = level_of({std::string(static_cast<size_t>(i + 1), 'e')});
            level.comments = {"# level " + std::to_string(i + 1)};
            set.levels.push_back(level);
        }
        return set;
    }
    TempFolder folder_{"editor"};
};

// A stroke across cells is one step: undone whole, redone whole, and several steps go back in order.
TEST_F(EditorSet, UndoesAndRedoesWholeStrokesInOrder)
{
    open_in_editor(set_of(1));
    const LevelRecord start = editor.levels.records[0];
    for (int column = 2; column <= 8; column += 2)
        paint_in_editor(3, column, true, false);
    end_stroke();
    const LevelRecord one_stroke = editor.levels.records[0];
    EXPECT_EQ(rows_of(one_stroke, 3)[2], " GHGHGHGH         ");
    paint_in_editor(3, 3, false, true);
    end_stroke();
    const LevelRecord erased = editor.levels.records[0];
    EXPECT_EQ(rows_of(erased, 3)[2], "   GHGHGH         ");

    ASSERT_TRUE(undo_in_editor());
    EXPECT_EQ(editor.levels.records[0], one_stroke);
    ASSERT_TRUE(undo_in_editor());
    EXPECT_EQ(editor.levels.records[0], start);
    EXPECT_FALSE(undo_in_editor()) << "nothing is left to undo";
    ASSERT_TRUE(redo_in_editor());
    ASSERT_TRUE(redo_in_editor());
    EXPECT_EQ(editor.levels.records[0], erased);
    EXPECT_FALSE(redo_in_editor());

    // A new change after an undo forgets what could have been redone.
    ASSERT_TRUE(undo_in_editor());
    paint_in_editor(10, 5, true, false);
    end_stroke();
    EXPECT_FALSE(redo_in_editor());
}

// A stroke that changes nothing leaves no step behind.
TEST_F(EditorSet, AStrokeThatChangesNothingIsNoStep)
{
    open_in_editor(set_of(1));
    paint_in_editor(5, 5, false, true); // the right button on an empty cell
    end_stroke();
    EXPECT_FALSE(undo_in_editor());
}

// Levels added, copied, moved and deleted; their comments go with them, and each is undone.
TEST_F(EditorSet, LevelsAreAddedCopiedMovedAndDeletedWithTheirComments)
{
    open_in_editor(set_of(3));
    editor.current_level = 0;
    ASSERT_TRUE(move_level_in_editor(1));
    EXPECT_EQ(editor.current_level, 1);
    ASSERT_TRUE(copy_level_in_editor());
    ASSERT_TRUE(add_level_in_editor());
    LevelSet set = set_in_editor();
    ASSERT_EQ(set.levels.size(), 5u);
    EXPECT_EQ(set.levels[0].comments, std::vector<std::string>{"# level 2"});
    EXPECT_EQ(set.levels[1].comments, std::vector<std::string>{"# level 1"});
    EXPECT_EQ(set.levels[2].cells, set.levels[1].cells) << "the copy stands after its level";
    EXPECT_TRUE(set.levels[2].comments.empty());
    EXPECT_EQ(set.levels[3].cells, empty_level());
    EXPECT_EQ(set.levels[4].comments, std::vector<std::string>{"# level 3"});

    ASSERT_TRUE(delete_level_in_editor());
    EXPECT_EQ(set_in_editor().levels.size(), 4u);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(undo_in_editor());
    EXPECT_EQ(write_level_set(set_in_editor()), write_level_set(set_of(3)));

    // The last level stays: a set holds at least one.
    open_in_editor(set_of(1));
    EXPECT_FALSE(delete_level_in_editor());
}

// Each built-in level, and the whole built-in set, opened and saved is the same text again.
TEST_F(EditorSet, SavesEveryBuiltInLevelAsItWasRead)
{
    const std::string builtin_text = read_text(fs::path(KORVANTIS_ASSETS_DIR) / "levels.txt");
    const LevelSetReading builtin = read_level_set(builtin_text);
    ASSERT_TRUE(builtin.problems.empty());
    ASSERT_EQ(builtin.set.levels.size(), 22u);
    for (size_t i = 0; i < builtin.set.levels.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i + 1));
        LevelSet one;
        one.title = builtin.set.title;
        one.levels.push_back(builtin.set.levels[i]);
        const std::string text = write_level_set(one);
        open_in_editor(read_level_set(text).set);
        ASSERT_TRUE(save_editor_set("level.txt"));
        EXPECT_EQ(read_text("level.txt"), text);
    }
    open_in_editor(builtin.set);
    ASSERT_TRUE(save_editor_set("levels.txt"));
    EXPECT_EQ(read_text("levels.txt"), builtin_text);
}

// The count page of every built-in level, added up, gives the whole set's tiles as the game's table has them.
TEST(EditorCounts, AddUpToTheBuiltInSetsTiles)
{
    const LevelSetReading builtin = read_level_set(read_text(fs::path(KORVANTIS_ASSETS_DIR) / "levels.txt"));
    LevelCounts sum;
    for (const Level& level : builtin.set.levels) {
        const LevelCounts c = count_tiles(level.cells);
        for (auto [total, part] : {std::pair{&sum.bricks, c.bricks},
                                   {&sum.uncounted_bricks, c.uncounted_bricks},
                                   {&sum.bonus_cells, c.bonus_cells},
                                   {&sum.score_blocks, c.score_blocks},
                                   {&sum.autopilot_blocks, c.autopilot_blocks},
                                   {&sum.fast_pairs, c.fast_pairs},
                                   {&sum.slow_pairs, c.slow_pairs},
                                   {&sum.invert_pairs, c.invert_pairs},
                                   {&sum.extra_ball_pairs, c.extra_ball_pairs},
                                   {&sum.nail_pairs, c.nail_pairs},
                                   {&sum.clear_pairs, c.clear_pairs},
                                   {&sum.deflectors, c.deflectors}})
            *total += part;
    }
    const std::vector<int> counted = {sum.bricks,           sum.score_blocks,     sum.autopilot_blocks,
                                      sum.fast_pairs,       sum.slow_pairs,       sum.invert_pairs,
                                      sum.extra_ball_pairs, sum.nail_pairs,       sum.clear_pairs,
                                      sum.deflectors,       sum.uncounted_bricks, sum.bonus_cells};
    const std::vector<int> table = {473, 127, 4, 46, 9, 38, 96, 31, 3, 142, 0, 0};
    EXPECT_EQ(counted, table);
}

// A broken cell is framed in red and yellow on the map, and a sound one is not.
TEST_F(EditorSet, MarksEveryBrokenCellOnTheMap)
{
    platform_set_video_mode(0x13);
    load_master_palette();
    LevelSet set = set_of(1);
    // Half a brick at row 5, column 5; the brick at row 2 is whole.
    set.levels[0].cells[5 * 20 + 5] = 'G';
    set.levels[0].cells[2 * 20 + 3] = 'G';
    set.levels[0].cells[2 * 20 + 4] = 'H';
    open_in_editor(set);
    draw_editor();
    const auto at = [](int x, int y) { return screen[static_cast<size_t>(320 * y + x)]; };
    const auto marked = [](uint8_t colour) { return colour == 12 || colour == 14; };
    for (const auto& [x, y] : {std::pair{50, 50}, {59, 50}, {50, 59}, {59, 59}, {51, 51}})
        EXPECT_TRUE(marked(at(x, y))) << "the broken cell is not framed at " << x << "," << y;
    EXPECT_FALSE(marked(at(30, 20))) << "the whole brick is framed";
    EXPECT_FALSE(marked(at(100, 100))) << "an empty cell is framed";
}

// The pack's sets too: comments and titles kept, byte for byte.
TEST_F(EditorSet, SavesThePacksSetsAsTheyWereRead)
{
    for (const auto& file : fs::directory_iterator(KORVANTIS_LEVELS_DIR)) {
        if (file.path().extension() != ".txt")
            continue;
        SCOPED_TRACE(file.path().filename().string());
        const std::string text = read_text(file.path());
        open_in_editor(read_level_set(text).set);
        ASSERT_TRUE(save_editor_set("pack.txt"));
        EXPECT_EQ(read_text("pack.txt"), text);
    }
}

} // namespace
