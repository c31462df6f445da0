// The emulated PC: keyboard buffer, mouse counts, tick counter, clock costs, speaker ports, video and quit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "core/pacing.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

// One after_time_advance call. The defaulted comparison lets a test compare the whole list of
// calls, order included.
struct Advance {
    uint64_t now;
    bool is_poll;
    friend bool operator==(const Advance&, const Advance&) = default;
};

std::ostream& operator<<(std::ostream& out, const Advance& a)
{
    return out << '{' << a.now << (a.is_poll ? " poll}" : " wait}");
}

// One speaker_changed call with the virtual time it carried, kept as plain values so that later
// changes to the machine's speaker state do not alter the log.
struct SpeakerChange {
    uint64_t at;
    bool gate_on;
    uint32_t divisor;
    friend bool operator==(const SpeakerChange&, const SpeakerChange&) = default;
};

std::ostream& operator<<(std::ostream& out, const SpeakerChange& c)
{
    return out << "{at " << c.at << (c.gate_on ? ", on, " : ", off, ") << c.divisor << '}';
}

// A back end that only watches what the machine asks of it.
struct SpyLog {
    // The answer open_display gives. Set it before the mode change that is to fail.
    bool display_available = true;
    int opens = 0;
    int closes = 0;
    int shutdowns = 0;
    std::vector<Advance> advances;
    std::vector<SpeakerChange> speaker;
};

// The log belongs to the fixture and the spy holds only a reference, so a test can read it without
// keeping the back end's pointer. The log must therefore outlive the spy's time as back end.
class SpyBackend : public Backend {
  public:
    explicit SpyBackend(SpyLog& log) : log_(log) {}
    bool open_display() override
    {
        ++log_.opens;
        return log_.display_available;
    }
    void close_display() override { ++log_.closes; }
    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        log_.advances.push_back({now_units, is_poll});
    }
    void speaker_changed(uint64_t at_units, const SpeakerState& state) override
    {
        log_.speaker.push_back({at_units, state.gate_on, state.divisor});
    }
    void shutdown() override { ++log_.shutdowns; }

  private:
    SpyLog& log_;
};

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
    }
    // Puts the headless back end in place while the log member still exists, so that the spy's
    // reference is not used after the fixture is destroyed.
    void TearDown() override { use_headless_machine(); }

    // Swaps the headless back end for the spy.
    void use_spy() { install_backend(new SpyBackend(log)); }

    SpyLog log;
};

// ---- Keyboard ----

TEST_F(MachineTest, KeyBufferHoldsFifteenKeystrokesInOrderAndDropsTheRest)
{
    // Twenty keys are offered and 1 to 15 must survive: a full buffer refuses the newcomer and
    // does not overwrite the oldest. Fifteen is the PC BIOS limit, whose ring of sixteen slots
    // leaves one free to tell full from empty.
    for (uint16_t i = 1; i <= 20; ++i)
        machine().push_key(i);
    std::vector<uint16_t> read;
    while (platform_key_waiting())
        read.push_back(platform_read_key());
    std::vector<uint16_t> expected;
    for (uint16_t i = 1; i <= 15; ++i)
        expected.push_back(i);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(platform_read_key(), 0) << "an empty buffer reads as no key";
}

TEST_F(MachineTest, KeyBufferTakesKeysAgainOnceRead)
{
    for (uint16_t i = 1; i <= 15; ++i)
        machine().push_key(i);
    // One read frees exactly one slot. Enter takes it, and the Esc that follows finds the buffer
    // full again, so Enter must be the last key read.
    EXPECT_EQ(platform_read_key(), 1);
    machine().push_key(0x1C0D);
    machine().push_key(0x011B); // dropped: full again
    uint16_t last = 0;
    while (platform_key_waiting())
        last = platform_read_key();
    EXPECT_EQ(last, 0x1C0D);
}

TEST_F(MachineTest, ShiftFlagsReadAsHeld)
{
    for (const uint8_t flags : std::array<uint8_t, 4>{0x00, 0x01, 0x02, 0x03}) {
        machine().shift_flags = flags;
        EXPECT_EQ(platform_shift_flags(), flags);
    }
}

// ---- Mouse ----

struct MotionCase {
    const char* name;
    // The machine counts in 32 bits while the game reads 16, so values past either end are cut to
    // that end.
    int32_t counted;
    int16_t read;
};

void PrintTo(const MotionCase& c, std::ostream* out)
{
    *out << c.name;
}

class MouseMotionTest : public MachineTest, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(MouseMotionTest, SaturatesToSixteenBitsAndClearsWhenRead)
{
    machine().mouse_motion = GetParam().counted;
    EXPECT_EQ(platform_mouse_motion_x(), GetParam().read);
    // A read clears the whole count, with no remainder carried over: of 1000000 the game gets
    // 32767 and the rest is dropped.
    EXPECT_EQ(platform_mouse_motion_x(), 0);
}

constexpr MotionCase motion_cases[] = {
    {"Zero", 0, 0},
    {"SmallLeft", -5, -5},
    {"LargestRight", 32767, 32767},
    {"JustBeyondRight", 32768, 32767},
    {"FarRight", 1000000, 32767},
    {"LargestLeft", -32768, -32768},
    {"FarLeft", -100000, -32768},
};

INSTANTIATE_TEST_SUITE_P(Counts, MouseMotionTest, ::testing::ValuesIn(motion_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MachineTest, PressCountIsClearedWhenRead)
{
    machine().mouse_presses = 3;
    EXPECT_EQ(platform_mouse_left_presses(), 3);
    EXPECT_EQ(platform_mouse_left_presses(), 0);
}

TEST_F(MachineTest, AbsentMouseReadsAsNothing)
{
    machine().mouse_present = false;
    // The counts are set on purpose, so the zeros below come from the missing mouse and not from
    // empty counts.
    machine().mouse_presses = 2;
    machine().mouse_motion = -40;
    EXPECT_EQ(platform_mouse_left_presses(), 0);
    EXPECT_EQ(platform_mouse_motion_x(), 0);
}

TEST_F(MachineTest, MouseResetForgetsCounts)
{
    machine().mouse_presses = 2;
    machine().mouse_motion = 17;
    platform_mouse_reset();
    EXPECT_EQ(platform_mouse_left_presses(), 0);
    EXPECT_EQ(platform_mouse_motion_x(), 0);
}

// ---- Clock and tick counter ----

TEST_F(MachineTest, BusyWaitAndPollCostFixedTimesAndReachTheBackEnd)
{
    use_spy();
    // A step costs 12 units, so 1000 steps take the clock to 12000. A poll costs 578.
    platform_busy_wait(1000);
    platform_input_poll();
    // A wait of zero steps moves no time but is still reported to the back end, hence the third
    // entry with an unchanged clock.
    platform_busy_wait(0);
    platform_input_poll();
    const std::vector<Advance> expected = {
        {12000, false},
        {12000 + 578, true},
        {12000 + 578, false},
        {12000 + 2 * 578, true},
    };
    EXPECT_EQ(log.advances, expected);
    EXPECT_EQ(machine().now_units, 12000u + 2 * 578);
}

TEST_F(MachineTest, TickCounterFollowsTheClock)
{
    EXPECT_EQ(platform_bios_ticks(), 0u);
    // The count is the clock divided by the tick length, rounded down: one unit short of a tick
    // still reads 0.
    machine().now_units = clock_units_per_tick - 1;
    EXPECT_EQ(platform_bios_ticks(), 0u);
    machine().now_units = clock_units_per_tick;
    EXPECT_EQ(platform_bios_ticks(), 1u);
    machine().now_units = 1000 * clock_units_per_tick + 5;
    EXPECT_EQ(platform_bios_ticks(), 1000u);
}

TEST_F(MachineTest, WritingTheLowByteKeepsThePhaseWithinTheTick)
{
    // 0x1234 ticks and two thirds of the next one.
    machine().now_units = 0x1234 * clock_units_per_tick + 2 * clock_units_per_tick / 3;
    // Only the low byte changes, 0x34 to 0xF0, and the high part 0x12 stays. The clock is not
    // moved; the count reads 0xBC higher from here on, which is why the next tick still falls at
    // 0x1235 tick lengths.
    platform_write_bios_ticks_low(0xF0);
    EXPECT_EQ(platform_bios_ticks(), 0x12F0u);
    // The next tick comes a third of a tick later, not a whole one.
    machine().now_units = 0x1235 * clock_units_per_tick - 1;
    EXPECT_EQ(platform_bios_ticks(), 0x12F0u);
    machine().now_units = 0x1235 * clock_units_per_tick;
    EXPECT_EQ(platform_bios_ticks(), 0x12F1u);
}

TEST_F(MachineTest, TickCounterWrapsAtThirtyTwoBits)
{
    // The offset is added to the ticks counted from the clock in 32-bit arithmetic, so one tick
    // more turns 0xFFFFFFFF into 0.
    machine().tick_offset = 0xFFFFFFFFu;
    EXPECT_EQ(platform_bios_ticks(), 0xFFFFFFFFu);
    machine().now_units = clock_units_per_tick;
    EXPECT_EQ(platform_bios_ticks(), 0u);
    platform_write_bios_ticks_low(0x7F);
    EXPECT_EQ(platform_bios_ticks(), 0x7Fu);
}

TEST_F(MachineTest, CalibrationMeasuresTwelveTicksEvenWhereTheCounterWraps)
{
    // The high bytes play no part: only the low byte is measured.
    machine().tick_offset = 0xFFFFFFF0u;
    // Moves the clock off zero first, so the calibration does not start on the moment the machine
    // was set up. The offset above puts the counter sixteen ticks before its wrap.
    platform_busy_wait(40000);
    calibrate_frame_delay();
    EXPECT_EQ(game.frame_delay_count, 3750);
}

TEST_F(MachineTest, CalibratedFrameDelayCostsThreeThousandSevenHundredFiftySteps)
{
    use_spy();
    calibrate_frame_delay();
    // Drops the waits made by the calibration itself, leaving just those of the frame delay to be
    // counted.
    log.advances.clear();
    const uint64_t before = machine().now_units;
    frame_delay();
    // Must be an ASSERT: the next check indexes the first entry, which would not exist after a
    // failure here.
    ASSERT_EQ(log.advances.size(), 1u) << "a frame delay is one busy wait";
    EXPECT_EQ(log.advances[0], (Advance{before + 3750 * busy_wait_step_units, false}));
}

// ---- Speaker ports ----

struct PortWrite {
    uint16_t port;
    uint8_t value;
};

struct SpeakerCase {
    const char* name;
    // Stored straight into the machine's port value, so setting it notifies nobody and does not
    // add to the count below.
    uint8_t port_61_before;
    std::vector<PortWrite> writes;
    bool gate_on;
    uint32_t divisor;
    // How many times the back end must be told. Writes that leave gate and divisor as they were do
    // not count.
    size_t notifications;
};

void PrintTo(const SpeakerCase& c, std::ostream* out)
{
    *out << c.name;
}

class SpeakerPortTest : public MachineTest, public ::testing::WithParamInterface<SpeakerCase> {};

TEST_P(SpeakerPortTest, DecodesGateAndDivisor)
{
    use_spy();
    const SpeakerCase& c = GetParam();
    machine().port_61 = c.port_61_before;
    for (const PortWrite& w : c.writes)
        platform_port_out(w.port, w.value);
    EXPECT_EQ(machine().speaker.gate_on, c.gate_on);
    EXPECT_EQ(machine().speaker.divisor, c.divisor);
    EXPECT_EQ(log.speaker.size(), c.notifications);
    // The last notification must agree with the machine's final state; rows that expect no
    // notification have nothing to compare.
    if (!log.speaker.empty()) {
        EXPECT_EQ(log.speaker.back().gate_on, c.gate_on);
        EXPECT_EQ(log.speaker.back().divisor, c.divisor);
    }
}

// The gate is on when bits 0 and 1 of port 0x61 are both set. The divisor arrives through port
// 0x42, low byte first: 0xE8 then 0x03 is 0x03E8, or 1000. It starts at 65536, which is also what
// a written zero means, so that row changes nothing. A write to 0x43 restarts the byte order;
// otherwise the stray 0x55 would pair with 0x88 instead of leaving 0x1388, or 5000.
const SpeakerCase speaker_cases[] = {
    {"GateNeedsBothBits", 0x00, {{0x61, 0x03}}, true, 65536, 1},
    {"TimerGateAloneIsSilent", 0x00, {{0x61, 0x01}}, false, 65536, 0},
    {"SpeakerDataAloneIsSilent", 0x00, {{0x61, 0x02}}, false, 65536, 0},
    {"OtherBitsDoNotMatter", 0x00, {{0x61, 0x4F}}, true, 65536, 1},
    {"GateOffAgain", 0x00, {{0x61, 0x03}, {0x61, 0x00}}, false, 65536, 2},
    {"SameGateTwiceNotifiesOnce", 0x00, {{0x61, 0x03}, {0x61, 0x03}}, true, 65536, 1},
    {"LowThenHighByte", 0x00, {{0x43, 0xB6}, {0x42, 0xE8}, {0x42, 0x03}}, false, 1000, 1},
    {"DivisorZeroIsSixtyFiveThousandFiveHundredThirtySix",
     0x00,
     {{0x43, 0xB6}, {0x42, 0x00}, {0x42, 0x00}},
     false,
     65536,
     0},
    {"CommandRestartsTheByteOrder",
     0x00,
     {{0x42, 0x55}, {0x43, 0xB6}, {0x42, 0x88}, {0x42, 0x13}},
     false,
     5000,
     1},
    {"HalfADivisorChangesNothing", 0x00, {{0x43, 0xB6}, {0x42, 0xE8}}, false, 65536, 0},
    {"SameDivisorTwiceNotifiesOnce",
     0x00,
     {{0x43, 0xB6}, {0x42, 0xE8}, {0x42, 0x03}, {0x43, 0xB6}, {0x42, 0xE8}, {0x42, 0x03}},
     false,
     1000,
     1},
};

INSTANTIATE_TEST_SUITE_P(Ports, SpeakerPortTest, ::testing::ValuesIn(speaker_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(MachineTest, SpeakerPortReadsBackWhatWasWritten)
{
    platform_port_out(0x61, 0x4C);
    EXPECT_EQ(platform_port_in(0x61), 0x4C);
    // Read, modify, write as speaker_on does keeps the other bits.
    platform_port_out(0x61, platform_port_in(0x61) | 0x03);
    // 0x4C with the two low bits added is 0x4F: the port keeps the bits that have nothing to do
    // with the speaker.
    EXPECT_EQ(platform_port_in(0x61), 0x4F);
    EXPECT_TRUE(machine().speaker.gate_on);
}

TEST_F(MachineTest, SpeakerChangesCarryTheVirtualTime)
{
    use_spy();
    platform_busy_wait(100);
    platform_port_out(0x61, 0x03);
    platform_input_poll();
    platform_port_out(0x43, 0xB6);
    platform_port_out(0x42, 0xE8);
    platform_port_out(0x42, 0x03);
    // 100 steps of 12 units put the gate at 1200, and the poll adds 578. The three divisor writes
    // make one entry, because the command and the low byte alone change nothing.
    const std::vector<SpeakerChange> expected = {{1200, true, 65536}, {1200 + 578, true, 1000}};
    EXPECT_EQ(log.speaker, expected);
}

// ---- Video ----

TEST_F(MachineTest, StartsInTextModeWithTheDisplayClosed)
{
    EXPECT_EQ(platform_get_video_mode(), 0x03);
    EXPECT_FALSE(machine().display_open);
}

TEST_F(MachineTest, ModeThirteenOpensTheDisplayAndOtherModesCloseIt)
{
    use_spy();
    ASSERT_TRUE(platform_set_video_mode(0x13));
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(platform_get_video_mode(), 0x13);
    platform_write_pixel(5, 1, 77);
    // Pixels lie row by row, 320 to a row: x 5 in row 1 is index 325.
    EXPECT_EQ(platform_frame_buffer()[325], 77);
    EXPECT_TRUE(platform_set_video_mode(0x03));
    EXPECT_EQ(log.closes, 1);
    EXPECT_EQ(platform_get_video_mode(), 0x03);
    platform_write_pixel(6, 1, 78);
    EXPECT_EQ(platform_frame_buffer()[326], 0) << "no pixels without mode 13h";
}

TEST_F(MachineTest, WithoutADisplayModeThirteenFailsAndNoPixelLands)
{
    log.display_available = false;
    use_spy();
    // A display that cannot be opened leaves the mode as it was, so the pixel writes below are
    // dropped just as in text mode.
    EXPECT_FALSE(platform_set_video_mode(0x13));
    EXPECT_EQ(platform_get_video_mode(), 0x03);
    // Values start at 1, since a written 0 could not be told from an untouched pixel.
    for (uint16_t x = 0; x < 31; ++x)
        platform_write_pixel(x, 0, static_cast<uint8_t>(x + 1));
    for (size_t i = 0; i < 31; ++i)
        EXPECT_EQ(platform_frame_buffer()[i], 0);
}

TEST_F(MachineTest, SettingModeThirteenClearsTheScreenAndLoadsThePowerOnPalette)
{
    // Dirties the buffer first; otherwise the zeros after the mode set would prove nothing.
    platform_frame_buffer().fill(9);
    ASSERT_TRUE(platform_set_video_mode(0x13));
    EXPECT_EQ(platform_frame_buffer()[0], 0);
    EXPECT_EQ(platform_frame_buffer()[63999], 0);
    const std::array<uint8_t, 768>& palette = platform_palette();
    // Entry 1 of the power-on palette is blue, entry 15 white.
    EXPECT_EQ((std::array<uint8_t, 3>{palette[3], palette[4], palette[5]}),
              (std::array<uint8_t, 3>{0, 0, 42}));
    EXPECT_EQ((std::array<uint8_t, 3>{palette[45], palette[46], palette[47]}),
              (std::array<uint8_t, 3>{63, 63, 63}));
}

TEST_F(MachineTest, PaletteTakesSixBitsPerComponentWithinTheDac)
{
    const std::array<uint8_t, 6> rgb = {63, 0x7F, 0xC1, 1, 2, 3};
    // Entry 255 fills bytes 765 to 767, the last of the 768, and a second entry would run past the
    // end. Components keep their low six bits: 0x7F becomes 0x3F and 0xC1 becomes 0x01.
    platform_set_palette(255, 2, rgb.data()); // the second entry lies beyond the DAC
    const std::array<uint8_t, 768>& palette = platform_palette();
    EXPECT_EQ(palette[765], 63);
    EXPECT_EQ(palette[766], 0x3F);
    EXPECT_EQ(palette[767], 0x01);
    // The reference taken above is still used afterwards, so platform_palette must give the live
    // palette and not a snapshot.
    platform_set_palette(192, 1, rgb.data() + 3);
    EXPECT_EQ(palette[576], 1);
    EXPECT_EQ(palette[577], 2);
    EXPECT_EQ(palette[578], 3);
}

struct RowNoteCase {
    const char* name;
    int first_row;
    int row_count;
    // The rows without a note use 0 and -1, a range no row can satisfy, so the comparison in the
    // test needs no special case. Three rows above the top with a count of 5 cover -3 to 1, which
    // leaves 0 and 1.
    int first_noted; // rows first_noted..last_noted; none when last < first
    int last_noted;
};

void PrintTo(const RowNoteCase& c, std::ostream* out)
{
    *out << c.name << " (rows " << c.first_row << " +" << c.row_count << " -> noted " << c.first_noted << "-"
         << c.last_noted << ")";
}

// clang-format off
constexpr RowNoteCase row_note_cases[] = {
    {"OneGlyphRow",       30,  10,  30,  39},
    {"TheWholeScreen",     0, 200,   0, 199},
    {"CutAtTheTop",       -3,   5,   0,   1},
    {"CutAtTheBottom",   196,  10, 196, 199},
    {"BelowTheScreen",   200,   4,   0,  -1},
    {"NoRows",            50,   0,   0,  -1},
    {"NegativeCount",     50,  -4,   0,  -1},
};
// clang-format on

class RowNoteTest : public MachineTest, public ::testing::WithParamInterface<RowNoteCase> {};

TEST_P(RowNoteTest, NotesExactlyTheRowsInsideTheFrame)
{
    const RowNoteCase& c = GetParam();
    ASSERT_TRUE(platform_set_video_mode(0x13));
    std::array<uint8_t, Machine::frame_rows> rows{};
    bool palette_changed = false;
    // Takes away the marks left by the mode set, which notes the whole screen; without this every
    // row would look written.
    machine().take_changes(rows, palette_changed);
    platform_note_rows_written(c.first_row, c.row_count);
    machine().take_changes(rows, palette_changed);
    for (int row = 0; row < Machine::frame_rows; ++row)
        EXPECT_EQ(rows[static_cast<size_t>(row)] != 0, row >= c.first_noted && row <= c.last_noted)
            << "row " << row;
    EXPECT_FALSE(palette_changed);
}

INSTANTIATE_TEST_SUITE_P(Rows, RowNoteTest, ::testing::ValuesIn(row_note_cases),
                         [](const testing::TestParamInfo<RowNoteCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST_F(MachineTest, ChangesAreTakenOnceAndOnlyNewColoursCount)
{
    ASSERT_TRUE(platform_set_video_mode(0x13));
    std::array<uint8_t, Machine::frame_rows> rows{};
    bool palette_changed = false;
    machine().take_changes(rows, palette_changed);
    EXPECT_TRUE(palette_changed) << "a mode set loads the power-on palette";
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](uint8_t r) { return r != 0; }))
        << "a mode set clears the whole screen";

    // The same variables are passed again without being cleared, so take_changes must overwrite
    // both and not just add to them.
    machine().take_changes(rows, palette_changed);
    EXPECT_FALSE(palette_changed);
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](uint8_t r) { return r == 0; }));

    // The same colours again are no change; one new component is.
    const std::array<uint8_t, 768> same = platform_palette();
    // All 256 entries are written, but with the values already there: the palette counts as
    // changed by comparison, not by the call.
    platform_set_palette(0, 256, same.data());
    machine().take_changes(rows, palette_changed);
    EXPECT_FALSE(palette_changed);
    const std::array<uint8_t, 3> red = {63, 0, 0};
    platform_set_palette(200, 1, red.data());
    platform_write_pixel(3, 120, 200);
    machine().take_changes(rows, palette_changed);
    EXPECT_TRUE(palette_changed);
    EXPECT_NE(rows[120], 0) << "a BIOS pixel notes its row";
    // Marks have the value 1, and exactly one row carries it: the pixel in row 120 must not mark
    // its neighbours.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), 1), 1);
}

TEST_F(MachineTest, ShutdownClosesTheDisplayAndIsSafeTwice)
{
    use_spy();
    ASSERT_TRUE(platform_set_video_mode(0x13));
    platform_shutdown();
    platform_shutdown();
    // The second shutdown finds the display already closed and must not close it again.
    EXPECT_EQ(log.closes, 1);
    EXPECT_FALSE(machine().display_open);
}

// ---- Quit ----

struct QuitAnswered {};

// Throwing is how a test gets control back, since a handler that returns lets the program end.
void throw_quit()
{
    throw QuitAnswered{};
}

TEST_F(MachineTest, QuitRequestIsAnsweredAtTheNextPollOrBusyWait)
{
    platform_set_quit_handler(throw_quit);
    machine().quit_requested = true;
    EXPECT_THROW(platform_input_poll(), QuitAnswered);
    // The request has to be taken back before the handler runs: the throw skips whatever would
    // follow it, and a request still standing would throw again here.
    EXPECT_NO_THROW(platform_input_poll()) << "answered once";
    machine().quit_requested = true;
    EXPECT_THROW(platform_busy_wait(1), QuitAnswered);
}

void return_from_quit() {}

TEST_F(MachineTest, HandlerThatReturnsStillEndsTheProgramWithCodeZero)
{
    // The threadsafe style starts the test program afresh for the child process instead of
    // carrying on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    platform_set_quit_handler(return_from_quit);
    machine().quit_requested = true;
    // The exit happens in the child, so the test run itself goes on. The empty pattern accepts any
    // error output.
    EXPECT_EXIT(platform_input_poll(), ::testing::ExitedWithCode(0), "");
}

TEST_F(MachineTest, DefaultHandlerEndsTheProgramWithCodeZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EQ(platform_default_quit_handler() != nullptr, true);
    // No handler is set in this test, so the one in force after SetUp has to answer. The request
    // goes through a busy wait here, where the test above used a poll.
    machine().quit_requested = true;
    EXPECT_EXIT(platform_busy_wait(1), ::testing::ExitedWithCode(0), "");
}

} // namespace
