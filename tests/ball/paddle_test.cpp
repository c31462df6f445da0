// Paddle: the bounds, inversion, both shift keys, the autopilot and its timer, the band.
#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "ball/paddle.h"
#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "screen/layers.h"

namespace {

constexpr uint8_t steer_none = 0;
constexpr uint8_t steer_right = 1;
constexpr uint8_t steer_left = 2;
constexpr uint8_t steer_both_shift_keys = 3;
// This filler differs from all that the paddle code should write here: the backdrop pattern (192
// to 241), the paddle colours (16, 23, 28) and 0. A pixel that still holds it was therefore not
// written.
constexpr uint8_t stale = 0x55;

class PaddleTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        // The backdrop repeats every 50 pixels, so a neighbouring pixel holds a different value,
        // and a band restored from a shifted offset shows up as wrong pixels.
        for (size_t i = 0; i < backdrop_buffer.size(); ++i)
            backdrop_buffer[i] = static_cast<uint8_t>(192 + i % 50);
        screen.fill(stale);
        collision_layer.fill(stale);
        game.paddle_x = 80;
        game.ball_x = 100;
    }

    // True while the 3 rows by 180 columns of the band still hold the filler in both layers. It
    // tells a call that drew nothing from one that redrew the paddle in the same place, which the
    // position alone can't show.
    static bool band_untouched()
    {
        for (int y = 185; y <= 187; ++y)
            for (int x = 10; x <= 189; ++x)
                if (screen[pixel_offset(x, y)] != stale || collision_layer[pixel_offset(x, y)] != stale)
                    return false;
        return true;
    }

    // The band holds the paddle at `paddle_x` and the backdrop or nothing elsewhere.
    static void expect_band_for(int paddle_x)
    {
        // One colour for each paddle row, top to bottom: 185, 186, 187. The collision layer must
        // hold the same values as the screen under the paddle, and 0 beside it.
        constexpr uint8_t colours[3] = {16, 23, 28};
        int wrong = 0;
        // The scan reaches one pixel beyond the band on all four sides. There the filler must
        // survive, so drawing that spills over an edge is caught too.
        for (int y = 184; y <= 188; ++y) {
            for (int x = 9; x <= 190; ++x) {
                const size_t i = pixel_offset(x, y);
                uint8_t want_screen = stale;
                uint8_t want_collision = stale;
                if (y >= 185 && y <= 187 && x >= 10 && x <= 189) {
                    // The paddle is 40 pixels wide: at 12 it covers columns 12 to 51, at 148
                    // columns 148 to 187. The sum is done in int, so a paddle_x of 65535 doesn't
                    // wrap round and matches no column.
                    const bool on_paddle = x >= paddle_x && x < paddle_x + 40;
                    want_screen = on_paddle ? colours[y - 185] : backdrop_buffer[i];
                    want_collision = on_paddle ? colours[y - 185] : 0;
                }
                // The counter goes up for each wrong pixel, but only the first five are reported
                // one by one; the total follows in the check below. A misplaced paddle would
                // otherwise flood the log.
                if ((screen[i] != want_screen || collision_layer[i] != want_collision) && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

struct SteerCase {
    const char* name;
    uint16_t x;
    uint8_t direction;
    uint16_t step;
    uint16_t x_after;
};

// GoogleTest finds this by argument lookup and uses it to name the failing case. The int{} matters
// because a uint8_t would be streamed as a character, not a number.
void PrintTo(const SteerCase& c, std::ostream* out)
{
    *out << c.name << " (x " << c.x << ", direction " << int{c.direction} << ", step " << c.step << " -> x "
         << c.x_after << ")";
}

class PaddleBoundsTest : public PaddleTest, public ::testing::WithParamInterface<SteerCase> {};

// The band is checked after the move as well, so steering must redraw even when the position stays
// the same, as in the cases that start at a bound or have a step of 0.
TEST_P(PaddleBoundsTest, MovesByTheStepWithinTwelveAnd148AndRedraws)
{
    const SteerCase& c = GetParam();
    game.paddle_x = c.x;
    steer_paddle(c.direction, c.step);
    EXPECT_EQ(game.paddle_x, c.x_after);
    expect_band_for(c.x_after);
}

// The large steps catch 16-bit wrap-around. 80 - 65535 would wrap to 81 and 148 + 65535 to 147,
// both inside the bounds and so believable; the expected results are the bounds themselves, 12 and
// 148.
const SteerCase bound_cases[] = {
    {"Right", 80, steer_right, 5, 85},
    {"Left", 80, steer_left, 5, 75},
    {"LeftOntoTheBound", 13, steer_left, 1, 12},
    {"LeftPastTheBound", 20, steer_left, 50, 12},
    {"LeftBelowZero", 80, steer_left, 65535, 12},
    {"LeftAgainstTheBound", 12, steer_left, 1, 12},
    {"RightOntoTheBound", 147, steer_right, 1, 148},
    {"RightPastTheBound", 140, steer_right, 50, 148},
    {"RightOverflowing", 148, steer_right, 65535, 148},
    {"RightAgainstTheBound", 148, steer_right, 1, 148},
    {"MouseStepOfZero", 80, steer_right, 0, 80},
};

INSTANTIATE_TEST_SUITE_P(Steps, PaddleBoundsTest, ::testing::ValuesIn(bound_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PaddleTest, InvertedSteeringSwapsLeftAndRight)
{
    // With the flag set, right by 5 takes 80 to 75, then left by 7 takes 75 to 82. The unequal
    // steps keep the second result from being the starting position again.
    game.controls_inverted = 0xFF;
    steer_paddle(steer_right, 5);
    EXPECT_EQ(game.paddle_x, 75);
    steer_paddle(steer_left, 7);
    EXPECT_EQ(game.paddle_x, 82);
}

TEST_F(PaddleTest, BothShiftKeysMoveAndDrawNothing)
{
    // The layers are filled once in SetUp and not again here, so one redraw in any of the four
    // calls would make the later band checks fail as well. Both shift keys cancel out with or
    // without inversion.
    for (const uint8_t inverted : {uint8_t{0}, uint8_t{0xFF}}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        game.controls_inverted = inverted;
        steer_paddle(steer_both_shift_keys, 1);
        EXPECT_EQ(game.paddle_x, 80);
        EXPECT_TRUE(band_untouched());
        steer_paddle(steer_none, 1);
        EXPECT_TRUE(band_untouched());
    }
}

TEST_F(PaddleTest, AutopilotFollowsTheBallOnePixelAFrame)
{
    // The autopilot compares the paddle's centre, paddle_x + 20, with the ball and moves one pixel
    // whatever step is passed. Here 100 is left of 150, so 80 becomes 81 although the input says
    // left by 10.
    game.autopilot = 1;
    game.ball_x = 150;
    steer_paddle(steer_left, 10); // the player's input is ignored
    EXPECT_EQ(game.paddle_x, 81);
    game.ball_x = 101; // the centre is 101: not left of the ball, so it moves left
    steer_paddle(steer_none, 0);
    EXPECT_EQ(game.paddle_x, 80);
    // With the paddle back at 80 its centre is 100, left of the ball again, so it returns to 81.
    // Over a still ball the paddle swings between two positions because equality counts as a move
    // to the left.
    game.ball_x = 101;
    steer_paddle(steer_none, 0);
    EXPECT_EQ(game.paddle_x, 81) << "it never rests";
    game.controls_inverted = 0xFF;
    game.ball_x = 10;
    steer_paddle(steer_right, 3);
    EXPECT_EQ(game.paddle_x, 80) << "inversion does not reach the autopilot";
}

class AutopilotTimerTest : public PaddleTest, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(AutopilotTimerTest, TimerOfNGivesNMinusOneFrames)
{
    const uint16_t n = GetParam();
    game.autopilot_timer = n;
    // Ball and paddle start far apart so that each autopilot frame moves the paddle. Even the
    // longest timer, 100, brings it only to 12 + 99 = 111, centre 131, still short of 189 and of
    // the right bound.
    game.ball_x = 189;
    game.paddle_x = 12;
    int autopilot_frames = 0;
    // Three frames more than the timer, to show that the paddle stands still once the timer has
    // run out. With no direction and a step of 0, only the autopilot can move it.
    for (int frame = 0; frame < n + 3; ++frame) {
        const uint16_t before = game.paddle_x;
        steer_paddle(steer_none, 0);
        // The comparison adds 1 for a frame in which the paddle moved and 0 otherwise.
        autopilot_frames += game.paddle_x != before;
    }
    // The last frame of the timer belongs to the player: the autopilot is switched off before that
    // frame steers. A timer of 1 therefore gives no autopilot frame, and 5 gives four.
    EXPECT_EQ(autopilot_frames, n - 1);
    EXPECT_EQ(game.autopilot, 0);
    EXPECT_EQ(game.autopilot_timer, 0);
}

INSTANTIATE_TEST_SUITE_P(Timers, AutopilotTimerTest, ::testing::Values(1, 2, 5, 100),
                         [](const auto& param_info) { return "Timer" + std::to_string(param_info.param); });

TEST_F(PaddleTest, EndOfTheTimerSwitchesOffADebugAutopilotToo)
{
    // The flag is set directly, as if it had been on before the timer started. Running out clears
    // the flag without regard to who set it.
    game.autopilot = 1;
    game.autopilot_timer = 1;
    steer_paddle(steer_none, 0);
    EXPECT_EQ(game.autopilot, 0);
    EXPECT_EQ(game.paddle_x, 80) << "the frame in which it runs out steers by the player";
}

struct LastDirectionCase {
    const char* name;
    uint16_t x;
    uint8_t direction;
    uint16_t step;
    uint8_t inverted;
    uint8_t autopilot;
    uint8_t recorded;
};

void PrintTo(const LastDirectionCase& c, std::ostream* out)
{
    *out << c.name << " (x " << c.x << ", direction " << int{c.direction} << ", step " << c.step
         << ", inverted " << int{c.inverted} << ", autopilot " << int{c.autopilot} << " -> "
         << int{c.recorded} << ")";
}

class LastDirectionTest : public PaddleTest, public ::testing::WithParamInterface<LastDirectionCase> {};

TEST_P(LastDirectionTest, RecordsWhereThePaddleActuallyMoved)
{
    const LastDirectionCase& c = GetParam();
    game.paddle_x = c.x;
    game.controls_inverted = c.inverted;
    game.autopilot = c.autopilot;
    game.ball_x = 150;
    // No direction has the value 7, so a call that leaves the field alone fails, also in the cases
    // that expect 0.
    game.paddle_last_direction = 7;
    steer_paddle(c.direction, c.step);
    EXPECT_EQ(game.paddle_last_direction, c.recorded);
}

// The recorded direction follows the actual change of position, not the request. Inversion turns a
// right into a left, the autopilot heads for the ball at 150 against a left input, and a step of 0
// or a paddle already at 148 records nothing.
const LastDirectionCase last_direction_cases[] = {
    {"Right", 80, steer_right, 2, 0, 0, steer_right},
    {"Left", 80, steer_left, 2, 0, 0, steer_left},
    {"InvertedRightMovesLeft", 80, steer_right, 2, 0xFF, 0, steer_left},
    {"AutopilotTowardsTheBall", 80, steer_left, 2, 0, 1, steer_right},
    {"NoSteering", 80, steer_none, 2, 0, 0, 0},
    {"BothShiftKeys", 80, steer_both_shift_keys, 1, 0, 0, 0},
    {"StepOfZero", 80, steer_right, 0, 0, 0, 0},
    {"HeldAtTheBound", 148, steer_right, 4, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Moves, LastDirectionTest, ::testing::ValuesIn(last_direction_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One frame of steering, and the direction the paddle line reads after it.
struct SteeringFrame {
    uint8_t direction;
    uint16_t step;
    SteeringSource source;
    // Checked after this very frame, so a case pins down the frame in which a held direction ends.
    uint8_t last_direction_after;
};

struct HeldDirectionCase {
    const char* name;
    uint16_t x;
    std::vector<SteeringFrame> frames;
};

void PrintTo(const HeldDirectionCase& c, std::ostream* out)
{
    *out << c.name << " (x " << c.x << ", " << c.frames.size() << " frames)";
}

class HeldDirectionTest : public PaddleTest, public ::testing::WithParamInterface<HeldDirectionCase> {};

TEST_P(HeldDirectionTest, AMouseDirectionOutlastsTheFramesBetweenItsReports)
{
    const HeldDirectionCase& c = GetParam();
    game.paddle_x = c.x;
    game.ball_x = 150;
    // The frames run on one shared game state without a reset, because the hold left by one frame
    // decides what the next one reports.
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const SteeringFrame& frame = c.frames[i];
        steer_paddle(frame.direction, frame.step, frame.source);
        EXPECT_EQ(int{game.paddle_last_direction}, int{frame.last_direction_after}) << "after frame " << i;
    }
}

constexpr SteeringSource mouse = SteeringSource::mouse;
constexpr SteeringSource keys = SteeringSource::keys;

// A mouse move keeps its direction for two further frames without a move, and the third clears it.
// A mouse frame with step 0 uses up one of these two and doesn't change the direction. A shift key
// has no hold, and it ends one left by the mouse.
const HeldDirectionCase held_direction_cases[] = {
    // Reports on every third frame, as the window delivers a steadily moving mouse.
    {"SteadyMouseIsSeenMovingInEveryFrame",
     80,
     {{steer_right, 2, mouse, steer_right},
      {steer_none, 1, keys, steer_right},
      {steer_none, 1, keys, steer_right},
      {steer_right, 2, mouse, steer_right},
      {steer_none, 1, keys, steer_right},
      {steer_none, 1, keys, steer_right}}},
    {"MouseAtRestIsForgottenAfterOneReportPeriod",
     80,
     {{steer_left, 3, mouse, steer_left},
      {steer_none, 1, keys, steer_left},
      {steer_none, 1, keys, steer_left},
      {steer_none, 1, keys, steer_none}}},
    {"NewMouseDirectionTakesOver",
     80,
     {{steer_left, 3, mouse, steer_left},
      {steer_none, 1, keys, steer_left},
      {steer_right, 1, mouse, steer_right}}},
    {"ShiftKeysAreForgottenAtOnce",
     80,
     {{steer_right, 1, keys, steer_right},
      {steer_none, 1, keys, steer_none},
      {steer_left, 1, keys, steer_left}}},
    {"ShiftKeysAfterTheMouseEndTheHold",
     80,
     {{steer_right, 2, mouse, steer_right},
      {steer_left, 1, keys, steer_left},
      {steer_none, 1, keys, steer_none}}},
    {"SlowMouseWithStepZeroKeepsTheHoldRunning",
     80,
     {{steer_right, 2, mouse, steer_right},
      {steer_left, 0, mouse, steer_right},
      {steer_none, 1, keys, steer_right},
      {steer_none, 1, keys, steer_none}}},
    {"MouseAgainstTheBoundMovesNothing", 148, {{steer_right, 4, mouse, steer_none}}},
    // The move that reaches the bound aims; the next, cut short, aims nothing, as a shift key's.
    {"AMoveTheBoundCutShortAimsNothing",
     16,
     {{steer_left, 4, mouse, steer_left},
      {steer_left, 4, mouse, steer_none},
      {steer_none, 1, keys, steer_none}}},
    {"TheHoldEndsAtTheBoundBetweenReports",
     146,
     {{steer_right, 4, mouse, steer_right},
      {steer_none, 1, keys, steer_right},
      {steer_right, 2, mouse, steer_none}}},
};

INSTANTIATE_TEST_SUITE_P(Frames, HeldDirectionTest, ::testing::ValuesIn(held_direction_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The source says mouse, yet no hold may start: the autopilot's own move sets the direction, to
// the right here since centre 100 is left of 150.
TEST_F(PaddleTest, TheAutopilotHoldsNoDirection)
{
    game.autopilot = 1;
    game.ball_x = 150;
    steer_paddle(steer_none, 0, SteeringSource::mouse);
    EXPECT_EQ(game.paddle_last_direction, steer_right);
    EXPECT_EQ(game.paddle_direction_hold, 0);
}

TEST_F(PaddleTest, DrawPaddleRewritesTheWholeBand)
{
    game.paddle_x = 12;
    draw_paddle();
    expect_band_for(12);
    // The layers aren't refilled between the two draws, so the second must also wipe the old
    // paddle from columns 12 to 51, with backdrop on the screen and 0 in the collision layer.
    game.paddle_x = 148;
    draw_paddle();
    expect_band_for(148);
}

// Steering keeps the paddle within 12 to 148; a paddle set anywhere else is
// still drawn only inside the band, cut at its ends.
TEST_F(PaddleTest, DrawPaddleStaysInsideTheBandWhereverThePaddleStands)
{
    // The values sit on both sides of each edge. 10 and 150 just fit, 9 and 151 lose one column,
    // 189 shows a single column, and 190 and 65535 show none. For 65535 a 16-bit right edge would
    // wrap to 39.
    for (const int x : {0, 9, 10, 150, 151, 189, 190, 65535}) {
        SCOPED_TRACE(testing::Message() << "paddle_x " << x);
        screen.fill(stale);
        collision_layer.fill(stale);
        game.paddle_x = static_cast<uint16_t>(x);
        draw_paddle();
        expect_band_for(x);
    }
}

} // namespace
