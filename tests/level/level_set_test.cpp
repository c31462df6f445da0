// The built-in levels against their table rows and the record rules; copying, completion and level moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <queue>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "level/level_set.h"
#include "level/tiles.h"
#include "pc/machine.h"
#include "screen/layers.h"

namespace {

// Checks the built-in level data as bytes first, then the functions that move through it. Helper
// code views one record by row and column and counts its tiles, and a parameterised fixture runs
// the record rules once for each row of the level table. Later tests drive level_ptr through
// next_level and previous_level, and copy_level then fills game.level_map from that offset. The
// game state, both layers and the set in force are shared globals, so the fixtures reset the state
// before a test, and the player-set fixture puts the built-in set back afterwards.
enum class Border : uint8_t { q_r, d_e_f };

// Whole tiles of each kind: a pair or a block counts once.
struct TileCounts {
    // The level table fills these fields by position, so their order matters: {33, 4, 0, 0, 0, 0,
    // 2, 0, 0, 0} means 33 bricks, 4 score blocks and 2 extra-ball pairs.
    int bricks = 0;
    int score_blocks = 0;
    int autopilot_blocks = 0;
    int fast_pairs = 0;
    int slow_pairs = 0;
    int invert_pairs = 0;
    int extra_ball_pairs = 0;
    int nail_pairs = 0;
    int clear_pairs = 0;
    int deflectors = 0;
    friend bool operator==(const TileCounts&, const TileCounts&) = default;
    // A new field must be added here by hand, and in the printer and count_tiles as well. The
    // defaulted comparison picks it up by itself, so a forgotten sum shows as a wrong total.
    TileCounts& operator+=(const TileCounts& other)
    {
        bricks += other.bricks;
        score_blocks += other.score_blocks;
        autopilot_blocks += other.autopilot_blocks;
        fast_pairs += other.fast_pairs;
        slow_pairs += other.slow_pairs;
        invert_pairs += other.invert_pairs;
        extra_ball_pairs += other.extra_ball_pairs;
        nail_pairs += other.nail_pairs;
        clear_pairs += other.clear_pairs;
        deflectors += other.deflectors;
        return *this;
    }
};

// GoogleTest finds this operator through the argument's namespace and uses it to print both sides
// when a count comparison fails.
std::ostream& operator<<(std::ostream& out, const TileCounts& c)
{
    return out << "{bricks " << c.bricks << ", score " << c.score_blocks << ", autopilot "
               << c.autopilot_blocks << ", fast " << c.fast_pairs << ", slow " << c.slow_pairs << ", invert "
               << c.invert_pairs << ", extra " << c.extra_ball_pairs << ", nail " << c.nail_pairs
               << ", clear " << c.clear_pairs << ", deflectors " << c.deflectors << "}";
}

// The parameter of LevelRecordTest: which record to read, which border style to expect and how
// many tiles of each kind it must hold.
struct LevelRow {
    int level;
    Border border;
    TileCounts counts;
};

void PrintTo(const LevelRow& c, std::ostream* out)
{
    *out << "level " << c.level << " " << c.counts;
}

// The level table of the set, one row per level.
constexpr std::array<LevelRow, builtin_level_count> level_table{{
    {1, Border::q_r, {33, 4, 0, 0, 0, 0, 2, 0, 0, 0}},
    {2, Border::d_e_f, {41, 3, 0, 1, 1, 0, 0, 0, 0, 0}},
    {3, Border::d_e_f, {52, 8, 1, 0, 0, 0, 0, 1, 0, 0}},
    {4, Border::d_e_f, {39, 4, 0, 1, 1, 0, 4, 1, 0, 0}},
    {5, Border::d_e_f, {3, 47, 0, 0, 0, 0, 0, 0, 0, 0}},
    {6, Border::q_r, {33, 4, 0, 0, 0, 2, 0, 1, 1, 0}},
    {7, Border::d_e_f, {28, 6, 0, 0, 0, 0, 0, 3, 0, 6}},
    {8, Border::d_e_f, {12, 1, 0, 2, 0, 3, 0, 0, 1, 0}},
    {9, Border::d_e_f, {18, 2, 0, 0, 0, 0, 0, 0, 0, 11}},
    {10, Border::d_e_f, {7, 1, 2, 13, 0, 6, 14, 0, 0, 6}},
    {11, Border::d_e_f, {46, 5, 0, 1, 0, 2, 2, 0, 0, 8}},
    {12, Border::d_e_f, {12, 0, 0, 0, 0, 5, 55, 0, 0, 0}},
    {13, Border::d_e_f, {28, 9, 0, 1, 1, 1, 0, 0, 0, 0}},
    {14, Border::d_e_f, {30, 0, 0, 0, 0, 1, 0, 0, 0, 12}},
    {15, Border::d_e_f, {31, 7, 0, 3, 0, 3, 4, 2, 1, 4}},
    {16, Border::d_e_f, {6, 13, 0, 0, 0, 0, 0, 0, 0, 7}},
    {17, Border::d_e_f, {6, 8, 0, 3, 2, 2, 12, 8, 0, 0}},
    {18, Border::d_e_f, {2, 0, 0, 10, 0, 7, 3, 4, 0, 11}},
    {19, Border::q_r, {24, 1, 0, 2, 1, 0, 0, 0, 0, 4}},
    {20, Border::q_r, {9, 4, 0, 2, 0, 3, 0, 1, 0, 58}},
    {21, Border::q_r, {10, 0, 1, 7, 3, 3, 0, 1, 0, 15}},
    {22, Border::q_r, {3, 0, 0, 0, 0, 0, 0, 9, 0, 0}},
}};

// These are the column sums of the table above, so changing a row means changing this line too.
// Extra-ball pairs, for example: 2 + 4 + 14 + 2 + 55 + 4 + 12 + 3 = 96.
constexpr TileCounts set_totals{473, 127, 4, 46, 9, 38, 96, 31, 3, 142};

constexpr std::array<std::string_view, level_rows> first_level{
    "ACCCCCCCCCCCCCCCCCCB", "Q                  R", "Q GHGH        GHGH R", "QGH]^GHGH  GHGH]^GHR",
    "Q GHGH GHUVGH GHGH R", "Q      GHTSGH      R", "Q     GHUVUVGH     R", "Q     GHTSTSGH     R",
    "Q      GHUVGH      R", "Q      GHTSGH      R", "Q                  R", "Q                  R",
    "Q   GH        GH   R", "Q    GHGHGHGHGH    R", "Q                  R", "Q                  R",
    "Q                  R", "Q                  R", "Q                  R", "Q                  R",
};

// Wall codes stop the flood in LetsTheBallReachEveryBrick and are barred from the interior of
// every level but the twelfth.
constexpr std::string_view wall_codes = "ABCDEFQR";
// Wall codes belong in this list because level 12 has walls inside its border. The codes O, P, J
// and L have effects too, but no built-in level may hold them.
constexpr std::string_view codes_used_by_the_set = " ABCDEFQRGHSTUVWXYZ[\\]^_`abefghi";
// Left and right halves alternate, so an even index is a left half and its partner follows it. W
// is at index 6 and its right half X at 7.
constexpr std::string_view pair_codes = "GH[\\]^WXYZ_`ab";

bool is_wall(uint8_t code)
{
    return wall_codes.find(static_cast<char>(code)) != std::string_view::npos;
}

// One level record, read through row and column.
struct Record {
    // Points into the built-in set without owning it. The accessor checks no bounds, so callers
    // must keep row and column within the record; row 5, column 10 reads byte 20 * 5 + 10 = 110.
    const uint8_t* bytes;
    uint8_t at(int row, int column) const { return bytes[level_columns * row + column]; }
};

// Levels count from 1 and offsets from 0, so level 3 starts at byte 2 * 400 = 800. The number
// isn't checked; it must lie between 1 and builtin_level_count.
Record record_of_level(int level)
{
    return Record{builtin_level_set.data() + (level - 1) * level_record_bytes};
}

TileCounts count_tiles(Record record)
{
    TileCounts counts;
    for (int position = 0; position < level_record_bytes; ++position) {
        // Only one cell of each tile is counted, the left half of a pair or the top-left cell of a
        // block, so the other cells fall to the default. A damaged tile can still be counted here;
        // HoldsOnlyCompleteTiles is the test that catches it.
        switch (record.bytes[position]) {
        case 'G':
            ++counts.bricks;
            break;
        case 'U':
            ++counts.score_blocks;
            break;
        case 'f':
            ++counts.autopilot_blocks;
            break;
        case 'W':
            ++counts.fast_pairs;
            break;
        case 'Y':
            ++counts.slow_pairs;
            break;
        case '[':
            ++counts.invert_pairs;
            break;
        case ']':
            ++counts.extra_ball_pairs;
            break;
        case '_':
            ++counts.nail_pairs;
            break;
        case 'a':
            ++counts.clear_pairs;
            break;
        case 'e':
            ++counts.deflectors;
            break;
        default:
            break;
        }
    }
    return counts;
}

std::string describe_cell(int row, int column)
{
    return "row " + std::to_string(row) + " column " + std::to_string(column);
}

class LevelRecordTest : public ::testing::TestWithParam<LevelRow> {
  protected:
    // The tests write to the global game state, so each one starts from a reset state and does not
    // depend on the order they run in.
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
    }
    Record record() const { return record_of_level(GetParam().level); }
};

// Pads the number to two digits, giving level03 and level12, so that the test names sort in level
// order. GoogleTest needs the names to be unique and free of spaces.
std::string name_of_level(const ::testing::TestParamInfo<LevelRow>& param_info)
{
    const int level = param_info.param.level;
    return std::string("level") + (level < 10 ? "0" : "") + std::to_string(level);
}

TEST_P(LevelRecordTest, HasTheTopWallAndTheBorderOfItsStyle)
{
    const Record level = record();
    EXPECT_EQ(level.at(0, 0), 'A');
    EXPECT_EQ(level.at(0, 19), 'B');
    for (int column = 1; column < 19; ++column)
        EXPECT_EQ(level.at(0, column), 'C') << describe_cell(0, column);
    for (int row = 1; row < level_rows; ++row) {
        SCOPED_TRACE(describe_cell(row, 0));
        if (GetParam().border == Border::q_r) {
            EXPECT_EQ(level.at(row, 0), 'Q');
            EXPECT_EQ(level.at(row, 19), 'R');
        } else {
            // In this style the sides are D in rows 1 to 18, and the last row closes them with E
            // on the left and F on the right.
            EXPECT_EQ(level.at(row, 0), row < 19 ? 'D' : 'E');
            EXPECT_EQ(level.at(row, 19), row < 19 ? 'D' : 'F');
        }
    }
}

TEST_P(LevelRecordTest, HoldsOnlyTheCodesOfTheSet)
{
    const Record level = record();
    // Row 0 and the two outer columns are left out because the border test pins them to exact
    // codes.
    for (int row = 1; row < level_rows; ++row)
        for (int column = 1; column < level_columns - 1; ++column)
            EXPECT_NE(codes_used_by_the_set.find(static_cast<char>(level.at(row, column))),
                      std::string_view::npos)
                << describe_cell(row, column) << " holds code " << int{level.at(row, column)};
}

TEST_P(LevelRecordTest, HoldsOnlyCompleteTiles)
{
    const Record level = record();
    // Cells outside the interior read as zero, which is no tile code. A half tile pressed against
    // the border therefore fails the comparison instead of matching a wall or reading beyond the
    // record.
    auto code_at = [&](int row, int column) -> uint8_t {
        if (row < 1 || row >= level_rows || column < 1 || column >= level_columns - 1)
            return 0;
        return level.at(row, column);
    };
    for (int row = 1; row < level_rows; ++row) {
        for (int column = 1; column < level_columns - 1; ++column) {
            SCOPED_TRACE(describe_cell(row, column));
            const uint8_t code = level.at(row, column);
            const size_t pair_index = pair_codes.find(static_cast<char>(code));
            if (pair_index != std::string_view::npos) {
                const bool is_left = pair_index % 2 == 0;
                if (is_left) {
                    // Both halves are checked, each from its own side. Looking only to the right
                    // of left halves would miss a right half that stands alone.
                    EXPECT_EQ(code_at(row, column + 1), pair_codes[pair_index + 1]);
                } else {
                    EXPECT_EQ(code_at(row, column - 1), pair_codes[pair_index - 1]);
                }
            }
            // Blocks: U V over T S and f g over h i, checked from their top-left cell.
            for (const std::string_view block : {std::string_view("UVTS"), std::string_view("fghi")}) {
                // The index within the block gives the cell's place in it: index / 2 is the row
                // and index % 2 the column. In level 1 the S at row 5, column 10 has index 3, so
                // its block must start at row 4, column 9, where the U stands.
                const size_t corner = block.find(static_cast<char>(code));
                if (corner == std::string_view::npos)
                    continue;
                const int top = row - static_cast<int>(corner / 2);
                const int left = column - static_cast<int>(corner % 2);
                EXPECT_EQ(code_at(top, left), block[0]);
                EXPECT_EQ(code_at(top, left + 1), block[1]);
                EXPECT_EQ(code_at(top + 1, left), block[2]);
                EXPECT_EQ(code_at(top + 1, left + 1), block[3]);
            }
        }
    }
}

TEST_P(LevelRecordTest, HasTheTileCountsOfItsTableRow)
{
    EXPECT_EQ(count_tiles(record()), GetParam().counts);
}

TEST_P(LevelRecordTest, LeavesTheServeCornerFree)
{
    // The ball is served at (10, 10): its first cells must be empty.
    EXPECT_EQ(record().at(1, 1), ' ');
}

TEST_P(LevelRecordTest, KeepsThePaddleRowsClear)
{
    // Row 18 holds the paddle band (y 185-187), which each paddle redraw wipes.
    for (int column = 1; column < level_columns - 1; ++column)
        EXPECT_EQ(record().at(18, column), ' ') << describe_cell(18, column);
}

TEST_P(LevelRecordTest, LetsTheBallReachEveryBrick)
{
    // Tiles give way when struck; only wall codes stand for good. Flood the
    // interior from the serve cell through everything but walls.
    const Record level = record();
    // A cell is marked when it is queued, not when it is taken out, so it enters the queue at most
    // once and the loop must end.
    std::array<bool, level_record_bytes> reached{};
    std::queue<int> open;
    // Position 21 is row 1, column 1. It is marked by hand because the loop below marks only the
    // neighbours it finds.
    open.push(level_columns + 1);
    reached[level_columns + 1] = true;
    while (!open.empty()) {
        const int position = open.front();
        open.pop();
        const int row = position / level_columns;
        const int column = position % level_columns;
        for (const auto& [dr, dc] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
            const int r = row + dr;
            const int c = column + dc;
            // This test must come before the index is worked out. It keeps the flood inside the
            // border, so row and column stay valid for the lookups below.
            if (r < 1 || r >= level_rows || c < 1 || c >= level_columns - 1)
                continue;
            const int next = level_columns * r + c;
            if (reached[static_cast<size_t>(next)] || is_wall(level.at(r, c)))
                continue;
            reached[static_cast<size_t>(next)] = true;
            open.push(next);
        }
    }
    for (int position = 0; position < level_record_bytes; ++position) {
        const uint8_t code = level.bytes[position];
        // Each half is checked by itself. Level 12 passes although its box is closed, because the
        // box holds extra balls and no bricks.
        if (code == tile_brick_left || code == tile_brick_right) {
            EXPECT_TRUE(reached[static_cast<size_t>(position)])
                << describe_cell(position / 20, position % 20) << " is walled in";
        }
    }
}

TEST_P(LevelRecordTest, IsCopiedWholeIntoTheMap)
{
    // level_ptr is a byte offset from the start of the set in force, not a level number; level 22
    // gives 21 * 400 = 8400. The test relies on the built-in set being in force.
    game.level_ptr = static_cast<uint16_t>((GetParam().level - 1) * level_record_bytes);
    copy_level();
    EXPECT_TRUE(std::equal(game.level_map.begin(), game.level_map.end(), record().bytes));
    EXPECT_FALSE(level_cleared()) << "every built-in level has bricks";
}

INSTANTIATE_TEST_SUITE_P(BuiltInSet, LevelRecordTest, ::testing::ValuesIn(level_table), name_of_level);

// A set is its records one after another and then a zero byte. Records start with the corner code
// A, so a zero in that place cannot be taken for another level.
TEST(LevelSetTest, EndsWithTheEndMarkAfterTwentyTwoRecords)
{
    for (int level = 1; level <= builtin_level_count; ++level)
        EXPECT_EQ(record_of_level(level).bytes[0], 'A') << "level " << level;
    EXPECT_EQ(builtin_level_set.back(), 0);
}

TEST(LevelSetTest, FirstLevelIsExactlyAsGiven)
{
    const Record level = record_of_level(1);
    for (size_t row = 0; row < first_level.size(); ++row) {
        // The records have no terminator between rows, so the length is passed explicitly. Without
        // it the string would run on into the following rows.
        const std::string stored(reinterpret_cast<const char*>(level.bytes + level_columns * row),
                                 level_columns);
        EXPECT_EQ(stored, first_level[row]) << "row " << row;
    }
}

TEST(LevelSetTest, HasTheTotalsOfTheTileCatalogue)
{
    TileCounts total;
    for (int level = 1; level <= builtin_level_count; ++level)
        total += count_tiles(record_of_level(level));
    EXPECT_EQ(total, set_totals);
}

// The list of allowed codes includes walls for the sake of level 12, so HoldsOnlyTheCodesOfTheSet
// would let a stray inner wall pass in another level. This test closes that gap.
TEST(LevelSetTest, OnlyLevelTwelveHasInnerWalls)
{
    for (int level = 1; level <= builtin_level_count; ++level) {
        if (level == 12)
            continue;
        const Record record = record_of_level(level);
        for (int row = 1; row < level_rows; ++row)
            for (int column = 1; column < level_columns - 1; ++column)
                EXPECT_FALSE(is_wall(record.at(row, column)))
                    << "level " << level << " " << describe_cell(row, column);
    }
}

// The box has its corners at rows 4 and 16 and columns 4 and 15. Its side codes are the reverse of
// the outer border: R stands on the left and Q on the right.
TEST(LevelSetTest, LevelTwelveLocksItsExtraBallsInAClosedBox)
{
    const Record level = record_of_level(12);
    EXPECT_EQ(level.at(4, 4), 'A');
    EXPECT_EQ(level.at(4, 15), 'B');
    EXPECT_EQ(level.at(16, 4), 'E');
    EXPECT_EQ(level.at(16, 15), 'F');
    for (int column = 5; column <= 14; ++column) {
        EXPECT_EQ(level.at(4, column), 'C') << "top edge, column " << column;
        EXPECT_EQ(level.at(16, column), 'D') << "bottom edge, column " << column;
    }
    int extra_balls_inside = 0;
    for (int row = 5; row <= 15; ++row) {
        EXPECT_EQ(level.at(row, 4), 'R') << "left side, row " << row;
        EXPECT_EQ(level.at(row, 15), 'Q') << "right side, row " << row;
        for (int column = 5; column <= 14; ++column) {
            // The comparison adds 0 or 1 for each left half. The inside is 11 rows by 10 columns,
            // five pairs to a row, which makes 11 * 5 = 55, the whole extra-ball count of this
            // level's table row.
            extra_balls_inside += level.at(row, column) == ']';
            EXPECT_NE(level.at(row, column), tile_brick_left) << "a brick inside the box";
        }
    }
    EXPECT_EQ(extra_balls_inside, 55);
}

TEST(LevelSetTest, LevelsEightAndSeventeenHaveTilesBelowThePaddle)
{
    // Counts cells that are not spaces, so a pair adds 2. That is enough here because the checks
    // only ask whether the count is zero.
    auto tiles_in_last_row = [](int level) {
        int tiles = 0;
        for (int column = 1; column < level_columns - 1; ++column)
            tiles += record_of_level(level).at(19, column) != ' ';
        return tiles;
    };
    for (int level = 1; level <= builtin_level_count; ++level) {
        if (level == 8 || level == 17) {
            EXPECT_GT(tiles_in_last_row(level), 0) << "level " << level;
        } else {
            EXPECT_EQ(tiles_in_last_row(level), 0) << "level " << level;
        }
    }
    // Columns 1 to 18 of the last row hold nine pairs side by side, so the loop steps by two and
    // checks both halves.
    const Record seventeen = record_of_level(17);
    for (int column = 1; column < level_columns - 1; column += 2) {
        EXPECT_EQ(seventeen.at(19, column), ']') << "column " << column;
        EXPECT_EQ(seventeen.at(19, column + 1), '^') << "column " << column + 1;
    }
}

TEST(LevelSetTest, LevelTwentyTwoHasARowOfNailsBetweenItsBricks)
{
    const Record level = record_of_level(22);
    // Nine pairs span the interior from wall to wall, which accounts for all 9 nail pairs in the
    // table row.
    for (int column = 1; column < level_columns - 1; column += 2) {
        EXPECT_EQ(level.at(8, column), '_') << "column " << column;
        EXPECT_EQ(level.at(8, column + 1), '`') << "column " << column + 1;
    }
    // Row 8 is filled with nails, so a brick is either above or below it and the two counts add up
    // to the table's 3. The conditional below picks the counter itself, not a copy of its value.
    int bricks_above = 0;
    int bricks_below = 0;
    for (int row = 1; row < level_rows; ++row)
        for (int column = 1; column < level_columns - 1; ++column)
            if (level.at(row, column) == tile_brick_left)
                (row < 8 ? bricks_above : bricks_below) += 1;
    EXPECT_EQ(bricks_above, 1);
    EXPECT_EQ(bricks_below, 2);
}

class LevelMoveTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
    }
};

TEST_F(LevelMoveTest, NextLevelWrapsToTheFirstAfterTheLast)
{
    game.level_ptr = 0;
    // The loop starts at 2 because the first call already leaves level 1: it must give offset 400,
    // and the last pass gives 8400. The assertion ends the test at the first wrong step, since
    // later ones would all be off as well.
    for (int level = 2; level <= builtin_level_count; ++level) {
        next_level();
        ASSERT_EQ(game.level_ptr, (level - 1) * level_record_bytes);
    }
    next_level();
    EXPECT_EQ(game.level_ptr, 0);
}

TEST_F(LevelMoveTest, PreviousLevelOnTheSecondGivesTheFirstAndKeepsTheCounter)
{
    game.level_ptr = level_record_bytes;
    // An arbitrary value that matches neither level, so any write to the counter by previous_level
    // or copy_level would show.
    game.level_number = 7;
    // Clears the map so that the final comparison can succeed only if copy_level really wrote it.
    game.level_map.fill(' ');
    previous_level();
    copy_level();
    EXPECT_EQ(game.level_ptr, 0);
    EXPECT_EQ(game.level_number, 7);
    EXPECT_TRUE(std::equal(game.level_map.begin(), game.level_map.end(), builtin_level_set.begin()));
}

// The last record starts at 21 * 400 = 8400. Moving on from there returns to 0, so the two moves
// undo each other across the wrap.
TEST_F(LevelMoveTest, PreviousLevelOnTheFirstGoesToTheLast)
{
    game.level_ptr = 0;
    previous_level();
    EXPECT_EQ(game.level_ptr, (builtin_level_count - 1) * level_record_bytes);
    next_level();
    EXPECT_EQ(game.level_ptr, 0);
}

// Rows map to y and columns to x, with half-open ranges of 10 pixels: row 2, column 3 covers x 30
// to 39 and y 20 to 29. A single non-zero pixel is enough.
bool cell_has_pixels(const Layer& layer, int row, int column)
{
    for (int y = 10 * row; y < 10 * row + 10; ++y)
        for (int x = 10 * column; x < 10 * column + 10; ++x)
            if (layer[pixel_offset(x, y)] != 0)
                return true;
    return false;
}

TEST_F(LevelMoveTest, DrawBricksDrawsTheInteriorOnlyIntoBothLayers)
{
    // Bricks everywhere, even in the border: only rows 1-19 of columns 1-18 are drawn.
    game.level_map.fill(tile_brick_left);
    // Both layers start at zero, so any non-zero pixel afterwards was put there by draw_bricks.
    screen.fill(0);
    collision_layer.fill(0);
    draw_bricks();
    for (int row = 0; row < level_rows; ++row) {
        for (int column = 0; column < level_columns; ++column) {
            SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column));
            // There is no upper limit on the row because the last row has no wall beneath it and
            // is drawn like the others.
            const bool interior = row >= 1 && column >= 1 && column <= 18;
            EXPECT_EQ(cell_has_pixels(collision_layer, row, column), interior);
            EXPECT_EQ(cell_has_pixels(screen, row, column), interior);
        }
    }
}

TEST_F(LevelMoveTest, DrawBricksLeavesSpacesUntouched)
{
    game.level_map.fill(' ');
    screen.fill(0);
    collision_layer.fill(0);
    draw_bricks();
    EXPECT_TRUE(
        std::all_of(collision_layer.begin(), collision_layer.end(), [](uint8_t p) { return p == 0; }));
    // The tile glyph set must be the selected one after the call even when there was nothing to
    // draw.
    EXPECT_EQ(game.glyph_set, GlyphSet::tile);
}

struct ClearedCase {
    const char* name;
    std::string_view cells; // written from position 21 on, over a map of spaces
    bool cleared;
};

void PrintTo(const ClearedCase& c, std::ostream* out)
{
    *out << c.name << " (\"" << c.cells << "\" " << (c.cleared ? "cleared" : "not cleared") << ")";
}

class LevelClearedTest : public ::testing::TestWithParam<ClearedCase> {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
    }
};

TEST_P(LevelClearedTest, CountsOnlyGAndH)
{
    game.level_map.fill(' ');
    // Position 21 is row 1, column 1. The longest case has 11 codes and so stays within that row;
    // the empty one leaves the map all spaces.
    std::copy(GetParam().cells.begin(), GetParam().cells.end(), game.level_map.begin() + 21);
    EXPECT_EQ(level_cleared(), GetParam().cleared);
}

// Only G and H count; uncounted bricks, score blocks and walls may stay.
constexpr std::array<ClearedCase, 6> cleared_cases{{
    {"EmptyMap", "", true},
    {"UncountedBrickLeft", "OP", true},
    {"ScoreBlockAndSpecials", "UV[\\]^_`abe", true},
    {"BrickLeft", "UVGH", false},
    {"LoneLeftHalf", "G", false},
    {"LoneRightHalf", "H", false},
}};

INSTANTIATE_TEST_SUITE_P(Maps, LevelClearedTest, ::testing::ValuesIn(cleared_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(LevelMoveTest, BrickInTheLastCellCountsToo)
{
    game.level_map.fill(' ');
    // Cell 399 is row 19, column 19, the last byte of the map. A scan that stopped one cell early,
    // or kept to the interior, would call this level cleared.
    game.level_map[399] = tile_brick_right;
    EXPECT_FALSE(level_cleared());
}

// A player's set in force: the moves wrap at its own end.
class PlayerSetTest : public LevelMoveTest {
  protected:
    // The set in force outlives the test. Without this, later tests that move or copy levels would
    // read the player's records instead of the built-in ones.
    void TearDown() override { use_builtin_level_set(); }

    // `count` records, each the built-in level of the same number (mod 22).
    static std::vector<uint8_t> records_of(int count)
    {
        std::vector<uint8_t> records;
        // Numbers beyond 22 start over, so record 23 is level 1 again. This lets a test build sets
        // larger than the built-in one.
        for (int k = 0; k < count; ++k) {
            const uint8_t* record = builtin_level_set.data() + (k % builtin_level_count) * level_record_bytes;
            records.insert(records.end(), record, record + level_record_bytes);
        }
        // The end mark is part of the format: three records take 3 * 400 + 1 = 1201 bytes.
        // BytesThatAreNoSetLeaveTheSetInForce expects a set without it to be refused.
        records.push_back(0);
        return records;
    }
};

TEST_F(PlayerSetTest, ThreeLevelsWrapAndStepBackToTheirLast)
{
    ASSERT_TRUE(use_level_set(records_of(3)));
    EXPECT_EQ(levels_in_force(), 3);
    game.level_ptr = 0;
    next_level();
    next_level();
    EXPECT_EQ(game.level_ptr, 2 * level_record_bytes);
    next_level();
    EXPECT_EQ(game.level_ptr, 0);
    // Stepping back from the first level must land on the third record of this set at 800, not on
    // the built-in set's last at 8400.
    previous_level();
    EXPECT_EQ(game.level_ptr, 2 * level_record_bytes);
    copy_level();
    EXPECT_TRUE(std::equal(game.level_map.begin(), game.level_map.end(),
                           builtin_level_set.begin() + 2 * level_record_bytes));
}

TEST_F(PlayerSetTest, TheLargestSetEndsWhereTheLevelPointerStillReaches)
{
    ASSERT_TRUE(use_level_set(records_of(most_levels_in_a_set)));
    // The largest set has 163 levels, because its last record starts at 162 * 400 = 64800. Its
    // records end at 65200, which still fits in 16 bits, while one more would end at 65600 and
    // overflow.
    game.level_ptr = static_cast<uint16_t>((most_levels_in_a_set - 1) * level_record_bytes);
    next_level();
    EXPECT_EQ(game.level_ptr, 0);
    previous_level();
    EXPECT_EQ(game.level_ptr, 64800);
}

TEST_F(PlayerSetTest, BytesThatAreNoSetLeaveTheSetInForce)
{
    // Puts a set of two levels in force first, so a refused set that still changed something would
    // show as a count other than 2.
    ASSERT_TRUE(use_level_set(records_of(2)));
    std::vector<uint8_t> cut = records_of(3);
    // Removes the end mark, leaving three whole records in 1200 bytes. The other bad inputs are a
    // lone end mark, one record too many and no bytes at all.
    cut.pop_back();
    for (const std::vector<uint8_t>& bad :
         {std::vector<uint8_t>{0}, cut, records_of(most_levels_in_a_set + 1), std::vector<uint8_t>{}}) {
        EXPECT_FALSE(use_level_set(bad)) << bad.size() << " bytes";
        EXPECT_EQ(levels_in_force(), 2);
    }
}

} // namespace
