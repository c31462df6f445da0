// Tile effects: removal by position, points and tones, and what each kind of tile changes.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_state.h"
#include "core/pacing.h"
#include "golden.h"
#include "hosts/headless/headless_backend.h"
#include "level/level_set.h"
#include "level/tile_effects.h"
#include "level/tiles.h"
#include "pc/machine.h"
#include "screen/layers.h"
#include "sound/speaker.h"

namespace {

// Strikes single tiles on a prepared playfield and compares everything that may change: the map,
// both pixel layers, the score, the tone and the ball or timer fields. The fixture fills these
// with recognisable values, place writes a tile into the map, and strike runs the effect for the
// code found at the struck cell. A table of removal cases feeds the map, pixel, score and tone
// checks and also a recorded trace of the speaker output. The remaining tests cover what is
// special to one kind of tile. All of them work on the global game state and machine, so SetUp has
// to run before a tile is placed.
constexpr uint8_t untouched_code = '#';
// The two layers start at different non-zero values, and both lie outside the backdrop's range of
// 100 to 149. An erased pixel therefore never looks like one that was left alone.
constexpr uint8_t screen_before = 7;
constexpr uint8_t collision_before = 9;
// Twenty columns of 10 pixels. Beyond this x the panel begins, and it changes with the score.
constexpr int playfield_width = 200;

// The right and bottom edges are exclusive, so a rectangle of zero size contains no pixel.
// StrikeOnACodeWithoutEffectChangesNothing uses that to demand that nothing was erased.
struct Rect {
    int x, y, width, height;
    bool contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The tone as the game state holds it right after start_tone.
struct Tone {
    uint16_t length;
    uint16_t divisor;
    int16_t slide;
    friend bool operator==(const Tone&, const Tone&) = default;
};

// Brings a preset into the same form as the game's three tone fields, so the two can be compared
// and printed as one value.
Tone tone_of(const TonePreset& preset)
{
    return Tone{preset.length, preset.divisor, preset.slide};
}

std::ostream& operator<<(std::ostream& out, const Tone& tone)
{
    return out << "Tone{length " << tone.length << ", divisor " << tone.divisor << ", slide " << tone.slide
               << "}";
}

// Length and divisor are the values SetUp writes, and the slide is expected as the reset leaves
// it. The odd divisor shows up any effect that writes a tone, even one of length zero.
constexpr Tone no_tone_started{0, 1234, 0};

// Playfield with a patterned backdrop, a dirty screen and a fully solid collision layer,
// so that every erased pixel shows.
class TileEffectTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        // The backdrop runs 100, 101 and so on to 149 and then repeats. Pixels restored from a
        // neighbouring offset therefore differ from the expected ones, which a flat colour would
        // hide.
        for (size_t i = 0; i < backdrop_buffer.size(); ++i)
            backdrop_buffer[i] = static_cast<uint8_t>(100 + i % 50);
        screen.fill(screen_before);
        collision_layer.fill(collision_before);
        game.level_map.fill(untouched_code);
        game.tone_length = 0;
        game.tone_divisor = 1234;
    }

    // Returns a reference into the global map, so the helpers can write through it. Nothing checks
    // the range.
    static uint8_t& map_cell(int row, int column)
    {
        return game.level_map[static_cast<size_t>(level_columns * row + column)];
    }

    static void place(int row, int column, std::string_view codes)
    {
        // Pairs are written in one row, blocks as two rows of two.
        if (codes.size() == 4) {
            // Four codes always mean a block, given as top row and then bottom row: UVTS puts T
            // under U and S under V. Two pairs passed as one string also become a square, one pair
            // above the other.
            map_cell(row, column) = static_cast<uint8_t>(codes[0]);
            map_cell(row, column + 1) = static_cast<uint8_t>(codes[1]);
            map_cell(row + 1, column) = static_cast<uint8_t>(codes[2]);
            map_cell(row + 1, column + 1) = static_cast<uint8_t>(codes[3]);
            return;
        }
        for (size_t i = 0; i < codes.size(); ++i)
            map_cell(row, column + static_cast<int>(i)) = static_cast<uint8_t>(codes[i]);
    }

    static void strike(int row, int column)
    {
        const int position = 20 * row + column;
        // The position must agree with row and column: row 5, column 9 is 109. A failed assertion
        // leaves only this helper, so the calling test goes on with its own checks.
        ASSERT_TRUE(run_tile_effect(map_cell(row, column), HitCell{row, column, position}));
    }

    static Tone current_tone() { return {game.tone_length, game.tone_divisor, game.tone_slide}; }

    static void expect_only_erased(const Rect& area)
    {
        int wrong = 0;
        // The playfield only: the panel shows the score and counters that effects update.
        for (int y = 0; y < screen_height; ++y) {
            for (int x = 0; x < playfield_width; ++x) {
                const size_t i = pixel_offset(x, y);
                const bool inside = area.contains(x, y);
                // An erased pixel shows the backdrop on the screen and is zero in the collision
                // layer; the rest must keep the values from SetUp.
                const uint8_t want_screen = inside ? backdrop_buffer[i] : screen_before;
                const uint8_t want_collision = inside ? 0 : collision_before;
                // The count goes up only for a wrong pixel, and just the first five are reported
                // one by one. The final check still gives the full number.
                if ((screen[i] != want_screen || collision_layer[i] != want_collision) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") "
                                  << (inside ? "not erased" : "erased");
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

struct RemovalCase {
    const char* name;
    std::string_view codes; // the tile, as placed at (row, column)
    // Row and column are the tile's top-left cell, while the struck cell may be any cell of it.
    // That is how the table shows that the whole tile goes whichever part is hit.
    int row;
    int column;
    int struck_row;
    int struck_column;
    // In pixels and with x first, unlike the row and column above: a pair at row 5, column 8 gives
    // {80, 50, 20, 10}.
    Rect erased;
    uint32_t points;
    // Empty means that the strike must leave the tone fields as they were.
    std::optional<TonePreset> tone;
};

std::ostream& operator<<(std::ostream& out, const RemovalCase& c)
{
    return out << c.name;
}

// Takes the parameter through WithParamInterface because TileEffectTest already derives from the
// GoogleTest base class; TestWithParam would bring in a second copy of that base.
class TileRemovalTest : public TileEffectTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(TileRemovalTest, RemovesTheWholeTileByPosition)
{
    const RemovalCase& c = GetParam();
    place(c.row, c.column, c.codes);
    strike(c.struck_row, c.struck_column);

    // The shape follows from the number of codes: four are two rows of two, fewer are a single
    // row. This must stay in step with how place reads them.
    const int tile_rows = c.codes.size() == 4 ? 2 : 1;
    const int tile_columns = c.codes.size() == 4 ? 2 : static_cast<int>(c.codes.size());
    // Goes through the whole map, not just the tile, so an effect that also cleared a neighbouring
    // cell would fail.
    for (int position = 0; position < level_cells; ++position) {
        const int row = position / 20;
        const int column = position % 20;
        const bool in_tile =
            row >= c.row && row < c.row + tile_rows && column >= c.column && column < c.column + tile_columns;
        EXPECT_EQ(map_cell(row, column), in_tile ? ' ' : untouched_code)
            << "row " << row << " column " << column;
    }
    expect_only_erased(c.erased);
}

TEST_P(TileRemovalTest, GivesItsPointsOnceAndItsTone)
{
    const RemovalCase& c = GetParam();
    place(c.row, c.column, c.codes);
    strike(c.struck_row, c.struck_column);
    // The score starts from the reset state, so it equals the points of this one strike. A block
    // must give 1000 in total and not 1000 for each of its four cells.
    EXPECT_EQ(game.score, c.points);
    if (c.tone) {
        EXPECT_EQ(current_tone(), tone_of(*c.tone));
    } else {
        EXPECT_EQ(current_tone(), no_tone_started) << "no tone starts";
    }
}

// A brick scores 15 though its legend line says 100: kept on purpose.
const RemovalCase removal_cases[] = {
    {"BrickRightHalfAtRow5Column9", "GH", 5, 8, 5, 9, {80, 50, 20, 10}, 15, tone_brick},
    {"BrickLeftHalf", "GH", 2, 1, 2, 1, {10, 20, 20, 10}, 15, tone_brick},
    {"UncountedBrickLeft", "OP", 3, 5, 3, 5, {50, 30, 20, 10}, 15, tone_brick},
    {"UncountedBrickRight", "OP", 3, 5, 3, 6, {50, 30, 20, 10}, 15, tone_brick},
    {"BonusCellL", "L", 4, 4, 4, 4, {40, 40, 10, 10}, 99, tone_bonus},
    {"BonusCellJ", "J", 19, 18, 19, 18, {180, 190, 10, 10}, 99, tone_bonus},
    {"ScoreBlockBottomRightAtRow9Column11", "UVTS", 8, 10, 9, 11, {100, 80, 20, 20}, 1000, tone_block},
    {"ScoreBlockBottomLeft", "UVTS", 8, 10, 9, 10, {100, 80, 20, 20}, 1000, tone_block},
    {"ScoreBlockTopLeft", "UVTS", 8, 10, 8, 10, {100, 80, 20, 20}, 1000, tone_block},
    {"ScoreBlockTopRight", "UVTS", 8, 10, 8, 11, {100, 80, 20, 20}, 1000, tone_block},
    {"ScoreBlockAtTheBottomRow", "UVTS", 18, 17, 19, 18, {170, 180, 20, 20}, 1000, tone_block},
    {"InvertLeft", "[\\", 6, 3, 6, 3, {30, 60, 20, 10}, 0, tone_invert},
    {"InvertRight", "[\\", 6, 3, 6, 4, {30, 60, 20, 10}, 0, tone_invert},
    {"ExtraBallLeft", "]^", 7, 9, 7, 9, {90, 70, 20, 10}, 0, tone_extra_ball},
    {"ExtraBallRight", "]^", 7, 9, 7, 10, {90, 70, 20, 10}, 0, tone_extra_ball},
    {"FastLeft", "WX", 1, 17, 1, 17, {170, 10, 20, 10}, 0, tone_fast},
    {"FastRight", "WX", 1, 17, 1, 18, {170, 10, 20, 10}, 0, tone_fast},
    {"SlowLeft", "YZ", 10, 1, 10, 1, {10, 100, 20, 10}, 0, tone_slow},
    {"SlowRight", "YZ", 10, 1, 10, 2, {10, 100, 20, 10}, 0, tone_slow},
    {"NailLeft", "_`", 8, 5, 8, 5, {50, 80, 20, 10}, 0, std::nullopt},
    {"NailRight", "_`", 8, 5, 8, 6, {50, 80, 20, 10}, 0, std::nullopt},
    {"Deflector", "e", 12, 7, 12, 7, {70, 120, 10, 10}, 0, tone_deflector},
    {"ClearLeft", "ab", 9, 9, 9, 9, {90, 90, 20, 10}, 0, std::nullopt},
    {"ClearRight", "ab", 9, 9, 9, 10, {90, 90, 20, 10}, 0, std::nullopt},
    {"AutopilotTopLeft", "fghi", 2, 3, 2, 3, {30, 20, 20, 20}, 0, tone_autopilot},
    {"AutopilotTopRight", "fghi", 2, 3, 2, 4, {30, 20, 20, 20}, 0, tone_autopilot},
    {"AutopilotBottomLeft", "fghi", 2, 3, 3, 3, {30, 20, 20, 20}, 0, tone_autopilot},
    {"AutopilotBottomRight", "fghi", 2, 3, 3, 4, {30, 20, 20, 20}, 0, tone_autopilot},
};

INSTANTIATE_TEST_SUITE_P(Tiles, TileRemovalTest, ::testing::ValuesIn(removal_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What the speaker plays, frame by frame, after each strike of the table above: a changed preset,
// slide or length shows here as a changed line. Rewritten with KORVANTIS_REGENERATE=1.
TEST_F(TileEffectTest, EveryStruckTileSoundsAsRecorded)
{
    std::ostringstream trace;
    trace << "# For each strike: the divisor of every frame the speaker is on, until it goes off\n";
    for (const RemovalCase& c : removal_cases) {
        // Called by hand for each case, since the framework runs it only once per test. Otherwise
        // the tone and map of one strike would carry over into the next line of the trace.
        SetUp();
        place(c.row, c.column, c.codes);
        strike(c.struck_row, c.struck_column);
        trace << c.name << ":";
        int frames_on = 0;
        // Runs on while no frame has sounded yet, then for as long as the gate stays on. The limit
        // of 1000 frames keeps a tone that never stops from hanging the test.
        for (int frame = 0; frame < 1000 && (frames_on == 0 || machine().speaker.gate_on); ++frame) {
            update_tone();
            if (machine().speaker.gate_on) {
                trace << " " << machine().speaker.divisor;
                // If nothing has sounded and no tone length is left, the tile is silent and
                // waiting longer would change nothing. Nail and clear pairs take this way out.
                ++frames_on;
            } else if (frames_on == 0 && game.tone_length == 0) {
                break;
            }
        }
        trace << (frames_on == 0 ? " silent" : ", then off") << "\n";
    }
    const std::filesystem::path golden = std::filesystem::path(KORVANTIS_LEVEL_GOLDEN) / "tile_tones.txt";
    // A run that rewrites the file compares nothing, so it ends as skipped rather than passed.
    if (regenerating()) {
        write_golden(golden, trace.str());
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_TRUE(matches_golden_text(golden, trace.str()));
}

TEST(TileListTest, FindsEveryCodeAtItsPlaceInTheList)
{
    for (size_t i = 0; i < tile_list.size(); ++i)
        EXPECT_EQ(find_tile(static_cast<uint8_t>(tile_list[i])), static_cast<int>(i))
            << "code " << tile_list[i];
}

TEST(TileListTest, WallsSpacesAndOtherCodesHaveNoEffect)
{
    for (const char code : std::string_view(" ABCDEFQRKNcdjklm\x7f"))
        EXPECT_EQ(find_tile(static_cast<uint8_t>(code)), -1) << "code " << int{code};
    // Zero needs its own check because a string view made from a literal stops before the
    // terminator, so the loop above never tries it.
    EXPECT_EQ(find_tile(0), -1) << "the terminating zero is no code";
}

TEST_F(TileEffectTest, StrikeOnACodeWithoutEffectChangesNothing)
{
    place(4, 4, "A");
    const auto map_before = game.level_map;
    // Calls the effect directly because strike asserts that an effect was found. The map copy is
    // taken after placing the tile, so it holds the A as well.
    EXPECT_FALSE(run_tile_effect('A', HitCell{4, 4, 84}));
    EXPECT_FALSE(run_tile_effect(' ', HitCell{4, 5, 85}));
    EXPECT_EQ(game.level_map, map_before);
    expect_only_erased(Rect{0, 0, 0, 0});
}

TEST_F(TileEffectTest, TwoInvertPairsRestoreNormalSteering)
{
    place(3, 3, "[\\");
    place(5, 5, "[\\");
    strike(3, 4);
    // Each strike flips the whole byte, from 0 to 0xFF and back to 0. One pair is hit on its right
    // half and the other on its left.
    EXPECT_EQ(game.controls_inverted, 0xFF);
    strike(5, 5);
    EXPECT_EQ(game.controls_inverted, 0);
}

TEST_F(TileEffectTest, FastAndSlowPairsSetTheStepMask)
{
    place(3, 3, "WX");
    place(4, 3, "WX");
    place(5, 3, "YZ");
    // The mask goes 3, 1, 1, 3 over the three strikes. The second one shows that a fast pair sets
    // the value instead of shifting or toggling it.
    game.ball_step_mask = 3;
    strike(3, 3);
    EXPECT_EQ(game.ball_step_mask, 1);
    strike(4, 4);
    EXPECT_EQ(game.ball_step_mask, 1) << "fast while fast stays fast";
    strike(5, 4);
    EXPECT_EQ(game.ball_step_mask, 3);
}

struct ExtraBallCase {
    const char* name;
    uint8_t balls_before;
    uint8_t balls_after;
};

// The counts are widened to int because a uint8_t would be printed as a character.
void PrintTo(const ExtraBallCase& c, std::ostream* out)
{
    *out << c.name << " (" << int{c.balls_before} << " -> " << int{c.balls_after} << ")";
}

class ExtraBallTest : public TileEffectTest, public ::testing::WithParamInterface<ExtraBallCase> {};

TEST_P(ExtraBallTest, AddsOneUpToTheLargestCountTheByteHolds)
{
    place(3, 3, "]^");
    game.balls_left = GetParam().balls_before;
    strike(3, 3);
    EXPECT_EQ(game.balls_left, GetParam().balls_after);
}

// The 8-bit count keeps its largest value rather than wrap to no balls.
const ExtraBallCase extra_ball_cases[] = {
    {"NoneLeft", 0, 1},           {"Two", 2, 3},          {"TwoBelowTheTop", 253, 254},
    {"OneBelowTheTop", 254, 255}, {"AtTheTop", 255, 255},
};

INSTANTIATE_TEST_SUITE_P(Counts, ExtraBallTest, ::testing::ValuesIn(extra_ball_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(TileEffectTest, NailLosesTheBallWhereverItIs)
{
    place(8, 5, "_`");
    // The ball starts with both steps non-zero and away from y 195, so each expected change is
    // visible. Its x must survive the strike unchanged.
    game.ball_x = 57;
    game.ball_y = 92;
    game.ball_dx = -1;
    game.ball_dy = 2;
    strike(8, 6);
    EXPECT_EQ(game.ball_y, 195);
    EXPECT_EQ(game.ball_dx, 0);
    EXPECT_EQ(game.ball_dy, 0);
    EXPECT_EQ(game.ball_x, 57);
}

TEST_F(TileEffectTest, AutopilotBlockSetsTheTimerWithoutAdding)
{
    place(2, 3, "fghi");
    // Starts from a timer that is still running: adding would give 5100, setting gives 5000.
    game.autopilot_timer = 100;
    strike(3, 4);
    EXPECT_EQ(game.autopilot_timer, 5000);
}

struct DeflectionCase {
    const char* name;
    // The first entry is the starting step, so a list of n values needs n - 1 deflectors.
    std::vector<int16_t> dy_sequence; // before the first deflector, then after each one
};

void PrintTo(const DeflectionCase& c, std::ostream* out)
{
    *out << c.name << " (dy";
    for (const int16_t dy : c.dy_sequence)
        *out << " " << dy;
    *out << ")";
}

class DeflectionTest : public TileEffectTest, public ::testing::WithParamInterface<DeflectionCase> {};

TEST_P(DeflectionTest, TogglesTheVerticalStepSizeAndKeepsItsSign)
{
    // The cases fix this rule for the size of the step: 2 becomes 1, and other sizes grow by one,
    // so 1 gives 2 and 3 gives 4. The sign stays, so -2 becomes -1.
    const std::vector<int16_t>& sequence = GetParam().dy_sequence;
    game.ball_dy = sequence.front();
    game.ball_dx = -2;
    for (size_t i = 1; i < sequence.size(); ++i) {
        // A struck deflector is removed, so each step places a fresh one in the next column: 1, 2,
        // 3 along row 10.
        place(10, static_cast<int>(i), "e");
        strike(10, static_cast<int>(i));
        EXPECT_EQ(game.ball_dy, sequence[i]) << "after deflector " << i;
    }
    EXPECT_EQ(game.ball_dx, -2);
}

const DeflectionCase deflection_cases[] = {
    {"DownFromOne", {1, 2, 1, 2}}, {"DownFromTwo", {2, 1, 2}},         {"UpFromOne", {-1, -2, -1, -2}},
    {"UpFromTwo", {-2, -1, -2}},   {"DebugStepsGrowByOne", {3, 4, 5}}, {"DebugStepsUpGrowByOne", {-3, -4}},
};

INSTANTIATE_TEST_SUITE_P(Sequences, DeflectionTest, ::testing::ValuesIn(deflection_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class ClearPairTest : public TileEffectTest {
  protected:
    // Measures one delay on the machine's own clock instead of assuming a figure. The result
    // depends on game.frame_delay_count, so a test must set that first.
    static uint64_t cost_of_one_frame_delay()
    {
        const uint64_t before = machine().now_units;
        frame_delay();
        return machine().now_units - before;
    }
};

TEST_F(ClearPairTest, RemovesEveryBrickWithTenFrameDelaysEach)
{
    game.frame_delay_count = 50;
    const uint64_t per_delay = cost_of_one_frame_delay();
    // If a delay cost nothing, the later comparison would hold as 0 == 0 however many delays were
    // made.
    ASSERT_GT(per_delay, 0u);
    // Four codes are laid out as a square, so this places one brick in row 2 and another below it
    // in row 3, both in columns 1 and 2.
    place(2, 1, "GHGH");
    place(2, 5, "OP");
    place(4, 7, "UVTS");
    place(19, 17, "GH");
    place(12, 9, "ab");
    const uint32_t score_before = game.score;

    const uint64_t before = machine().now_units;
    strike(12, 10);
    const uint64_t spent = machine().now_units - before;

    // Three bricks are on the map, two from the square and one in the last row, so 30 delays are
    // due. The uncounted brick and the score block must add no time.
    EXPECT_EQ(spent, 3 * 10 * per_delay);
    EXPECT_TRUE(level_cleared());
    EXPECT_EQ(game.score, score_before) << "cleared bricks give no points";
    EXPECT_EQ(current_tone(), no_tone_started) << "no tone starts";
    EXPECT_EQ(game.level_map[20 * 2 + 5], 'O') << "uncounted bricks stay";
    EXPECT_EQ(game.level_map[20 * 4 + 7], 'U') << "score blocks stay";
    // Pixel (15, 25) lies in row 2, column 1, the left half of the upper brick of the square.
    EXPECT_EQ(collision_layer[pixel_offset(15, 25)], 0) << "first brick erased";
    EXPECT_EQ(collision_layer[pixel_offset(185, 195)], 0) << "brick in the last row erased";
    EXPECT_EQ(collision_layer[pixel_offset(55, 35)], collision_before) << "uncounted brick still solid";
}

TEST_F(ClearPairTest, AloneRemovesOnlyItselfAndEndsTheLevel)
{
    game.frame_delay_count = 50;
    place(12, 9, "ab");
    const uint64_t before = machine().now_units;
    strike(12, 9);
    // The waiting belongs to the bricks and not to the clear pair, so without bricks the clock
    // must stand exactly still.
    EXPECT_EQ(machine().now_units, before) << "no brick, no wait";
    EXPECT_TRUE(level_cleared());
    expect_only_erased(Rect{90, 120, 20, 10});
}

TEST_F(ClearPairTest, TakesOnlyWholeBrickPairs)
{
    // A lone right half at the start of a row is no pair: the scan pairs G with the H after it.
    place(3, 1, "HGH");
    // Called directly, without striking a clear pair, so that only the scan itself acts on the
    // map.
    clear_all_bricks();
    EXPECT_EQ(game.level_map[20 * 3 + 1], 'H');
    EXPECT_EQ(game.level_map[20 * 3 + 2], ' ');
    EXPECT_EQ(game.level_map[20 * 3 + 3], ' ');
}

} // namespace
