// Attract sequence and legend: the waits counted in polls, what ends them, and the two legend layers.
#include <algorithm>
#include <string_view>

#include "core/input.h"
#include "game/attract.h"
#include "game_test_support.h"
#include "level/tiles.h"
#include "pc/virtual_clock.h"
#include "screen/layers.h"

namespace {

// Kept small so that a full run stays at a few hundred polls; the calibrated count used further
// down would need 165000 for one wait.
constexpr uint16_t delay_count = 5;
// A wait that nothing ends polls 44 times for each unit of the delay count, so 44 * 5 = 220 here.
constexpr long polls_per_wait = 44 * delay_count;
// show_title throws away one poll before its wait begins.
constexpr long title_polls = 1;

class AttractTest : public GameTest {
  protected:
    // The count is set after the base set-up, so the value the tests run with is this one.
    void SetUp() override
    {
        GameTest::SetUp();
        game.frame_delay_count = delay_count;
    }
};

// With no input the run makes 1 + 2 * 220 = 441 polls, and running out of both waits is what sets
// demo_mode.
TEST_F(AttractTest, RunsBothWaitsInFullAndStartsTheDemo)
{
    PollingBackend& backend = install_polling_backend();
    attract_sequence();
    EXPECT_EQ(backend.polls, title_polls + 2 * polls_per_wait);
    EXPECT_EQ(game.demo_mode, 1);
}

// Time is read from the machine's own clock, not the host's, so the result does not depend on how
// fast the test runs. 44 * 3750 = 165000 polls in eight seconds make about 48 microseconds a poll.
// The false result means the wait ran out without a key.
TEST_F(AttractTest, AnAttractWaitLastsAboutEightSecondsAtTheCalibratedCount)
{
    game.frame_delay_count = 3750;
    const uint64_t start = machine().now_units;
    EXPECT_FALSE(wait_for_key_or_timeout());
    const double seconds = static_cast<double>(clock_units_to_ns(machine().now_units - start)) / 1e9;
    EXPECT_NEAR(seconds, 8.0, 0.1);
}

// Input that ends a wait is acted on by the very poll that reads it, so polls then equals at_poll.
// Input that is ignored leaves the full 441 polls and demo_mode 1.
struct AttractInputCase {
    const char* name;
    long at_poll; // the input arrives just before this poll reads
    uint16_t key;
    uint8_t shift_flags;
    int32_t mouse_motion;
    uint16_t clicks;
    long polls; // polls made in all
    uint8_t demo_mode;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. The int{} conversions print the uint8_t fields as numbers instead of characters.
void PrintTo(const AttractInputCase& c, std::ostream* out)
{
    *out << c.name << " (at poll " << c.at_poll << ": key 0x" << std::hex << c.key << std::dec << ", shift "
         << int{c.shift_flags} << ", motion " << c.mouse_motion << ", clicks " << c.clicks << "; " << c.polls
         << " polls, demo " << int{c.demo_mode} << ")";
}

class AttractInputTest : public AttractTest, public ::testing::WithParamInterface<AttractInputCase> {};

TEST_P(AttractInputTest, OnlyAKeyOrAClickCutsTheShowShort)
{
    const AttractInputCase& c = GetParam();
    PollingBackend& backend = install_polling_backend();
    backend.act_at_poll = c.at_poll;
    backend.at_poll = [&c] {
        // Zero stands for no key in the table, so nothing is queued for it.
        if (c.key != 0)
            machine().push_key(c.key);
        machine().shift_flags = c.shift_flags;
        machine().mouse_motion = c.mouse_motion;
        machine().mouse_presses = c.clicks;
    };

    attract_sequence();

    EXPECT_EQ(backend.polls, c.polls);
    EXPECT_EQ(game.demo_mode, c.demo_mode);
}

// The high score wait starts after 1 + 220 polls, so its third poll is number 224. A key at poll
// 441 still counts: the number of polls matches a full run, and demo_mode 0 alone tells the two
// apart.
const AttractInputCase attract_input_cases[] = {
    {"KeyBeforeTheTitleIsThrownAway", 1, 0x1E61, 0, 0, 0, title_polls + 2 * polls_per_wait, 1},
    {"KeyDuringTheTitle", 10, 0x1E61, 0, 0, 0, 10, 0},
    {"ClickDuringTheTitle", 10, 0, 0, 0, 1, 10, 0},
    {"KeyDuringTheHighScores", title_polls + polls_per_wait + 3, 0x1C0D, 0, 0, 0,
     title_polls + polls_per_wait + 3, 0},
    {"LastPollOfTheHighScores", title_polls + 2 * polls_per_wait, 0x1E61, 0, 0, 0,
     title_polls + 2 * polls_per_wait, 0},
    {"ShiftKeysDoNotCount", 10, 0, 0x03, 0, 0, title_polls + 2 * polls_per_wait, 1},
    {"MouseMotionDoesNotCount", 10, 0, 0, 400, 0, title_polls + 2 * polls_per_wait, 1},
    {"CursorKeyDoesNotCount", 10, 0x4B00, 0, 0, 0, title_polls + 2 * polls_per_wait, 1},
};

INSTANTIATE_TEST_SUITE_P(AttractInput, AttractInputTest, ::testing::ValuesIn(attract_input_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(AttractTest, LegendWaitsForAKeyAndLeavesTheScreenCleared)
{
    PollingBackend& backend = install_polling_backend();
    backend.act_at_poll = 50;
    backend.at_poll = [] {
        machine().shift_flags = 0x03;
        machine().mouse_motion = 100;
        // The order matters: poll 50 takes the cursor key and goes on, poll 51 takes the letter
        // and ends the wait.
        machine().push_key(0x4B00);
        machine().push_key(0x1E61);
    };

    show_legend();

    EXPECT_EQ(backend.polls, 51) << "steering and the cursor key are used up, the letter ends it";
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t p) { return p == 0; }));
}

// The view points into the page without copying it, so the page must outlive it. Rows are 32 bytes
// with no terminator between them, hence the explicit length.
std::string_view row_of(const LegendPage& page, int row)
{
    return std::string_view(reinterpret_cast<const char*>(page.data()) + 32 * row, 32);
}

TEST(LegendPages, MeaningsStartAtColumnFourOnTheLeftAndEndAtTwentySevenOnTheRight)
{
    for (int row = 6; row < 20; ++row) {
        const std::string_view text = row_of(legend_text_page, row);
        // Blank rows between the entries have no text to line up.
        if (text.find_first_not_of(' ') == std::string_view::npos)
            continue;
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(text.substr(0, 4), "    ");
        EXPECT_NE(text[4], ' ');
        EXPECT_NE(text[27], ' ');
        EXPECT_EQ(text.substr(28), "    ");
    }
    EXPECT_EQ(row_of(legend_text_page, 1), "           KORVANTIS            ");
    EXPECT_EQ(row_of(legend_text_page, 3), std::string(32, '-'));
}

// The allowed columns mirror each other: 1 and 2 on the left, 31 - 1 = 30 and 31 - 2 = 29 on the
// right. The total of 26 is needed too, since a page of spaces would pass every check inside the
// loop.
TEST(LegendPages, EveryTileHasAnEffectAndStandsAtTheOuterEdge)
{
    int tiles = 0;
    for (int row = 0; row < 20; ++row) {
        for (int column = 0; column < 32; ++column) {
            const uint8_t code = legend_tile_page[static_cast<size_t>(32 * row + column)];
            if (code == ' ')
                continue;
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            ++tiles;
            EXPECT_GE(find_tile(code), 0);
            EXPECT_TRUE(column == 1 || column == 2 || column == 29 || column == 30);
        }
    }
    EXPECT_EQ(tiles, 26);
}

} // namespace
