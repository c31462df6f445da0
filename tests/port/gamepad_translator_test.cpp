// The gamepad as PC input: buttons to keys and clicks, the d-pad as shift keys or the name editor's keys, the
// stick as a mouse.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/virtual_clock.h"
#include "port/gamepad_translator.h"

namespace {

// Plays button, trigger and stick changes into a gamepad translator and compares what each poll
// hands out as keys, clicks, shift flags and mouse motion. Changes are set without a time; the
// poll carries the time, whether a name is being edited, and whether earlier keys are still
// unread. The translator keeps state between polls, such as held buttons, waiting editor steps and
// part of a pixel, so the order of steps and polls matters. Most behaviour sits in tables of
// cases, and the separate tests cover changes of mode, pauses and reversals.
constexpr uint64_t units_of_ms(uint64_t ms)
{
    return ns_to_clock_units(ms * 1'000'000);
}

// Key codes carry the scan code in the high byte and the ASCII character in the low byte: 0x1F73
// is scan code 0x1F with 's' (0x73). The arrow keys have no character, so their low byte is 0.
constexpr uint16_t enter = 0x1C0D;
constexpr uint16_t escape = 0x011B;
constexpr uint16_t key_s = 0x1F73;
constexpr uint16_t left = 0x4B00;
constexpr uint16_t right = 0x4D00;

// One thing that happens to the pad, or a poll of it, at a time in ms.
struct Step {
    // The two polls differ only in the flag that says keys handed out earlier have not been read
    // yet. While it is set, an editor step has to wait.
    enum class Kind : uint8_t { press, release, trigger, poll, poll_with_keys_waiting };
    Kind kind;
    uint64_t at_ms = 0;
    PadButton button = PadButton::a;
    // Read for trigger steps only; the other kinds leave it at 0.
    int16_t value = 0;
    PadInput expected{}; // for the polls
};

Step press(PadButton button)
{
    return {Step::Kind::press, 0, button};
}
Step release(PadButton button)
{
    return {Step::Kind::release, 0, button};
}
Step trigger(int16_t value)
{
    return {Step::Kind::trigger, 0, PadButton::a, value};
}
// Without an expected value the poll must give nothing at all, because a default PadInput has no
// keys, clicks, shift flags or motion.
Step poll(uint64_t at_ms, PadInput expected = {})
{
    return {Step::Kind::poll, at_ms, PadButton::a, 0, std::move(expected)};
}
Step poll_with_keys_waiting(uint64_t at_ms, PadInput expected = {})
{
    return {Step::Kind::poll_with_keys_waiting, at_ms, PadButton::a, 0, std::move(expected)};
}
PadInput keys(std::vector<uint16_t> codes)
{
    PadInput input;
    input.keys = std::move(codes);
    return input;
}
PadInput clicks(uint32_t count)
{
    PadInput input;
    input.clicks = count;
    return input;
}
PadInput shift(uint8_t flags)
{
    PadInput input;
    input.shift_flags = flags;
    return input;
}

// The same editor view goes to every poll of a case. The test does not act on the keys it gets, so
// two steps up from a space both type an A.
struct ButtonCase {
    const char* name;
    std::optional<NameEntryView> editor; // set: a name is being entered
    std::vector<Step> steps;
};

void PrintTo(const ButtonCase& c, std::ostream* out)
{
    *out << c.name;
}

class PadButtons : public ::testing::TestWithParam<ButtonCase> {};

// The trigger clicks on passing half and must fall well below it before it can click again: 17000,
// 12000, 17000 is one click, but after 5000 the next 17000 is a second. In the editor a held
// direction repeats after 400 ms and then every 90 ms, at 400, 490 and 580. A late poll gives one
// repeat, not all those missed. A step up types the next character and then a left arrow to return
// to its column, except at column 19, where the cursor does not advance.
TEST_P(PadButtons, GiveWhatTheGameReads)
{
    // One translator lives through all steps of a case, so a button stays held until its release
    // step.
    GamepadTranslator pad;
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        switch (step.kind) {
        case Step::Kind::press:
            // Presses are counted when they are set, not sampled at the poll. Two taps before one
            // poll must therefore give two clicks.
            pad.set_button(step.button, true);
            break;
        case Step::Kind::release:
            pad.set_button(step.button, false);
            break;
        case Step::Kind::trigger:
            pad.set_trigger(step.value);
            break;
        case Step::Kind::poll:
        case Step::Kind::poll_with_keys_waiting: {
            const bool waiting = step.kind == Step::Kind::poll_with_keys_waiting;
            // The whole PadInput is compared, so an extra key, click or movement fails the step as
            // well as a missing one.
            EXPECT_EQ(pad.poll(units_of_ms(step.at_ms), GetParam().editor, waiting), step.expected)
                << "step " << i << ", the poll at " << step.at_ms << " ms";
            break;
        }
        }
    }
}

// The editor's field: the cursor and the character under it.
NameEntryView field(uint8_t cursor, char character)
{
    return NameEntryView{cursor, static_cast<uint8_t>(character)};
}

using B = PadButton;

// clang-format off
const ButtonCase button_cases[] = {
    {"AIsOneClickHoweverLongItIsHeld", std::nullopt,
     {press(B::a), poll(0, clicks(1)), poll(10), poll(500), release(B::a), poll(510)}},
    {"ATapBetweenTwoPollsStillCounts", std::nullopt,
     {press(B::a), release(B::a), press(B::a), release(B::a), poll(0, clicks(2))}},
    {"TriggerPastHalfIsAClick", std::nullopt,
     {trigger(10000), poll(0), trigger(20000), poll(10, clicks(1)), trigger(32767), poll(20)}},
    {"TriggerNearTheMiddleDoesNotChatter", std::nullopt,
     {trigger(17000), trigger(12000), trigger(17000), trigger(12000), poll(0, clicks(1)),
      trigger(5000), trigger(17000), poll(10, clicks(1))}},
    {"StartIsEnterBackIsEscShoulderIsS", std::nullopt,
     {press(B::start), press(B::back), press(B::right_shoulder), poll(0, keys({enter, escape, key_s})),
      release(B::start), release(B::back), release(B::right_shoulder), poll(10)}},
    {"DpadHeldIsTheShiftKeys", std::nullopt,
     {press(B::dpad_left), poll(0, shift(2)), poll(300, shift(2)), release(B::dpad_left), poll(310),
      press(B::dpad_right), poll(320, shift(1)), press(B::dpad_left), poll(330, shift(3))}},
    {"DpadUpAndDownDoNothingInPlay", std::nullopt,
     {press(B::dpad_up), press(B::dpad_down), poll(0), poll(1000)}},
    {"EditorDpadSidewaysIsTheArrowKeys", field(5, ' '),
     {press(B::dpad_left), poll(0, keys({left})), release(B::dpad_left), press(B::dpad_right),
      poll(10, keys({right}))}},
    {"EditorUpFromSpaceTypesAAndStepsBack", field(3, ' '),
     {press(B::dpad_up), poll(0, keys({0x1E41, left}))}},
    {"EditorUpAtTheLastColumnStaysThere", field(19, ' '),
     {press(B::dpad_up), poll(0, keys({0x1E41}))}},
    {"EditorDownFromSpaceIsNine", field(0, ' '),
     {press(B::dpad_down), poll(0, keys({0x0A39, left}))}},
    {"EditorUpFromZIsZero", field(0, 'Z'),
     {press(B::dpad_up), poll(0, keys({0x0B30, left}))}},
    {"EditorUpFromNineIsSpace", field(0, '9'),
     {press(B::dpad_up), poll(0, keys({0x3920, left}))}},
    {"EditorDownFromAIsSpace", field(0, 'A'),
     {press(B::dpad_down), poll(0, keys({0x3920, left}))}},
    {"EditorLowerCaseStepsFromItsCapital", field(0, 'e'),
     {press(B::dpad_up), poll(0, keys({0x2146, left}))}},
    {"EditorOtherCharacterStepsFromSpace", field(0, '!'),
     {press(B::dpad_up), poll(0, keys({0x1E41, left}))}},
    {"EditorStepWaitsForTheKeysBeforeIt", field(0, ' '),
     {press(B::dpad_up), poll_with_keys_waiting(0), poll_with_keys_waiting(5), poll(10, keys({0x1E41, left}))}},
    {"EditorSecondStepWaitsForTheFirst", field(0, ' '),
     {press(B::dpad_up), release(B::dpad_up), press(B::dpad_up), poll(0, keys({0x1E41, left})),
      poll_with_keys_waiting(1), poll(2, keys({0x1E41, left}))}},
    {"EditorStepAfterAnArrowWaits", field(0, ' '),
     {press(B::dpad_right), press(B::dpad_up), poll(0, keys({right})), poll(1, keys({0x1E41, left}))}},
    {"EditorAButtonConfirmsAsAClick", field(4, 'X'),
     {press(B::a), poll(0, clicks(1))}},
    {"EditorHeldDpadRepeats", field(0, ' '),
     {press(B::dpad_right), poll(0, keys({right})), poll(399), poll(400, keys({right})), poll(489),
      poll(490, keys({right})), poll(580, keys({right})), release(B::dpad_right), poll(1000)}},
    {"EditorRepeatsThatFellBehindAreNotMadeUp", field(0, ' '),
     {press(B::dpad_left), poll(0, keys({left})), poll(2000, keys({left})), poll(2001)}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Gamepad, PadButtons, ::testing::ValuesIn(button_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PadEditor, HeldDpadFromPlayIsNoPressWhenTheEditorStarts)
{
    GamepadTranslator pad;
    pad.set_button(PadButton::dpad_up, true);
    EXPECT_EQ(pad.poll(0, std::nullopt, false), PadInput{});
    // Up was already held when the editor began, so it must not type a letter. Even at 2000 ms,
    // far past the first repeat delay, it stays silent until it is let go and pressed again.
    EXPECT_EQ(pad.poll(units_of_ms(10), field(0, ' '), false), PadInput{});
    EXPECT_EQ(pad.poll(units_of_ms(2000), field(0, ' '), false), PadInput{});
    pad.set_button(PadButton::dpad_up, false);
    pad.set_button(PadButton::dpad_up, true);
    EXPECT_EQ(pad.poll(units_of_ms(2010), field(0, ' '), false), keys({0x1E41, left}));
}

TEST(PadEditor, StepsLeftWaitingAreDroppedWhenTheEditorEnds)
{
    GamepadTranslator pad;
    // This poll puts the translator in the editor first. Otherwise the press below would count as
    // one held over from play and no step would be waiting.
    pad.poll(0, field(0, ' '), false);
    pad.set_button(PadButton::dpad_up, true);
    // Keys are still unread, so the step is held back and not handed out.
    EXPECT_EQ(pad.poll(units_of_ms(1), field(0, ' '), true), PadInput{});
    // The name was confirmed meanwhile: the step must not type into the next screen.
    pad.set_button(PadButton::dpad_up, false);
    EXPECT_EQ(pad.poll(units_of_ms(2), std::nullopt, false), PadInput{});
    // Coming back to the editor must not bring the dropped step back either.
    EXPECT_EQ(pad.poll(units_of_ms(3), field(0, ' '), false), PadInput{});
}

TEST(PadRelease, NothingStaysHeldWhenThePadGoes)
{
    GamepadTranslator pad;
    pad.set_button(PadButton::dpad_left, true);
    pad.set_stick_x(32767);
    EXPECT_EQ(pad.poll(0, std::nullopt, false).shift_flags, 2);
    // Lets go of the stick as well as the buttons: 40 ms at full deflection would otherwise show
    // up as motion in the next poll.
    pad.release_all();
    EXPECT_EQ(pad.poll(units_of_ms(40), std::nullopt, false), PadInput{});
    // A press after the pad came back counts again.
    pad.set_button(PadButton::dpad_left, true);
    EXPECT_EQ(pad.poll(units_of_ms(50), std::nullopt, false).shift_flags, 2);
}

struct StickCase {
    const char* name;
    // Speed grows evenly from the edge of the dead zone to full deflection. With 25 percent the
    // edge is near 8192, so 20479 is about half of the remaining way and gives half speed, though
    // it is well over half of the stick's range.
    int dead_zone_percent;
    int16_t stick;
    int expected_pixels_per_second; // over one second of polls every 4 ms
};

void PrintTo(const StickCase& c, std::ostream* out)
{
    *out << c.name;
}

class PadStick : public ::testing::TestWithParam<StickCase> {};

TEST_P(PadStick, MovesAsAMouseScaledByItsDeflection)
{
    const StickCase& c = GetParam();
    GamepadTranslator pad;
    pad.set_dead_zone_percent(c.dead_zone_percent);
    pad.set_stick_x(c.stick);
    int32_t total = 0;
    // The poll at 0 only sets the starting time, and the one at 1000 closes the full second.
    for (uint64_t ms = 0; ms <= 1000; ms += 4) {
        const PadInput input = pad.poll(units_of_ms(ms), std::nullopt, false);
        // Eight mickeys make one pixel. Fractions of a pixel must stay in the translator until
        // they add up to a whole one.
        ASSERT_EQ(input.mickeys % 8, 0) << "the paddle moves by whole pixels, at " << ms << " ms";
        total += input.mickeys;
    }
    // The tolerance of one pixel leaves room for a fraction not yet handed out and for the
    // rounding of half speeds.
    EXPECT_NEAR(total / 8, c.expected_pixels_per_second, 1);
}

constexpr int full = GamepadTranslator::stick_full_speed_pixels_per_second;

// clang-format off
const StickCase stick_cases[] = {
    {"CentredIsStill",              25,      0,      0},
    {"InsideTheDeadZoneIsStill",    25,   8000,      0},
    {"JustInsideTheDeadZoneLeft",   25,  -8191,      0},
    {"FullRight",                   25,  32767,   full},
    {"FullLeft",                    25, -32768,  -full},
    {"HalfWayPastTheDeadZone",      25,  20479,   full / 2},
    {"NoDeadZoneHalfWay",            0,  16384,   full / 2},
    {"LargeDeadZoneSwallowsALot",   90,  29000,      0},
    {"LargeDeadZoneFullStillFull",  90,  32767,   full},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Gamepad, PadStick, ::testing::ValuesIn(stick_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PadStickTiming, SlowMotionStillMovesAndAPauseDoesNotThrowThePaddle)
{
    GamepadTranslator pad;
    // Just past the dead zone: a few pixels a second, handed over whole.
    pad.set_stick_x(9000);
    int32_t total = 0;
    for (uint64_t ms = 0; ms <= 2000; ms += 4)
        total += pad.poll(units_of_ms(ms), std::nullopt, false).mickeys;
    // A single 4 ms poll at this speed is less than a pixel, so there is motion only if the
    // fractions are kept from poll to poll.
    EXPECT_GT(total, 0);
    EXPECT_LT(total / 8, full / 10);
    // Ten seconds with no poll (a pause) give no more than a short gap's worth.
    pad.set_stick_x(32767);
    // The last poll was at 2000 ms. Whatever the gap, the motion may not exceed a tenth of a
    // second at full speed.
    const PadInput after_pause = pad.poll(units_of_ms(12000), std::nullopt, false);
    EXPECT_LE(after_pause.mickeys / 8, full / 10);
}

TEST(PadStickTiming, TurningRoundLeavesNothingOverFromTheOtherWay)
{
    GamepadTranslator pad;
    pad.set_stick_x(32767);
    pad.poll(0, std::nullopt, false);
    pad.poll(units_of_ms(13), std::nullopt, false); // part of a pixel left over to the right
    pad.set_stick_x(-32768);
    int32_t total = 0;
    // Eight polls reach 32 ms past the last one to the right, enough for whole pixels to the left.
    for (uint64_t ms = 17; ms <= 45; ms += 4)
        total += pad.poll(units_of_ms(ms), std::nullopt, false).mickeys;
    EXPECT_LT(total, 0);
}

} // namespace
