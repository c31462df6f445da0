// Play loop: the order of one frame, its exits, the sound key, the demo, Esc and the debug dispatch.
#include <optional>

#include "core/input.h"
#include "game_test_support.h"
#include "level/level_set.h"
#include "pc/virtual_clock.h"
#include "sound/speaker.h"

namespace {

// Runs the play loop a frame at a time on a freshly served first level and checks what the frame
// moved, which input it took and whether it left the loop. The tests pin down the order within a
// frame: the count goes up, the ball steps if the count passes its mask, a lost ball is tested
// before a cleared level, and only then is input polled. An early exit therefore leaves queued
// keys untouched. Tests set the shared game record and the machine's input directly, then call
// run_one_frame(), where an empty result means the game goes on.
constexpr uint16_t esc_key = 0x011B;

class PlayLoopTest : public GameTest {
  protected:
    // The base set-up must come first, since serving the level works on the fresh record and
    // machine it creates. The delay count is fixed last because the timing tests below calculate
    // with 3750.
    void SetUp() override
    {
        GameTest::SetUp();
        serve_first_level();
        game.frame_delay_count = 3750;
    }

    // run_frame() returns true when the frame leaves the loop. The value-initialised exit is
    // ball_lost, the enumerator with value 0, so a frame that goes on must be reported as nullopt
    // and not as that exit.
    std::optional<PlayExit> run_one_frame()
    {
        PlayExit exit{};
        if (run_frame(exit))
            return exit;
        return std::nullopt;
    }

    // Leaves the ball in open space with only the first brick pair left to win.
    void remove_all_bricks()
    {
        // With no G or H cell on the map, the next completion test finds the level cleared.
        for (uint8_t& cell : game.level_map)
            if (cell == 'G' || cell == 'H')
                cell = ' ';
    }
};

TEST_F(PlayLoopTest, BallStepsOnlyOnFramesThatPassTheMask)
{
    // The count goes up before the mask is applied: 3 & 3 is 3 and holds the ball, 4 & 3 is 0 and
    // moves it from 10 to 11.
    game.frame_count = 2;
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.frame_count, 3);
    EXPECT_EQ(game.ball_x, 10) << "frame 3 does not pass mask 3";
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.ball_x, 11) << "frame 4 does";

    // Mask 1 passes every even count, so the ball rests on frame 5 and moves on frame 6.
    game.ball_step_mask = 1;
    EXPECT_EQ(run_one_frame(), std::nullopt); // frame 5
    EXPECT_EQ(game.ball_x, 11);
    EXPECT_EQ(run_one_frame(), std::nullopt); // frame 6
    EXPECT_EQ(game.ball_x, 12);
}

TEST_F(PlayLoopTest, FrameCountWrapsWithoutBreakingTheRhythm)
{
    // The 16-bit count wraps to 0. As 65536 is a multiple of 4, the step at 65532 is still
    // followed by the next one exactly four frames later.
    game.frame_count = 65535;
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.frame_count, 0);
    EXPECT_EQ(game.ball_x, 11) << "0 passes every mask";
}

TEST_F(PlayLoopTest, LostBallLeavesBeforeReadingInput)
{
    // At count 4 the ball steps near the bottom, far left of the paddle at 80, and is lost in this
    // very frame.
    game.ball_x = 30;
    game.ball_y = 194;
    game.frame_count = 3;
    push_keys({esc_key});
    EXPECT_EQ(run_one_frame(), PlayExit::ball_lost);
    EXPECT_EQ(machine().keys.size(), 1u) << "the key waits for the next poll";
}

TEST_F(PlayLoopTest, LossIsDecidedBeforeCompletion)
{
    // Both endings are now due on the same ball step, so the result shows which one is tested
    // first.
    remove_all_bricks();
    game.ball_x = 30;
    game.ball_y = 194;
    game.frame_count = 3;
    EXPECT_EQ(run_one_frame(), PlayExit::ball_lost);
}

TEST_F(PlayLoopTest, ClearedLevelLeavesAfterTheBallStep)
{
    remove_all_bricks();
    // The level is already clear, but count 3 brings no ball step and the loop goes on. Count 4
    // does, and the frame leaves with Esc still unread.
    game.frame_count = 2;
    EXPECT_EQ(run_one_frame(), std::nullopt) << "no ball step, no completion test";
    push_keys({esc_key});
    EXPECT_EQ(run_one_frame(), PlayExit::level_complete);
    EXPECT_EQ(machine().keys.size(), 1u);
}

TEST_F(PlayLoopTest, SoundKeyFlipsTheSwitchAndOnlyTheLowerCaseLetter)
{
    // Both keystrokes carry the same scan code, 0x1F; only the character in the low byte tells
    // them apart. The switch flips all its bits, 1 to 254 and back.
    push_keys({0x1F53}); // "S"
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.sound_enabled, 1);
    push_keys({0x1F73}); // "s"
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.sound_enabled, 254);
    push_keys({0x1F73});
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.sound_enabled, 1);
}

TEST_F(PlayLoopTest, EscQuitsAPlayersGame)
{
    push_keys({esc_key});
    EXPECT_EQ(run_one_frame(), PlayExit::quit);
}

TEST_F(PlayLoopTest, KeysWithoutACharacterDoNothing)
{
    // The low byte is 0 for keys without a character, here cursor left and F1. Each frame takes
    // one key, hence two frames.
    push_keys({0x4B00, 0x3B00});
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(run_one_frame(), std::nullopt);
}

// One kind of input per case, as the demo's single frame will find it. A key of 0 queues nothing,
// and level_number counts from 0.
struct DemoCase {
    const char* name;
    uint16_t key;
    uint8_t shift_flags;
    int32_t mouse_motion;
    uint16_t clicks;
    uint8_t level_number;
    bool ends;
};

void PrintTo(const DemoCase& c, std::ostream* out)
{
    *out << c.name << " (key 0x" << std::hex << c.key << std::dec << ", shift " << int{c.shift_flags}
         << ", motion " << c.mouse_motion << ", clicks " << c.clicks << ", level " << int{c.level_number}
         << (c.ends ? ": ends" : ": goes on") << ")";
}

class DemoFrameTest : public PlayLoopTest, public ::testing::WithParamInterface<DemoCase> {};

TEST_P(DemoFrameTest, EndsOnAnyKeyOrSteeringOrTheFourthLevel)
{
    const DemoCase& c = GetParam();
    game.demo_mode = 1;
    // Cleared first, so that the 1 expected below can only come from the frame itself. It is
    // expected even when that frame ends the demo.
    game.autopilot = 0;
    game.level_number = c.level_number;
    if (c.key != 0)
        push_keys({c.key});
    machine().shift_flags = c.shift_flags;
    machine().mouse_motion = c.mouse_motion;
    machine().mouse_presses = c.clicks;

    const std::optional<PlayExit> exit = run_one_frame();

    EXPECT_EQ(game.autopilot, 1) << "every demo frame that reads input steers itself";
    if (c.ends) {
        EXPECT_EQ(exit, PlayExit::demo_end);
        EXPECT_EQ(game.demo_mode, 0);
    } else {
        EXPECT_EQ(exit, std::nullopt);
        EXPECT_EQ(game.demo_mode, 1);
    }
}

// Level number 2 goes on and 3 ends. The cursor key goes on because its character byte is 0, and
// Esc gives demo_end here instead of quit.
const DemoCase demo_cases[] = {
    {"NoInputGoesOn", 0, 0, 0, 0, 0, false},
    {"ThirdLevelGoesOn", 0, 0, 0, 0, 2, false},
    {"AnyKeyEnds", 0x1E61, 0, 0, 0, 0, true},
    {"EscEndsOnlyTheDemo", esc_key, 0, 0, 0, 0, true},
    {"ClickEnds", 0, 0, 0, 1, 0, true},
    {"TinyMouseMotionEnds", 0, 0, 3, 0, 0, true},
    {"ShiftKeyEnds", 0, 0x02, 0, 0, 0, true},
    {"BothShiftKeysEnd", 0, 0x03, 0, 0, 0, true},
    {"CursorKeyGoesOn", 0x4B00, 0, 0, 0, 0, false},
    {"FourthLevelEnds", 0, 0, 0, 0, 3, true},
    {"DebugCodeEndsBeforeTheUnlock", 0x1117, 0, 0, 0, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Demo, DemoFrameTest, ::testing::ValuesIn(demo_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PlayLoopTest, SoundKeyInTheDemoSwitchesAndEndsInTheSameFrame)
{
    // The sound switch does not swallow the key: the same keystroke still counts as a player's
    // input and ends the demo.
    game.demo_mode = 1;
    push_keys({0x1F73});
    EXPECT_EQ(run_one_frame(), PlayExit::demo_end);
    EXPECT_EQ(game.sound_enabled, 254);
}

TEST_F(PlayLoopTest, DemoNeverUnlocksTheDebugKeys)
{
    game.demo_mode = 1;
    push_keys({0x1117});
    EXPECT_EQ(run_one_frame(), PlayExit::demo_end);
    // Ctrl-W is the first half of the unlock. In the demo it is not even remembered, so a later
    // second code cannot complete it.
    EXPECT_EQ(game.debug_key_seen, 0);
}

TEST_F(PlayLoopTest, DemoFramesAreAQuarterLong)
{
    game.demo_mode = 1;
    game.frame_count = 1;
    const uint64_t start = machine().now_units;
    EXPECT_EQ(run_one_frame(), std::nullopt);
    // Integer division makes this 937 busy-wait steps and one input poll. The clock is virtual, so
    // the time can be compared exactly.
    EXPECT_EQ(machine().now_units - start, (3750 / 4) * busy_wait_step_units + input_poll_units);
}

struct ToneStepCase {
    const char* name;
    uint8_t demo_mode;
    uint16_t frame_count; // before the frame, when its tone step is decided
    bool tone_steps;
};

void PrintTo(const ToneStepCase& c, std::ostream* out)
{
    *out << c.name << " (demo " << int{c.demo_mode} << ", frame count " << c.frame_count << ", "
         << (c.tone_steps ? "steps" : "holds") << ")";
}

class ToneStepTest : public PlayLoopTest, public ::testing::WithParamInterface<ToneStepCase> {};

TEST_P(ToneStepTest, TheDemoStepsItsToneOnlyEveryFourthFrame)
{
    const ToneStepCase& c = GetParam();
    game.demo_mode = c.demo_mode;
    // The tone looks at the count before it goes up, the ball at the count after. With mask 3 a
    // demo's ball steps in the frame that turns 3 into 4, and its tone in the following one, which
    // starts at 4.
    game.frame_count = c.frame_count;
    start_tone(tone_extra_ball);
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.tone_frame, c.tone_steps ? 1 : 0);
}

// Two whole cycles of the demo's four frames, and the wrap of the count; a player's every frame.
const ToneStepCase tone_step_cases[] = {
    {"DemoCount0", 1, 0, true},         {"DemoCount1", 1, 1, false},         {"DemoCount2", 1, 2, false},
    {"DemoCount3", 1, 3, false},        {"DemoCount4", 1, 4, true},          {"DemoCount5", 1, 5, false},
    {"DemoCount6", 1, 6, false},        {"DemoCount7", 1, 7, false},         {"DemoCount8", 1, 8, true},
    {"DemoCount65532", 1, 65532, true}, {"DemoCount65535", 1, 65535, false}, {"PlayerCount1", 0, 1, true},
    {"PlayerCount2", 0, 2, true},       {"PlayerCount3", 0, 3, true},        {"PlayerCount6", 0, 6, true},
};

INSTANTIATE_TEST_SUITE_P(Cadence, ToneStepTest, ::testing::ValuesIn(tone_step_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PlayLoopTest, PlayersFramesStepTheToneUnlessTheSoundIsOff)
{
    start_tone(tone_extra_ball);
    const uint16_t frame_before = game.tone_frame;
    game.frame_count = 1;
    const uint64_t start = machine().now_units;
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.tone_frame, frame_before + 1);
    // A player's frame waits the full 3750 steps, and stepping the tone adds no virtual time.
    EXPECT_EQ(machine().now_units - start, 3750 * busy_wait_step_units + input_poll_units);

    game.sound_enabled = 254;
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.tone_frame, frame_before + 1);
}

TEST_F(PlayLoopTest, PaddleFollowsTheSteeringOfTheSamePoll)
{
    machine().shift_flags = 0x01; // right
    EXPECT_EQ(run_one_frame(), std::nullopt);
    // From 80 to 81 in one frame: the steering just polled is applied at once, not a frame later.
    EXPECT_EQ(game.paddle_x, 81);
}

TEST_F(PlayLoopTest, DebugKeysActOnlyOnceUnlocked)
{
    push_keys({'b'});
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.balls_left, 2) << "an ordinary key while locked";

    // One key is taken per frame, so three frames use up the unlock. The x between its two codes
    // does not cancel it, and the fourth frame's b adds a ball, 2 to 3.
    push_keys({0x1117, 'x', 0x00B9, 'b'});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.debug_mode, 1);
    EXPECT_EQ(run_one_frame(), std::nullopt);
    EXPECT_EQ(game.balls_left, 3);
}

struct DebugExitCase {
    const char* name;
    uint16_t key;
    PlayExit exit;
};

void PrintTo(const DebugExitCase& c, std::ostream* out)
{
    *out << c.name << " (key 0x" << std::hex << c.key << std::dec << " -> " << c.exit << ")";
}

class DebugExitTest : public PlayLoopTest, public ::testing::WithParamInterface<DebugExitCase> {};

TEST_P(DebugExitTest, LeavesTheLoopForTheLevelSteps)
{
    // Setting the mode directly spares the two unlock keys, so the key under test is read in the
    // very first frame.
    game.debug_mode = 1;
    push_keys({GetParam().key});
    EXPECT_EQ(run_one_frame(), GetParam().exit);
}

// Going back and dumping share one exit, since both restart a level without advancing. Going back
// is pressed here on the first level and still leaves the loop.
const DebugExitCase debug_exit_cases[] = {
    {"SkipToTheNextLevel", 0x00DC, PlayExit::debug_level_advance},
    {"BackToThePreviousLevel", 0x00DD, PlayExit::debug_level_start},
    {"DumpAndRestart", 0x00E6, PlayExit::debug_level_start},
};

INSTANTIATE_TEST_SUITE_P(DebugExits, DebugExitTest, ::testing::ValuesIn(debug_exit_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(PlayLoopTest, RunPlayLoopReturnsTheExitOfTheLeavingFrame)
{
    // The two ordinary keys use up a frame each without leaving. The third frame reads Esc, and
    // its exit is the one returned.
    push_keys({0x1E61, 0x1E61, esc_key});
    EXPECT_EQ(run_play_loop(), PlayExit::quit);
    EXPECT_TRUE(machine().keys.empty());
}

} // namespace
