// Level-set files: the built-in set read and written back, every rule with its message and place, and the
// glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "level/level_file.h"
#include "level/level_set.h"
#include "level/tiles.h"
#include "screen/stored_assets.h"

// Lets GoogleTest show a problem as "line:column: message" when a check fails. It stands outside
// the unnamed namespace because lookup by argument type would not find it in there.
std::ostream& operator<<(std::ostream& out, const LevelFileProblem& p)
{
    return out << p.line << ":" << p.column << ": " << p.message;
}

// Row and column here count cells from 0, while the line and column of a LevelFileProblem count
// from 1. The brackets keep the two apart in a failure's output.
std::ostream& operator<<(std::ostream& out, const LevelProblem& p)
{
    return out << "(" << p.row << ", " << p.column << "): " << p.message;
}

namespace {

// Reads in binary so that line ends arrive as they are stored, which the byte-for-byte comparison
// needs. A file that can't be opened gives an empty string, not an error, so the caller has to
// check for that.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string builtin_file = std::string(KORVANTIS_ASSETS_DIR) + "/levels.txt";

// The rows of one built-in level as text, LF line ends.
std::string builtin_level_text(int level)
{
    std::string text;
    // Levels count from 1 and records from 0: level 1 starts at offset 0, level 2 at
    // level_record_bytes. The level must lie between 1 and builtin_level_count, as nothing here
    // checks it.
    const uint8_t* record = builtin_level_set.data() + (level - 1) * level_record_bytes;
    for (int row = 0; row < level_rows; ++row) {
        // A record has no line ends, so row r is simply the level_columns bytes from r *
        // level_columns on.
        text.append(record + row * level_columns, record + (row + 1) * level_columns);
        text += '\n';
    }
    return text;
}

// Ties three forms of the built-in set together: the text file, the set read from it, and the
// records compiled into the game. An edit to one of them alone fails here.
TEST(BuiltInSetFile, ReadAndWrittenBackIsTheSameText)
{
    const std::string text = read_file(builtin_file);
    ASSERT_FALSE(text.empty()) << builtin_file;
    const LevelSetReading reading = read_level_set(text);
    // The streamed part of a GoogleTest check is evaluated only when the check fails, so front()
    // is called only when there is a problem to show. The other checks of this kind rely on the
    // same thing.
    EXPECT_TRUE(reading.problems.empty()) << reading.problems.front();
    EXPECT_EQ(reading.set.title, "KORVANTIS");
    EXPECT_EQ(write_level_set(reading.set), text);
    const std::vector<uint8_t> records = level_set_records(reading.set);
    // With both end iterators given, std::equal also compares the lengths, so a missing or surplus
    // level counts as a difference.
    EXPECT_TRUE(
        std::equal(records.begin(), records.end(), builtin_level_set.begin(), builtin_level_set.end()))
        << "the game's built-in set is this file";
}

class BuiltInLevel : public ::testing::TestWithParam<int> {};

// Takes each built-in level as a file of its own, without title or comments, so a failure names
// the level at fault. The level must pass both the reader and a direct call of check_level.
TEST_P(BuiltInLevel, ReadAndWrittenBackIsTheSameText)
{
    const std::string text = builtin_level_text(GetParam());
    const LevelSetReading reading = read_level_set(text);
    ASSERT_TRUE(reading.problems.empty()) << reading.problems.front();
    ASSERT_EQ(reading.set.levels.size(), 1u);
    EXPECT_EQ(write_level_set(reading.set), text);
    EXPECT_TRUE(check_level(reading.set.levels[0].cells).empty());
}

// Range leaves out its end, hence the + 1 that brings in the last level.
INSTANTIATE_TEST_SUITE_P(EveryLevel, BuiltInLevel, ::testing::Range(1, builtin_level_count + 1),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                             return "Level" + std::to_string(param_info.param);
                         });

// A small good set: a title, a comment, one level in the D/E/F style.
// Its level's row r stands on line r + 4.
std::string good_set()
{
    std::string text = "# title: Test\n\n# the only level\nACCCCCCCCCCCCCCCCCCB\n";
    // Row 5 holds the pairs G H at columns 3 and 4 and ] ^ at 11 and 12. The block has U V at
    // columns 7 and 8 of row 5, over T S in row 6. Other tests address these cells by number, so
    // moving a tile here means changing them too.
    for (int row = 1; row < 19; ++row)
        text += row == 5   ? "D  GH  UV  ]^      D\n"
                : row == 6 ? "D      TS          D\n"
                           : "D                  D\n";
    return text + "E                  F\n";
}

// The good set with `row` of its level replaced.
std::string set_with_row(int row, std::string_view replacement)
{
    std::string text = good_set();
    // "ACCC" first occurs at the top wall, as the title and comment lines don't contain it. From
    // there each step goes to the character after the next line feed, so row must be 0 to 19.
    size_t start = text.find("ACCC");
    for (int r = 0; r < row; ++r)
        start = text.find('\n', start) + 1;
    const size_t end = text.find('\n', start);
    // The line feed stays out of the replaced part, so the lines below keep their numbers even
    // when the replacement is shorter or longer than 20 cells, as RowTooShort and RowTooLong need.
    return text.replace(start, end - start, replacement);
}

TEST(LevelSetFile, ReadsTitleCommentsAndCells)
{
    const LevelSetReading reading = read_level_set(good_set());
    ASSERT_TRUE(reading.problems.empty()) << reading.problems.front();
    ASSERT_EQ(reading.set.levels.size(), 1u);
    EXPECT_EQ(reading.set.title, "Test");
    const Level& level = reading.set.levels[0];
    // The title line is kept in set.title and is not repeated among the level's comments.
    EXPECT_EQ(level.comments, std::vector<std::string>{"# the only level"});
    EXPECT_EQ(level.first_line, 4);
    // Cells lie row by row, 20 to a row: row 5, column 3 is index 103, and the bottom right corner
    // is index 399, the last one.
    EXPECT_EQ(level.cells[20 * 5 + 3], 'G');
    EXPECT_EQ(level.cells[20 * 19 + 19], 'F');
    EXPECT_EQ(write_level_set(reading.set), good_set());
}

TEST(LevelSetFile, TakesWindowsLineEndsAndWritesThemAsLineFeeds)
{
    std::string text = good_set();
    std::string crlf;
    // Gives every line feed a carriage return. If the reader kept it, each row would have 21 cells
    // and be refused.
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const LevelSetReading reading = read_level_set(crlf);
    ASSERT_TRUE(reading.problems.empty()) << reading.problems.front();
    EXPECT_EQ(write_level_set(reading.set), text);
}

TEST(LevelSetFile, LevelsStandApartByAnyNumberOfBlankLines)
{
    const std::string level = builtin_level_text(1);
    const LevelSetReading reading =
        read_level_set(level + "\n\n   \n" + level + "# end\n\n" + level + "\n\n");
    ASSERT_TRUE(reading.problems.empty()) << reading.problems.front();
    ASSERT_EQ(reading.set.levels.size(), 3u);
    EXPECT_EQ(reading.set.levels[1].first_line, 24);
    EXPECT_EQ(reading.set.levels[2].comments, std::vector<std::string>{"# end"});
    EXPECT_EQ(reading.set.title, "");
    EXPECT_TRUE(reading.set.closing_comments.empty());
}

TEST(LevelSetFile, OnlyTheFirstCommentNamesTheSet)
{
    const std::string level = builtin_level_text(1);
    // The title counts only in the very first comment. Here that is "# made by hand", so the set
    // has no title although the next line looks like one.
    EXPECT_EQ(read_level_set("# made by hand\n# title: Late\n" + level).set.title, "");
    EXPECT_EQ(read_level_set("#title:   Spaced out  \n" + level).set.title, "Spaced out");
    // A comment with no level after it has no level to belong to. It goes to closing_comments, and
    // writing puts it back after a blank line.
    const LevelSetReading closing = read_level_set(level + "\n# the end\n");
    EXPECT_EQ(closing.set.closing_comments, std::vector<std::string>{"# the end"});
    EXPECT_EQ(write_level_set(closing.set), level + "\n# the end\n");
}

TEST(LevelSetFile, HoldsUpToTheLevelsThatFitTheLevelPointer)
{
    std::string text;
    // Repeats the built-in levels in turn until the set is full. The extra line feed is the blank
    // line that ends each level.
    for (int k = 0; k < most_levels_in_a_set; ++k)
        text += builtin_level_text(k % builtin_level_count + 1) + "\n";
    const LevelSetReading full = read_level_set(text);
    EXPECT_TRUE(full.problems.empty()) << full.problems.front();
    EXPECT_EQ(level_set_records(full.set).size(), largest_level_set_bytes);

    const LevelSetReading over = read_level_set(text + builtin_level_text(1));
    ASSERT_EQ(over.problems.size(), 1u);
    EXPECT_EQ(over.problems[0],
              (LevelFileProblem{163 * 21 + 1, 1, "a set holds at most 163 levels; this is level 164"}));
}

TEST(LevelSetFile, ALargerFileIsRefusedUnread)
{
    // One byte over the limit, and a single endless row as well. That just one problem comes back,
    // the one about the size, shows that the rows were not looked at.
    const std::string text(largest_level_set_file_bytes + 1, 'A');
    const LevelSetReading reading = read_level_set(text);
    ASSERT_EQ(reading.problems.size(), 1u);
    EXPECT_EQ(reading.problems[0].message, "the file has " + std::to_string(text.size()) +
                                               " bytes, more than a set of 163 levels can be (" +
                                               std::to_string(largest_level_set_file_bytes) + ")");
    EXPECT_TRUE(reading.set.levels.empty());
    // The largest set that can be, with CRLF line ends, still fits.
    std::string crlf;
    // Each level takes 20 rows of 22 bytes and a blank line of 2, which is 442 bytes, so 163
    // levels come to 72,046. Only the size matters here; the text is never read as a set.
    for (int k = 0; k < most_levels_in_a_set; ++k)
        for (int row = 0; row <= level_rows; ++row)
            crlf += row == level_rows ? "\r\n" : "ACCCCCCCCCCCCCCCCCCB\r\n";
    EXPECT_LE(crlf.size(), largest_level_set_file_bytes);
}

// A text with a mistake in it and the problem its reading must report first. The name also becomes
// the test's name, so it may hold only letters, digits and underscores.
struct BadSet {
    std::string name;
    std::string text;
    LevelFileProblem problem; // the first, and for most rows the only one
};

// Prints the name alone, as the whole text of a set would bury the message of a failed check. It
// may stand in the unnamed namespace because BadSet does too.
std::ostream& operator<<(std::ostream& out, const BadSet& c)
{
    return out << c.name;
}

class BadSets : public ::testing::TestWithParam<BadSet> {};

TEST_P(BadSets, AreRefusedWithTheMistakeAndItsPlace)
{
    const LevelSetReading reading = read_level_set(GetParam().text);
    ASSERT_FALSE(reading.problems.empty());
    // Only the first problem is compared, since one mistake can give several: a block without its
    // lower row is reported at U and again at V. The order in which the reader reports is
    // therefore part of what is tested.
    EXPECT_EQ(reading.problems[0], GetParam().problem);
    EXPECT_EQ(describe_level_file_problem("castles.txt", reading.problems[0]),
              "castles.txt:" + std::to_string(GetParam().problem.line) + ":" +
                  std::to_string(GetParam().problem.column) + ": " + GetParam().problem.message);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EveryRule, BadSets,
    ::testing::Values(
        BadSet{"TopWallBroken", set_with_row(0, "ACCCCCCCCCCCCCCCCCCC"),
               {4, 20, "row 0 is the top wall, ACCCCCCCCCCCCCCCCCCB: 'B' here, not 'C'"}},
        BadSet{"BorderOfNeitherStyle", set_with_row(1, "R                  Q"),
               {5, 1, "the border is Q down the left and R down the right, or D down both sides with E and F "
                      "in row 19; 'R' begins neither"}},
        BadSet{"BordersMixed", set_with_row(7, "Q                  D"),
               {11, 1, "the border is in the D/E/F style: 'D' here, not 'Q'"}},
        BadSet{"RowNineteenWithoutItsCorner", set_with_row(19, "D                  F"),
               {23, 1, "the border is in the D/E/F style: 'E' here, not 'D'"}},
        BadSet{"TileInTheBorder", set_with_row(9, "e                  D"),
               {13, 1, "'e' is a tile, and tiles stand only inside the walls; the D/E/F border wants 'D' here"}},
        BadSet{"PairWithoutItsRightHalf", set_with_row(9, "D    G             D"),
               {13, 6, "'G' is the left half of a pair: 'H' must stand to its right, inside the walls"}},
        BadSet{"PairCutByTheWall", set_with_row(9, "D                 GD"),
               {13, 19, "'G' is the left half of a pair: 'H' must stand to its right, inside the walls"}},
        BadSet{"PairTheWrongWayRound", set_with_row(9, "D    ^]            D"),
               {13, 6, "'^' is the right half of a pair: ']' must stand to its left"}},
        BadSet{"BlockWithoutItsLowerRow", set_with_row(6, "D                  D"),
               {9, 8, "'U' is the top left of a block: 'U''V' over 'T''S', all four inside the walls"}},
        BadSet{"BlockCornerAlone", set_with_row(9, "D    i             D"),
               {13, 6, "'i' is the bottom right of a block: 'f''g' over 'h''i', all four inside the walls"}},
        BadSet{"BlockInRowNineteenHasNoRowBelow", set_with_row(19, "E  fg              F"),
               {23, 4, "'f' is the top left of a block: 'f''g' over 'h''i', all four inside the walls"}},
        BadSet{"CodeWithoutAGlyph", set_with_row(9, "D    z             D"),
               {13, 6, "'z' is no cell code: a cell holds a space, a wall (A-F, Q, R, or K N c d j k l m), or a "
                       "tile"}},
        BadSet{"ControlCode", set_with_row(9, std::string("D    \x01             D")),
               {13, 6, "byte 0x01 is no cell code: a cell holds a space, a wall (A-F, Q, R, or K N c d j k l m), "
                       "or a tile"}},
        BadSet{"NoBrick", set_with_row(5, "D          ]^      D"),
               {4, 1, "the level has no brick (G H), so it would be over at the ball's first step"}},
        BadSet{"RowTooShort", set_with_row(9, "D                 D"),
               {13, 20, "a row has 20 cell codes, this one has 19"}},
        BadSet{"RowTooLong", set_with_row(9, "D                  DD"),
               {13, 21, "a row has 20 cell codes, this one has 21"}},
        BadSet{"LevelCutShort", good_set().substr(0, good_set().rfind("E ")),
               {22, 1, "a level has 20 rows, this one has 19 (a blank line ends a level)"}},
        BadSet{"LevelsRunTogether", good_set() + builtin_level_text(1),
               {24, 1, "a level has 20 rows, this one has 40 (a blank line ends a level)"}},
        BadSet{"NoLevel", "# title: Empty\n\n# nothing here\n",
               {4, 1, "the file holds no level"}}),
    [](const ::testing::TestParamInfo<BadSet>& param_info) { return param_info.param.name; });
// clang-format on

TEST(LevelChecker, InnerWallsAndTheOtherGlyphsStandInside)
{
    LevelSetReading reading = read_level_set(good_set());
    // A reference into the reading, so the edit below changes the level in place.
    LevelRecord& cells = reading.set.levels[0].cells;
    const std::string inner = "ABCDEFQRKNcdjklm";
    // The 16 wall codes go to columns 1 to 16 of row 10, which is empty in the good set, so no
    // tile is cut by them.
    std::copy(inner.begin(), inner.end(), cells.begin() + 20 * 10 + 1);
    EXPECT_TRUE(check_level(cells).empty()) << check_level(cells).front();
}

TEST(LevelChecker, MarksEveryCellOfABrokenTileAndNothingElse)
{
    LevelSetReading reading = read_level_set(good_set());
    LevelRecord& cells = reading.set.levels[0].cells;
    // U, V and T are left without their block, and each is reported at its own cell, row by row:
    // (5, 7), (5, 8), (6, 7). The emptied cell is a plain space and gives no problem, nor do the
    // whole pairs beside the block.
    cells[20 * 6 + 8] = ' '; // the S under the V
    const std::vector<LevelProblem> problems = check_level(cells);
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].row, 5);
    EXPECT_EQ(problems[0].column, 7);
    EXPECT_EQ(problems[1].column, 8);
    EXPECT_EQ(problems[2].row, 6);
    EXPECT_EQ(problems[2].column, 7);
}

// The same mistakes are found in two ways: by check_level on the cells, with place_level_problems
// working out lines and columns, and by writing the set and reading it back. Both must give the
// same problems in the same order.
TEST(LevelChecker, ProblemsPlacedInTheWrittenTextAreThoseItsReadingFinds)
{
    LevelSet set = read_level_set(good_set()).set;
    set.levels.push_back(set.levels[0]);
    set.levels.push_back(set.levels[0]);
    // Two comment lines instead of one push the later rows down a line, so the placing has to
    // count the comments as the writer puts them out.
    set.levels[1].comments = {"# two", "# lines"};
    set.levels[2].cells[20 * 3 + 4] = 'H';
    set.levels[2].cells[20 * 19 + 0] = 'Q';
    // Clears rows 1 to 19 and leaves the top wall. The reader must still take a row of 20 spaces
    // for a row: if it ended the level there, it would report a short level, which check_level
    // never does.
    std::fill(set.levels[1].cells.begin() + level_columns, set.levels[1].cells.end(), ' ');
    std::vector<LevelFileProblem> placed;
    for (size_t k = 0; k < set.levels.size(); ++k)
        for (const LevelFileProblem& p : place_level_problems(set, k, check_level(set.levels[k].cells)))
            placed.push_back(p);
    EXPECT_EQ(read_level_set(write_level_set(set)).problems, placed);
    // Two empty lists would be equal as well; this makes sure there was something to compare.
    EXPECT_GT(placed.size(), 20u);
}

// The codes of a tile are listed row by row, and row and column say where the given code stands
// among them. S is at row 1, column 1 of a block two columns wide, so it is codes[1 * 2 + 1], the
// last of "UVTS".
TEST(LevelChecker, TileShapesAgreeWithTheTileList)
{
    for (const char c : tile_list) {
        const TileShape shape = tile_shape(static_cast<uint8_t>(c));
        SCOPED_TRACE(std::string("code ") + c);
        // Has to hold before the next line may index into codes, so it is an ASSERT.
        ASSERT_EQ(shape.codes.size(), static_cast<size_t>(shape.rows * shape.columns));
        EXPECT_EQ(shape.codes[static_cast<size_t>(shape.row * shape.columns + shape.column)], c);
    }
    EXPECT_EQ(tile_shape('G').codes, "GH");
    EXPECT_EQ(tile_shape('S').row, 1);
    EXPECT_EQ(tile_shape('S').column, 1);
    EXPECT_EQ(tile_shape('e').codes, "e");
    EXPECT_EQ(tile_shape('A').rows, 1);
}

bool glyph_is_blank(uint8_t code)
{
    // Every code has 100 pixels in a row, in code order: those of 'G', code 71, start at 7100. A
    // glyph counts as blank when all of them are 0.
    const auto first = tile_glyphs.begin() + code * 100;
    return std::all_of(first, first + 100, [](uint8_t pixel) { return pixel == 0; });
}

TEST(LevelChecker, TakesEveryPrintableCodeThatHasAGlyphAndNoOther)
{
    // A level with the code at a lone cell inside: only codes with a picture may stand there,
    // except a tile half, which is refused for standing alone.
    const LevelRecord base = read_level_set(good_set()).set.levels[0].cells;
    // Runs from '!' to '~'. The space is left out because it breaks the rule: it is allowed in a
    // cell although its glyph is blank, which the last check confirms.
    for (int code = 0x21; code < 0x7F; ++code) {
        LevelRecord cells = base;
        cells[20 * 12 + 9] = static_cast<uint8_t>(code);
        const std::vector<LevelProblem> problems = check_level(cells);
        // A half or corner of a tile is refused here for standing alone, not for being unknown.
        // Its shape has more than one code, which tells it from a code that no cell may hold.
        const bool taken = problems.empty() || tile_shape(static_cast<uint8_t>(code)).codes.size() > 1;
        SCOPED_TRACE(std::string("code ") + static_cast<char>(code));
        EXPECT_EQ(taken, !glyph_is_blank(static_cast<uint8_t>(code)));
    }
    EXPECT_TRUE(glyph_is_blank(tile_space));
}

TEST(LevelSetHash, TellsSetsApartAndNamesTheirScoreFiles)
{
    const LevelSet set = read_level_set(good_set()).set;
    // The hash is taken from the records, not the text, so comments and line ends have no part in
    // it.
    std::vector<uint8_t> records = level_set_records(set);
    const std::string hash = short_level_set_hash(records);
    EXPECT_EQ(hash.size(), 8u);
    EXPECT_EQ(full_level_set_hash(records).substr(0, 8), hash);
    EXPECT_EQ(level_set_score_file("levels/castles.txt", records), "castles-" + hash + ".dat");
    // Only the last extension goes. In what is left, each space, bracket and dot becomes an
    // underscore, so " (" and ")." give two each.
    EXPECT_EQ(level_set_score_file("/tmp/my set (2).levels.txt", records),
              "my_set__2__levels-" + hash + ".dat");
    // A leading dot starts no extension, so the whole name stays, with its dot replaced. An empty
    // path falls back to "levels".
    EXPECT_EQ(level_set_score_file(".txt", records), "_txt-" + hash + ".dat");
    EXPECT_EQ(level_set_score_file("", records), "levels-" + hash + ".dat");
    // Changes one cell, the G of the brick. The set now breaks a rule, but hashing doesn't check
    // the rules.
    records[20 * 5 + 3] = 'e';
    EXPECT_NE(short_level_set_hash(records), hash) << "an edited set has a table of its own";
}

} // namespace
