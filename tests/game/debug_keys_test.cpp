// Debug keys: the unlock watcher, every key of the dispatch, the indicator and the screen dump.
#include <vector>

#include "game/debug_keys.h"
#include "game_test_support.h"
#include "level/level_set.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "screen/panel.h"

namespace {

// Serving the first level gives each test a drawn screen and a level in play before it sets the
// fields it cares about.
class DebugKeysTest : public GameTest {
  protected:
    void SetUp() override
    {
        GameTest::SetUp();
        serve_first_level();
    }

    // Copies the 10 by 10 pixels at the indicator's position, row by row, from the global screen,
    // so it shows whatever was drawn last.
    std::vector<uint8_t> indicator_cell() const
    {
        std::vector<uint8_t> cell;
        for (int y = debug_indicator_position.y; y < debug_indicator_position.y + 10; ++y)
            for (int x = debug_indicator_position.x; x < debug_indicator_position.x + 10; ++x)
                cell.push_back(screen[pixel_offset(x, y)]);
        return cell;
    }

    // The cell as draw_debug_indicator leaves it over the given screen.
    std::vector<uint8_t> indicator_cell_drawn_over(const Layer& before, uint8_t figure)
    {
        // The real screen is put back before returning. A comparison can therefore call this
        // beside indicator_cell() in either order, and the test's own screen stays as the keys
        // left it.
        const Layer after = screen;
        screen = before;
        draw_debug_indicator(figure);
        std::vector<uint8_t> cell = indicator_cell();
        screen = after;
        return cell;
    }
};

// Both seen fields hold game.debug_key_seen, which is 0 until the first code has been typed and
// keeps that code from then on.
struct UnlockCase {
    const char* name;
    uint8_t seen_before;
    std::vector<uint8_t> characters;
    uint8_t debug_mode;
    uint8_t seen_after;
};

// The stream keeps its number base, so each switch to hex is followed by a switch back to dec.
void PrintTo(const UnlockCase& c, std::ostream* out)
{
    *out << c.name << " (seen 0x" << std::hex << int{c.seen_before} << ", typed";
    for (const uint8_t character : c.characters)
        *out << " 0x" << int{character};
    *out << std::dec << " -> debug " << int{c.debug_mode} << ", seen 0x" << std::hex << int{c.seen_after}
         << std::dec << ")";
}

class UnlockTest : public DebugKeysTest, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(UnlockTest, SwitchesDebugModeOnAfterBothCodes)
{
    const UnlockCase& c = GetParam();
    // Set directly, so a case can begin already armed without typing the first code.
    game.debug_key_seen = c.seen_before;
    for (uint8_t character : c.characters)
        check_debug_unlock(character);
    EXPECT_EQ(game.debug_mode, c.debug_mode);
    EXPECT_EQ(game.debug_key_seen, c.seen_after);
}

// 0x17 arms the watcher by being stored, and 0xB9 switches debug mode on if the watcher is armed.
// In the wrong order 0xB9 meets a 0 and is ignored, then 0x17 arms, which ends with debug 0 and
// seen 0x17. The stored code survives both other keys and the unlock itself, so a later 0xB9 is
// enough on its own.
const UnlockCase unlock_cases[] = {
    {"NothingTyped", 0, {}, 0, 0},
    {"SecondCodeAloneDoesNothing", 0, {0xB9}, 0, 0},
    {"FirstCodeAloneOnlyArms", 0, {0x17}, 0, 0x17},
    {"BothCodes", 0, {0x17, 0xB9}, 1, 0x17},
    {"OtherKeysBetweenDoNotDisarm", 0, {0x17, 'a', 0, 0x1B, 0xB8, 0xB9}, 1, 0x17},
    {"WrongOrderOnlyArms", 0, {0xB9, 0x17}, 0, 0x17},
    {"ArmedInAnEarlierGame", 0x17, {0xB9}, 1, 0x17},
    {"OtherKeysOnly", 0, {'b', 0xC8, 0xDC}, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Unlock, UnlockTest, ::testing::ValuesIn(unlock_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DebugKeysTest, UnlockShowsTheLowRing)
{
    const Layer before = screen;
    check_debug_unlock(0x17);
    EXPECT_EQ(screen, before) << "the first code shows nothing";
    check_debug_unlock(0xB9);
    // Comparing with the high ring first proves that the two rings differ in this cell; otherwise
    // the match with the low ring would say little.
    EXPECT_NE(indicator_cell(), indicator_cell_drawn_over(before, figure_ring_high));
    EXPECT_EQ(indicator_cell(), indicator_cell_drawn_over(before, figure_ring_low));
}

// The lambdas capture nothing, so they convert to plain function pointers and work through the
// global game. prepare may be null, but check is called without a test and must be given.
struct DebugKeyCase {
    const char* name;
    uint8_t character;
    void (*prepare)();
    void (*check)();
    DebugOutcome outcome;
};

void PrintTo(const DebugKeyCase& c, std::ostream* out)
{
    *out << c.name << " (character 0x" << std::hex << int{c.character} << std::dec << " -> " << c.outcome
         << ")";
}

class DebugKeyTest : public DebugKeysTest, public ::testing::WithParamInterface<DebugKeyCase> {};

// The outcome tells the caller where to resume, and a character with no debug action gives
// next_frame with the state untouched. Speeds double in 16 bits: 0x4000 becomes 0x8000, which
// reads as -32768, and doubling that gives 0. Levels are 400 bytes apart, so going back from
// level_ptr 400 gives 0 while level_number stays as it was; from 0 it wraps to the last record.
TEST_P(DebugKeyTest, ActsAndTellsWherePlayGoesOn)
{
    const DebugKeyCase& c = GetParam();
    game.debug_mode = 1;
    // A null prepare means the case runs on the state the served level left.
    if (c.prepare)
        c.prepare();
    EXPECT_EQ(dispatch_debug_key(c.character), c.outcome);
    c.check();
}

// clang-format off
const DebugKeyCase debug_key_cases[] = {
    {"ExtraBall", 'b', [] { game.balls_left = 2; },
     [] { EXPECT_EQ(game.balls_left, 3); }, DebugOutcome::next_frame},
    {"UpperCaseBIsNoDebugKey", 'B', [] { game.balls_left = 2; },
     [] { EXPECT_EQ(game.balls_left, 2); }, DebugOutcome::next_frame},
    {"EightThousandEightySix", 0xC8, [] { game.score = 100; },
     [] { EXPECT_EQ(game.score, 8186u); }, DebugOutcome::next_frame},
    {"HundredThousandInTwoSteps", 0xC9, [] { game.score = 65535; },
     [] { EXPECT_EQ(game.score, 165535u); }, DebugOutcome::next_frame},
    {"DoubleDx", 0xFA, [] { game.ball_dx = -3; game.ball_dy = 1; },
     [] { EXPECT_EQ(game.ball_dx, -6); EXPECT_EQ(game.ball_dy, 1); }, DebugOutcome::next_frame},
    {"DoubleDxWrapsAtSixteenBits", 0xFA, [] { game.ball_dx = 0x4000; },
     [] { EXPECT_EQ(game.ball_dx, -32768); }, DebugOutcome::next_frame},
    {"DoubleDxOfZeroStaysZero", 0xFA, [] { game.ball_dx = 0; },
     [] { EXPECT_EQ(game.ball_dx, 0); }, DebugOutcome::next_frame},
    {"DoubleDy", 0xFB, [] { game.ball_dx = 1; game.ball_dy = -2; },
     [] { EXPECT_EQ(game.ball_dy, -4); EXPECT_EQ(game.ball_dx, 1); }, DebugOutcome::next_frame},
    {"DoubleDyWrapsToZero", 0xFB, [] { game.ball_dy = -32768; },
     [] { EXPECT_EQ(game.ball_dy, 0); }, DebugOutcome::next_frame},
    {"ServeDirection", 0xFC, [] { game.ball_dx = -8; game.ball_dy = 0; },
     [] { EXPECT_EQ(game.ball_dx, 1); EXPECT_EQ(game.ball_dy, 1); }, DebugOutcome::next_frame},
    {"StopTheBall", 0xFF, [] { game.ball_dx = 2; game.ball_dy = -1; },
     [] { EXPECT_EQ(game.ball_dx, 0); EXPECT_EQ(game.ball_dy, 0); }, DebugOutcome::next_frame},
    {"AutopilotOn", 0xD2, [] { game.autopilot = 0; },
     [] { EXPECT_EQ(game.autopilot, 1); }, DebugOutcome::next_frame},
    {"AutopilotOff", 0xD3, [] { game.autopilot = 1; },
     [] { EXPECT_EQ(game.autopilot, 0); }, DebugOutcome::next_frame},
    {"SkipLevelLeavesTheCountersToTheAdvance", 0xDC, [] { game.level_number = 4; game.level_ptr = 1600; },
     [] { EXPECT_EQ(game.level_number, 4); EXPECT_EQ(game.level_ptr, 1600); }, DebugOutcome::level_advance},
    {"PreviousLevelFromTheSecond", 0xDD, [] { game.level_number = 1; game.level_ptr = 400; },
     [] { EXPECT_EQ(game.level_ptr, 0); EXPECT_EQ(game.level_number, 1); }, DebugOutcome::level_start},
    // There is no record before the first: previous_level steps back to the last.
    {"PreviousLevelFromTheFirstGoesToTheLast", 0xDD, [] { game.level_ptr = 0; },
     [] { EXPECT_EQ(game.level_ptr, (builtin_level_count - 1) * 400); EXPECT_EQ(game.level_number, 0); },
     DebugOutcome::level_start},
    {"DumpRestartsTheLevel", 0xE6, nullptr,
     [] { EXPECT_EQ(std::filesystem::file_size(screen_dump_file), 64000u); }, DebugOutcome::level_start},
    {"NoKey", 0x00, [] { game.balls_left = 2; game.score = 7; },
     [] { EXPECT_EQ(game.balls_left, 2); EXPECT_EQ(game.score, 7u); }, DebugOutcome::next_frame},
    {"NeighbourOfADebugCode", 0xFD, [] { game.ball_dx = 1; game.ball_dy = 1; },
     [] { EXPECT_EQ(game.ball_dx, 1); EXPECT_EQ(game.ball_dy, 1); }, DebugOutcome::next_frame},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(DebugKeys, DebugKeyTest, ::testing::ValuesIn(debug_key_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DebugKeysTest, AutopilotKeysSwitchTheIndicatorRing)
{
    game.debug_mode = 1;
    Layer before = screen;
    dispatch_debug_key(0xD2);
    EXPECT_EQ(indicator_cell(), indicator_cell_drawn_over(before, figure_ring_high));
    // The second ring is drawn over the first, so the expected cell must start from the screen
    // that already holds the high ring.
    before = screen;
    dispatch_debug_key(0xD3);
    EXPECT_EQ(indicator_cell(), indicator_cell_drawn_over(before, figure_ring_low));
}

// The dump is the bare 64000 bytes of the screen, one per pixel, with no header.
TEST_F(DebugKeysTest, DumpWritesTheScreenAsItIsAndReplacesAnOlderFile)
{
    {
        // The old file is longer than a dump, so writing over it without truncating would leave
        // 70000 bytes and fail the size check. The inner scope closes the stream before the dump
        // opens the same file.
        std::ofstream old(screen_dump_file, std::ios::binary);
        old << std::string(70000, 'x');
    }
    // The i / 320 term makes every row different. Without it rows four apart would be equal, since
    // 4 * 320 * 7 = 8960 is a multiple of 256, and a dump with such rows swapped would pass.
    for (size_t i = 0; i < screen.size(); ++i)
        screen[i] = static_cast<uint8_t>(i * 7 + i / 320);
    dump_screen();
    const std::vector<uint8_t> bytes = read_whole_file(screen_dump_file);
    // The size has to stop the test here, because std::equal takes no end for the screen and would
    // read past it if the file were longer.
    ASSERT_EQ(bytes.size(), 64000u);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), screen.begin()));
}

TEST_F(DebugKeysTest, FailedDumpGoesUnnoticed)
{
    // A directory of the same name keeps the dump from opening its file. The key must still
    // restart the level as after a good dump, and the directory must still be there.
    std::filesystem::create_directory(screen_dump_file);
    game.debug_mode = 1;
    EXPECT_EQ(dispatch_debug_key(0xE6), DebugOutcome::level_start);
    EXPECT_TRUE(std::filesystem::is_directory(screen_dump_file));
}

} // namespace
