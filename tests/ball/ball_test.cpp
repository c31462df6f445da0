// Ball motion and collision: the bounce for every corner mask, the hit cell, un-sticking, the paddle line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ball/ball.h"
#include "ball/paddle.h"
#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "level/level_set.h"
#include "pc/machine.h"
#include "screen/layers.h"
#include "sound/speaker.h"

namespace {

// Checks the ball by painting solid pixels into the collision layer, placing tiles in the level
// map, setting position and step, and then running one routine and reading the game state back.
// That state and the layers are globals, so the BallTest fixture resets what the motion tests
// depend on before each test. The table-driven suites derive from it and take their rows as
// parameters, with the expected outcome stored beside the input. The last test leaves motion aside
// and compares the drawn picture pixel by pixel.
struct Step {
    int dx;
    int dy;
    friend bool operator==(Step, Step) = default;
};

// Used for failed comparisons of two steps and by the PrintTo functions below.
std::ostream& operator<<(std::ostream& out, Step step)
{
    return out << "(" << step.dx << ", " << step.dy << ")";
}

// An empty playfield: no walls, no tiles, a space in every map cell.
class BallTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        // The layer is shared by the whole test program, so pixels painted by an earlier test
        // would block this one.
        collision_layer.fill(0);
        // A space makes a hit a plain bounce; a test that wants a tile effect writes its letters
        // over this.
        game.level_map.fill(' ');
        put_ball(100, 100, +1, +1);
    }

    // Also zeroes blocked_moves, so a test that needs a count must set it after this call.
    static void put_ball(uint16_t x, uint16_t y, int16_t dx, int16_t dy)
    {
        game.ball_x = x;
        game.ball_y = y;
        game.ball_dx = dx;
        game.ball_dy = dy;
        game.blocked_moves = 0;
    }

    // Makes the chosen corner pixels of the ball's box at (x, y) solid.
    static void make_corners_solid(int x, int y, uint8_t mask)
    {
        // The ball's box is 4 pixels wide and high, so its far corners lie at +3. Calls add up:
        // nothing painted earlier is removed.
        if (mask & corner_top_left)
            collision_layer[pixel_offset(x, y)] = 1;
        if (mask & corner_top_right)
            collision_layer[pixel_offset(x + 3, y)] = 1;
        if (mask & corner_bottom_left)
            collision_layer[pixel_offset(x, y + 3)] = 1;
        if (mask & corner_bottom_right)
            collision_layer[pixel_offset(x + 3, y + 3)] = 1;
    }

    static Step current_step() { return {game.ball_dx, game.ball_dy}; }
};

struct BounceCase {
    const char* name;
    uint8_t mask;
    Step after; // from a ball moving (+1, +1)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// The mask is widened to int because a uint8_t would print as a character.
void PrintTo(const BounceCase& c, std::ostream* out)
{
    *out << c.name << " (mask " << int{c.mask} << " -> " << c.after << ")";
}

class BounceTest : public BallTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(BounceTest, BlockedStepKeepsTheBallAndTurnsIt)
{
    const BounceCase& c = GetParam();
    // The box tested is the one the ball would enter, (100 + 1, 100 + 1), not the one it stands
    // in.
    make_corners_solid(101, 101, c.mask);
    const Probe probe = probe_corners();
    // The probe reports the place it tried along with the mask, and it must leave the ball where
    // it is, or the move below would start elsewhere.
    EXPECT_EQ(probe, (Probe{c.mask, 101, 101}));
    move_ball();
    if (c.mask == 0) {
        EXPECT_EQ(game.ball_x, 101);
        EXPECT_EQ(game.ball_y, 101);
        EXPECT_EQ(game.blocked_moves, 0);
    } else {
        EXPECT_EQ(game.ball_x, 100) << "a blocked step never moves the ball";
        EXPECT_EQ(game.ball_y, 100);
        EXPECT_EQ(game.blocked_moves, 1);
        // Starting a tone copies the preset's divisor, 5000, and the slide is added only by
        // update_tone, which is not called here, so the divisor still identifies the preset.
        EXPECT_EQ(game.tone_divisor, tone_bounce.divisor)
            << "a space under the corner gives the plain bounce";
    }
    EXPECT_EQ(current_step(), c.after);
}

// A single blocked corner always reverses dx, whichever surface it met: kept on purpose.
const BounceCase bounce_cases[] = {
    {"None", 0, {+1, +1}},           {"TopLeft", 1, {-1, +1}},
    {"TopRight", 2, {-1, +1}},       {"TopEdge", 3, {+1, -1}},
    {"BottomLeft", 4, {-1, +1}},     {"LeftEdge", 5, {-1, +1}},
    {"DiagonalRising", 6, {+1, +1}}, {"AllButBottomRight", 7, {-1, -1}},
    {"BottomRight", 8, {-1, +1}},    {"DiagonalFalling", 9, {+1, +1}},
    {"RightEdge", 10, {-1, +1}},     {"AllButBottomLeft", 11, {-1, -1}},
    {"BottomEdge", 12, {+1, -1}},    {"AllButTopRight", 13, {-1, -1}},
    {"AllButTopLeft", 14, {-1, -1}}, {"AllFour", 15, {+1, +1}},
};

// GoogleTest test names may hold only letters, digits and underscores and must be unique, which is
// why the case names have no spaces.
INSTANTIATE_TEST_SUITE_P(Masks, BounceTest, ::testing::ValuesIn(bounce_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Reads the expected table entry from the same rows as the move test. The ball starts at (+1, +1),
// so a negative part means that part was reversed: mask 3 ends at (+1, -1), giving reverse_dy, and
// mask 6 ends unchanged, giving none.
TEST_F(BallTest, BounceTableMatchesTheMovesForEveryMask)
{
    for (const BounceCase& c : bounce_cases) {
        const bool dx = c.after.dx < 0;
        const bool dy = c.after.dy < 0;
        const Bounce expected = dx && dy ? Bounce::reverse_both
                                : dx     ? Bounce::reverse_dx
                                : dy     ? Bounce::reverse_dy
                                         : Bounce::none;
        EXPECT_EQ(bounce_table[c.mask], expected) << c.name;
    }
}

class HitCellOrderTest : public BallTest, public ::testing::WithParamInterface<uint8_t> {};

// Cells are 10 pixels wide and high, so corner x 18 and 21 fall in columns 1 and 2, and y 28 and
// 31 in rows 2 and 3. The four different letters show which corner was taken; the order is top
// left, top right, bottom left, bottom right.
TEST_P(HitCellOrderTest, TakesTheFirstBlockedCornerInOrder)
{
    // The box at (18, 28) has its four corners in four different cells.
    game.level_map[20 * 2 + 1] = 'G';
    game.level_map[20 * 2 + 2] = 'H';
    game.level_map[20 * 3 + 1] = 'U';
    game.level_map[20 * 3 + 2] = 'V';
    const uint8_t mask = GetParam();
    HitResult expected{};
    if (mask & corner_top_left)
        expected = {2, 1, 'G'};
    else if (mask & corner_top_right)
        expected = {2, 2, 'H'};
    else if (mask & corner_bottom_left)
        expected = {3, 1, 'U'};
    else
        expected = {3, 2, 'V'};
    EXPECT_EQ(find_hit_cell(18, 28, mask), expected);
}

// Range leaves out its end, so this runs masks 1 to 15. Mask 0 has no blocked corner, and the last
// branch of the test would wrongly expect the bottom right cell for it.
INSTANTIATE_TEST_SUITE_P(Masks, HitCellOrderTest, ::testing::Range<uint8_t>(1, 16),
                         [](const auto& param_info) { return "Mask" + std::to_string(param_info.param); });

TEST_F(BallTest, HitCellOutsideTheMapIsAWall)
{
    // Only debug-sized steps reach the side panel or leave the layer.
    EXPECT_EQ(find_hit_cell(250, 50, corner_top_left), (HitResult{5, 25, 'A'}));
    // The far corner is used, not the box's origin: y 303 gives row 30 and x 103 gives column 10.
    EXPECT_EQ(find_hit_cell(100, 300, corner_bottom_right), (HitResult{30, 10, 'A'}));
    // Ball coordinates are unsigned 16-bit, so a place left of zero shows up as a large number;
    // 65503 / 10 gives column 6550, which must not be used to index the map.
    EXPECT_EQ(find_hit_cell(65500, 10, corner_top_right), (HitResult{1, 6550, 'A'}));
}

struct UnstickCase {
    const char* name;
    // Which of the four directions from (100, 100) are blocked.
    bool same_blocked, dy_reversed_blocked, both_reversed_blocked, dx_reversed_blocked;
    Step after;
};

void PrintTo(const UnstickCase& c, std::ostream* out)
{
    *out << c.name << " (blocked:" << (c.same_blocked ? " as is" : "")
         << (c.dy_reversed_blocked ? " dy reversed" : "") << (c.both_reversed_blocked ? " both reversed" : "")
         << (c.dx_reversed_blocked ? " dx reversed" : "") << " -> " << c.after << ")";
}

class UnstickTest : public BallTest, public ::testing::WithParamInterface<UnstickCase> {};

TEST_P(UnstickTest, TriesThreeDirectionsOnly)
{
    // Only the top left pixel of each box is painted, since one solid corner is enough to block a
    // direction.
    const UnstickCase& c = GetParam();
    // The four probe boxes from (100, 100) share no corner pixel, so each can be blocked alone.
    if (c.same_blocked)
        make_corners_solid(101, 101, corner_top_left);
    if (c.dy_reversed_blocked)
        make_corners_solid(101, 99, corner_top_left);
    if (c.both_reversed_blocked)
        make_corners_solid(99, 99, corner_top_left);
    if (c.dx_reversed_blocked)
        make_corners_solid(99, 101, corner_top_left);
    // Called directly, without a move, so the search alone decides the step; it may turn the ball
    // but not shift it.
    unstick_ball();
    EXPECT_EQ(current_step(), c.after);
    EXPECT_EQ(game.ball_x, 100);
    EXPECT_EQ(game.ball_y, 100);
}

// The search tries the step as it is, then dy reversed, then both reversed, and takes the first
// free one. If all three are blocked, the step ends as it began, even in the row where reversing
// dx alone would be free.
const UnstickCase unstick_cases[] = {
    {"FirstDirectionFree", false, true, true, true, {+1, +1}},
    {"ReversedDyFree", true, false, true, true, {+1, -1}},
    {"BothReversedFree", true, true, false, true, {-1, -1}},
    {"OnlyReversedDxFreeIsNeverTried", true, true, true, false, {+1, +1}},
    {"AllBlocked", true, true, true, true, {+1, +1}},
};

INSTANTIATE_TEST_SUITE_P(Directions, UnstickTest, ::testing::ValuesIn(unstick_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(BallTest, SecondBlockedStepInARowRunsTheUnstickSearch)
{
    make_corners_solid(101, 101, 15); // all four: the bounce leaves the direction alone
    move_ball();
    EXPECT_EQ(game.blocked_moves, 1);
    EXPECT_EQ(current_step(), (Step{+1, +1}));
    // The same box is blocked again, so the count reaches two and the search runs. The box at
    // (101, 99) has its corners on rows 99 and 102, clear of the solid pixels on rows 101 and 104.
    move_ball();
    EXPECT_EQ(game.blocked_moves, 0);
    EXPECT_EQ(current_step(), (Step{+1, -1})) << "the search found the way up";
}

TEST_F(BallTest, FreeStepsBetweenBlockedOnesResetTheCount)
{
    // Set by hand, as if the previous step had been blocked.
    game.blocked_moves = 1;
    move_ball();
    EXPECT_EQ(game.blocked_moves, 0);
    // The free step has brought the ball to (101, 101), so the next box is at (102, 102). Had the
    // count not been reset, this block would be the second and start the search.
    make_corners_solid(102, 102, corner_bottom_right);
    move_ball();
    EXPECT_EQ(game.blocked_moves, 1);
    EXPECT_EQ(current_step(), (Step{-1, +1}));
}

TEST_F(BallTest, UnstickSearchRunsAfterATileEffectToo)
{
    // A brick takes two cells, G then H. The box moves to (101, 97), so its bottom corners, on row
    // 100 at x 101 and 104, both fall in map row 10, column 10.
    game.level_map[20 * 10 + 10] = 'G';
    game.level_map[20 * 10 + 11] = 'H';
    put_ball(100, 96, +1, +1);
    // Must follow put_ball, which zeroes the count; this makes the coming hit the second blocked
    // step.
    game.blocked_moves = 1;
    make_corners_solid(101, 97, corner_bottom_left | corner_bottom_right);
    move_ball();
    EXPECT_EQ(game.level_map[20 * 10 + 10], ' ') << "the brick was struck";
    EXPECT_EQ(game.blocked_moves, 0);
    EXPECT_EQ(game.score, 15u);
}

// In last_direction 1 means the paddle last moved right, 2 left and 0 that it stood still.
struct PaddleLineCase {
    const char* name;
    uint16_t ball_y;
    int16_t dx;
    uint8_t last_direction;
    int16_t dx_after;
};

void PrintTo(const PaddleLineCase& c, std::ostream* out)
{
    *out << c.name << " (y " << c.ball_y << ", dx " << c.dx << ", last direction " << int{c.last_direction}
         << " -> dx " << c.dx_after << ")";
}

class PaddleLineTest : public BallTest, public ::testing::WithParamInterface<PaddleLineCase> {};

TEST_P(PaddleLineTest, LastPaddleMoveSetsTheHorizontalStep)
{
    const PaddleLineCase& c = GetParam();
    put_ball(100, c.ball_y, c.dx, +1);
    game.paddle_last_direction = c.last_direction;
    // A solid row right under the ball's next position.
    for (int x = 80; x < 130; ++x)
        collision_layer[pixel_offset(x, c.ball_y + 4)] = 16;
    move_ball();
    EXPECT_EQ(game.ball_dy, -1);
    EXPECT_EQ(game.ball_dx, c.dx_after);
}

// With the ball at y 181, a paddle moving against it sets the horizontal speed to 2, one moving
// with it sets it to 1, and a still paddle keeps it. The last two rows would give +2 and -2 on
// that line, but one pixel above or below it dx stays as it was.
const PaddleLineCase paddle_line_cases[] = {
    {"LeftBallPaddleRight", 181, -1, 1, -2},    {"LeftBallPaddleLeft", 181, -1, 2, -1},
    {"LeftFastBallPaddleLeft", 181, -2, 2, -1}, {"LeftBallPaddleStill", 181, -1, 0, -1},
    {"RightBallPaddleRight", 181, +1, 1, +1},   {"RightFastBallPaddleRight", 181, +2, 1, +1},
    {"RightBallPaddleLeft", 181, +1, 2, +2},    {"RightFastBallPaddleStill", 181, +2, 0, +2},
    {"AboveThePaddleLine", 180, +1, 2, +1},     {"BelowThePaddleLine", 182, -1, 1, -1},
};

INSTANTIATE_TEST_SUITE_P(Deflection, PaddleLineTest, ::testing::ValuesIn(paddle_line_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(BallTest, SideWallAtThePaddleLineDeflectsToo)
{
    // The next box has both left corners at x 9, on the wall, so the bounce turns dx from -1 to
    // +1. The paddle's last move was left, against that new direction, so the speed becomes 2;
    // judging by the old dx would not give this.
    put_ball(10, 181, -1, +1);
    game.paddle_last_direction = 2;
    for (int y = 170; y < 190; ++y)
        collision_layer[pixel_offset(9, y)] = 31;
    move_ball();
    EXPECT_EQ(current_step(), (Step{+2, +1}));
}

TEST_F(BallTest, TileEffectAtThePaddleLineIsNotDeflected)
{
    put_ball(100, 181, +1, +1);
    game.paddle_last_direction = 2;
    // The bottom corners land on y 185, in map row 18, so a brick is struck there. A plain bounce
    // with these same values would end with dx +2, as in RightBallPaddleLeft.
    game.level_map[20 * 18 + 10] = 'G';
    game.level_map[20 * 18 + 11] = 'H';
    make_corners_solid(101, 182, corner_bottom_left | corner_bottom_right);
    move_ball();
    EXPECT_EQ(current_step(), (Step{+1, -1}));
}

struct LargeStepCase {
    const char* name;
    uint16_t x, y;
    int16_t dx, dy;
};

void PrintTo(const LargeStepCase& c, std::ostream* out)
{
    *out << c.name << " (at " << c.x << ", " << c.y << " step " << c.dx << ", " << c.dy << ")";
}

class LargeStepTest : public BallTest, public ::testing::WithParamInterface<LargeStepCase> {};

TEST_P(LargeStepTest, EverythingOffTheLayerIsSolid)
{
    const LargeStepCase& c = GetParam();
    put_ball(c.x, c.y, c.dx, c.dy);
    // The collision layer is empty here, so a full mask can come only from the range check.
    EXPECT_EQ(probe_corners().mask, 15);
    move_ball();
    EXPECT_EQ(game.ball_x, c.x);
    EXPECT_EQ(game.ball_y, c.y);
    EXPECT_EQ(game.tone_divisor, tone_bounce.divisor);
}

// Each axis needs its own check: x 556 on row 100 gives index 32556, still inside the 64000 bytes
// of the layer. Steps below zero wrap to large unsigned values, such as 5 - 10 to 65531.
const LargeStepCase large_step_cases[] = {
    {"PastTheRightEdge", 300, 100, +256, 0}, {"PastTheLeftEdge", 100, 100, -256, 0},
    {"PastTheTop", 100, 100, 0, -256},       {"PastTheBottom", 100, 100, 0, +256},
    {"WrappingBelowZero", 5, 100, -10, 0},
};

INSTANTIATE_TEST_SUITE_P(Steps, LargeStepTest, ::testing::ValuesIn(large_step_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(BallTest, DrawBallRestoresTheOldPlaceAndDrawsTwelvePixels)
{
    // Values 192 to 251 match neither the screen fill of 5 nor the ball's colours of 16 to 31, so
    // every pixel shows where it came from.
    for (size_t i = 0; i < backdrop_buffer.size(); ++i)
        backdrop_buffer[i] = static_cast<uint8_t>(192 + i % 60);
    screen.fill(5);
    // The old and new boxes overlap at x 52 to 53 and y 61 to 63, so erasing after drawing would
    // damage the new ball.
    game.ball_drawn_x = 50;
    game.ball_drawn_y = 60;
    game.ball_x = 52;
    game.ball_y = 61;
    draw_ball();

    constexpr uint8_t n = 0; // not drawn
    constexpr uint8_t picture[4][4] = {{n, 23, 23, n}, {16, 23, 31, 23}, {16, 23, 23, 23}, {n, 16, 16, n}};
    // The window reaches past both boxes on every side, to catch stray writes.
    for (int y = 55; y < 70; ++y) {
        for (int x = 45; x < 60; ++x) {
            SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")");
            const size_t i = pixel_offset(x, y);
            const int bx = x - 52, by = y - 61, ox = x - 50, oy = y - 60;
            const bool in_new = bx >= 0 && bx < 4 && by >= 0 && by < 4 && picture[by][bx] != n;
            // The corners of the old box were never drawn, so they must keep the 5 and not be
            // restored.
            const bool in_old = ox >= 0 && ox < 4 && oy >= 0 && oy < 4 && picture[oy][ox] != n;
            // Tested before the old place, because where the two overlap the new ball must win.
            if (in_new) {
                EXPECT_EQ(screen[i], picture[by][bx]);
            } else if (in_old) {
                EXPECT_EQ(screen[i], backdrop_buffer[i]);
            } else {
                EXPECT_EQ(screen[i], 5);
            }
        }
    }
    // The drawn place is what the next draw erases, so it has to follow the ball.
    EXPECT_EQ(game.ball_drawn_x, 52);
    EXPECT_EQ(game.ball_drawn_y, 61);
    EXPECT_TRUE(std::all_of(collision_layer.begin(), collision_layer.end(), [](uint8_t p) { return p == 0; }))
        << "the ball is never solid";

    // Old and new place are now the same, so the erase and the redraw must cancel out over the
    // whole layer.
    const Layer once = screen;
    draw_ball();
    EXPECT_EQ(screen, once) << "a second draw without a move redraws in place";
}

} // namespace
