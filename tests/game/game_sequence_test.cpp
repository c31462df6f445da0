// Game sequence: every transition of its table, and what each step sets.
#include "ball/paddle.h"
#include "core/input.h"
#include "game_test_support.h"
#include "level/level_set.h"
#include "scores/high_score_file.h"

namespace {

// Checks the game sequence one step at a time: run_step() does the work of a step and returns the
// step that follows. A test writes the shared game record into the state just before a transition,
// often after serve_first_level() has walked through game_start, level_start and serve. Keys a
// step will wait for must be queued before it runs, and an empty queue afterwards shows that they
// were used. The parameterised suites do the same from tables of starting states, and the last
// test lets the whole sequence run by itself.
constexpr uint16_t esc_key = 0x011B;
constexpr uint16_t space_key = 0x3920;

class GameSequenceTest : public GameTest {};

TEST_F(GameSequenceTest, GameStartResetsTheGameButNotTheSound)
{
    // Each field that must be reset starts at a value other than its expected one, so a forgotten
    // reset cannot pass unnoticed.
    game.debug_mode = 1;
    game.score = 1234;
    game.ball_step_mask = 1;
    game.balls_left = 9;
    game.level_number = 7;
    game.autopilot = 1;
    game.autopilot_timer = 300;
    game.blocked_moves = 2;
    game.backdrop_index = 5;
    game.level_ptr = 2000;
    // 254 is the switched-off state. Being different from the fresh value 1, it would show a reset
    // that touched the sound.
    game.sound_enabled = 254;
    game.debug_key_seen = 0x17;

    EXPECT_EQ(run_step(Step::game_start), Step::level_start);

    EXPECT_EQ(game.debug_mode, 0);
    EXPECT_EQ(game.score, 0u);
    // Mask 3 lets the ball step when the frame count has its two low bits clear, one frame in
    // four.
    EXPECT_EQ(game.ball_step_mask, 3);
    EXPECT_EQ(game.balls_left, 2);
    EXPECT_EQ(game.level_number, 0);
    EXPECT_EQ(game.autopilot, 0);
    EXPECT_EQ(game.autopilot_timer, 0);
    EXPECT_EQ(game.blocked_moves, 0);
    EXPECT_EQ(game.backdrop_index, 0);
    EXPECT_EQ(game.level_ptr, 0);
    EXPECT_EQ(game.sound_enabled, 254);
    EXPECT_EQ(game.debug_key_seen, 0x17) << "the unlock stays armed";
}

TEST_F(GameSequenceTest, LevelStartCopiesTheLevelAndTakesTheNextBackdrop)
{
    ASSERT_EQ(run_step(Step::game_start), Step::level_start);
    EXPECT_EQ(run_step(Step::level_start), Step::serve);
    // game_start left level_ptr at 0, so the map must equal the first record. Only the map's own
    // length is compared, as the set holds further levels behind it.
    EXPECT_TRUE(std::equal(game.level_map.begin(), game.level_map.end(), builtin_level_set.begin()));
    EXPECT_EQ(game.backdrop_index, 1);
}

TEST_F(GameSequenceTest, ServePlacesPaddleAndBallAndResetsTheBallsModes)
{
    ASSERT_EQ(run_step(Step::game_start), Step::level_start);
    ASSERT_EQ(run_step(Step::level_start), Step::serve);
    // Paddle, ball, direction, speed and modes are all moved off their serve values, as a lost
    // ball may leave them.
    game.paddle_x = 140;
    game.paddle_last_direction = 2;
    game.ball_x = 77;
    game.ball_y = 190;
    game.ball_dx = -2;
    game.ball_dy = -1;
    game.ball_step_mask = 1;
    game.controls_inverted = 0xFF;
    game.tone_length = 20;
    game.autopilot_timer = 100;

    EXPECT_EQ(run_step(Step::serve), Step::play);

    EXPECT_EQ(game.paddle_x, 80);
    EXPECT_EQ(game.paddle_last_direction, 0);
    EXPECT_EQ(game.ball_x, 10);
    EXPECT_EQ(game.ball_y, 10);
    EXPECT_EQ(game.ball_drawn_x, 10);
    EXPECT_EQ(game.ball_drawn_y, 10);
    EXPECT_EQ(game.ball_dx, 1);
    EXPECT_EQ(game.ball_dy, 1);
    EXPECT_EQ(game.ball_step_mask, 3);
    EXPECT_EQ(game.controls_inverted, 0);
    EXPECT_EQ(game.tone_length, 0);
    EXPECT_EQ(game.autopilot_timer, 100) << "a timed autopilot outlasts the serve";
    EXPECT_EQ(game.glyph_set, GlyphSet::tile);
}

TEST_F(GameSequenceTest, LostBallWithBallsLeftWaitsAndServesAgainOnTheSameMap)
{
    serve_first_level();
    // The blanked cell stands for a brick already won. Copying the level record again would bring
    // back whatever the record holds there, and the comparison with the saved map would fail.
    game.level_map[25] = ' ';
    const auto map = game.level_map;
    const uint8_t backdrop = game.backdrop_index;
    push_keys({space_key});

    EXPECT_EQ(run_step(Step::ball_lost), Step::serve);

    EXPECT_EQ(game.balls_left, 1);
    EXPECT_TRUE(machine().keys.empty()) << "the GET READY wait took the key";
    EXPECT_EQ(game.level_map, map);
    EXPECT_EQ(game.backdrop_index, backdrop);
}

TEST_F(GameSequenceTest, LastBallLostWithALowScoreGoesBackToTheTop)
{
    serve_first_level();
    game.balls_left = 1;
    // One key is enough here: it ends the GAME OVER wait, and a score of 0 leads to no name entry
    // that would need more.
    push_keys({space_key});

    EXPECT_EQ(run_step(Step::ball_lost), Step::top_of_sequence);

    EXPECT_EQ(game.balls_left, 0);
    EXPECT_TRUE(machine().keys.empty());
    EXPECT_FALSE(std::filesystem::exists(high_score_file)) << "a score of 0 never enters";
}

TEST_F(GameSequenceTest, LastBallLostWithAGoodScoreEntersTheName)
{
    serve_first_level();
    game.balls_left = 1;
    game.score = 4711;
    // The first space ends the GAME OVER wait, the letters and Enter (0x1C0D) give the name, and
    // the last space ends the wait after it.
    push_keys({space_key, 'U', 'T', 'E', 0x1C0D, space_key});

    EXPECT_EQ(run_step(Step::ball_lost), Step::top_of_sequence);

    EXPECT_EQ(game.high_scores[0].score, 4711u);
    EXPECT_EQ(game.high_scores[0].name[0], 'U');
    EXPECT_EQ(read_whole_file(high_score_file).size(), high_score_file_bytes);
    EXPECT_TRUE(machine().keys.empty());
}

TEST_F(GameSequenceTest, DemoThatLosesItsLastBallStaysADemo)
{
    serve_first_level();
    game.demo_mode = 1;
    game.balls_left = 1;
    // The demo's waits are fixed pauses: nothing needs pressing.
    EXPECT_EQ(run_step(Step::ball_lost), Step::top_of_sequence);
    // Losing the last ball leaves the flag set, unlike the play loop's demo_end exit, which clears
    // it.
    EXPECT_EQ(game.demo_mode, 1);
}

// level_number counts levels played in eight bits, while level_ptr is the offset of a 400-byte
// record. They are separate because they wrap at different points.
struct AdvanceCase {
    const char* name;
    uint8_t level_number;
    uint16_t level_ptr;
    uint8_t next_number;
    uint16_t next_ptr;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case with it. The casts
// to int make the uint8_t fields print as numbers instead of characters.
void PrintTo(const AdvanceCase& c, std::ostream* out)
{
    *out << c.name << " (level " << int{c.level_number} << " at " << c.level_ptr << " -> "
         << int{c.next_number} << " at " << c.next_ptr << ")";
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LevelAdvanceTest : public GameSequenceTest, public ::testing::WithParamInterface<AdvanceCase> {};

TEST_P(LevelAdvanceTest, CountsTheLevelAndMovesToTheNextRecord)
{
    const AdvanceCase& c = GetParam();
    serve_first_level();
    game.level_number = c.level_number;
    game.level_ptr = c.level_ptr;
    EXPECT_EQ(run_step(Step::level_advance), Step::level_start);
    EXPECT_EQ(game.level_number, c.next_number);
    EXPECT_EQ(game.level_ptr, c.next_ptr);
}

// From the last record at 21 * 400 = 8400 the offset returns to 0 while the number goes on to 22.
// From 255 the number wraps to 0 while the offset moves on from 400 to 800.
const AdvanceCase advance_cases[] = {
    {"FirstToSecond", 0, 0, 1, 400},
    {"LastBackToFirst", 21, 21 * 400, 22, 0},
    {"CounterWrapsAtEightBits", 255, 400, 0, 800},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(LevelAdvance, LevelAdvanceTest, ::testing::ValuesIn(advance_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// level_number counts from 0, so 3 is the fourth level. A key of 0 means that no key is queued.
struct PlayExitCase {
    const char* name;
    uint8_t demo_mode;
    uint8_t level_number;
    uint8_t debug_mode;
    uint16_t key;
    Step next;
};

// std::hex stays in force on a stream, hence the std::dec straight after the key.
void PrintTo(const PlayExitCase& c, std::ostream* out)
{
    *out << c.name << " (demo " << int{c.demo_mode} << ", level " << int{c.level_number} << ", debug "
         << int{c.debug_mode} << ", key 0x" << std::hex << c.key << std::dec << " -> " << c.next << ")";
}

class PlayStepTest : public GameSequenceTest, public ::testing::WithParamInterface<PlayExitCase> {};

TEST_P(PlayStepTest, LeadsEachExitOfTheLoopToItsStep)
{
    const PlayExitCase& c = GetParam();
    serve_first_level();
    game.demo_mode = c.demo_mode;
    game.level_number = c.level_number;
    game.debug_mode = c.debug_mode;
    if (c.key != 0)
        push_keys({c.key});
    EXPECT_EQ(run_step(Step::play), c.next);
}

// Skipping goes through level_advance, as a cleared level does. The previous level and the dump go
// straight to level_start, which does not count the level up.
const PlayExitCase play_exit_cases[] = {
    {"EscQuits", 0, 0, 0, esc_key, Step::quit},
    {"DemoEndsAtTheFourthLevel", 1, 3, 0, 0, Step::top_of_sequence},
    {"KeyEndsTheDemo", 1, 0, 0, 0x1E61, Step::top_of_sequence},
    {"DebugSkip", 0, 0, 1, 0x00DC, Step::level_advance},
    {"DebugPreviousLevel", 0, 1, 1, 0x00DD, Step::level_start},
    {"DebugDump", 0, 0, 1, 0x00E6, Step::level_start},
};

INSTANTIATE_TEST_SUITE_P(PlayExits, PlayStepTest, ::testing::ValuesIn(play_exit_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(GameSequenceTest, BallLostExitComesFromThePlayStep)
{
    serve_first_level();
    // The ball is near the bottom and well left of the paddle at 80. Count 3 becomes 4 in the
    // first frame, which passes mask 3, so the ball steps and is lost at once.
    game.ball_x = 30;
    game.ball_y = 194;
    game.frame_count = 3;
    EXPECT_EQ(run_step(Step::play), Step::ball_lost);
}

TEST_F(GameSequenceTest, ClearedLevelComesFromThePlayStep)
{
    serve_first_level();
    // G and H are the cells that must be gone for a level to count as cleared; anything else may
    // stay on the map.
    for (uint8_t& cell : game.level_map)
        if (cell == 'G' || cell == 'H')
            cell = ' ';
    // The completion test runs only in a frame where the ball steps, and the next count, 4, is
    // such a frame.
    game.frame_count = 3;
    EXPECT_EQ(run_step(Step::play), Step::level_advance);
}

TEST_F(GameSequenceTest, AttractRunningOutStartsTheDemoWithoutTheLegend)
{
    game.frame_delay_count = 4;
    EXPECT_EQ(run_step(Step::top_of_sequence), Step::game_start);
    EXPECT_EQ(game.demo_mode, 1);
}

TEST_F(GameSequenceTest, KeyAtTheTitleLeadsThroughTheLegendToAPlayersGame)
{
    game.frame_delay_count = 4;
    // The title throws away one pending key; the next ends its wait, the third the legend.
    push_keys({'a', 'b', 'c'});
    EXPECT_EQ(run_step(Step::top_of_sequence), Step::game_start);
    EXPECT_EQ(game.demo_mode, 0);
    EXPECT_TRUE(machine().keys.empty());
}

TEST_F(GameSequenceTest, WholeSequenceReturnsOnlyOnEscInAPlayersGame)
{
    game.frame_delay_count = 4;
    // Esc at the title and on the legend page are ordinary keys; in play it quits.
    push_keys({'a', esc_key, esc_key, esc_key});
    // Returning at all is part of the check. The queue would still hold keys if an earlier Esc had
    // quit.
    run_game_sequence();
    EXPECT_TRUE(machine().keys.empty());
    EXPECT_EQ(game.demo_mode, 0);
    // On a PC, bits 0 and 1 of port 0x61 gate the timer channel and the speaker data, so both
    // clear means silence.
    EXPECT_EQ(machine().port_61 & 0x03, 0) << "the speaker is off";
}

} // namespace
