// The US PC keyboard tables, layout helpers and Alt+keypad entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pc/pc_keyboard.h"

namespace {

// Gives codes in hex so a failed comparison shows scan code and character apart, as in 0x1C0D. The
// buffer holds the longest result, "0x" and four digits plus the terminating zero, with one byte
// to spare.
std::string hex_code(uint16_t code)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", code);
    return text;
}

struct KeyCase {
    const char* name;
    PcKey key;
    KeyModifiers modifiers;
    // BIOS form: scan code in the high byte, character in the low one. Zero means the key gives no
    // keystroke.
    uint16_t expected;
};

// GoogleTest picks this up to print a row; without it a failure would show the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const KeyCase& c)
{
    return out << c.name << ": " << c.key << ' ' << c.modifiers << " -> " << hex_code(c.expected);
}

constexpr KeyModifiers none{};
constexpr KeyModifiers shift{.shift = true};
constexpr KeyModifiers ctrl{.ctrl = true};
constexpr KeyModifiers alt{.alt = true};
constexpr KeyModifiers num_lock{.num_lock = true};
constexpr KeyModifiers shift_num_lock{.shift = true, .num_lock = true};

// The bool in each key marks the extended (grey) keys. It decides rows that share a scan code:
// 0x4B with Num Lock gives '4' (0x4B34) on the keypad but stays 0x4B00 on the grey arrow. Ctrl
// with a letter gives the letter's place in the alphabet, so Ctrl+Y ends in 0x19, which is 25.
const std::vector<KeyCase> key_cases = {
    {"Enter", {0x1C, false}, none, 0x1C0D},
    {"ShiftEnter", {0x1C, false}, shift, 0x1C0D},
    {"CtrlEnter", {0x1C, false}, ctrl, 0x1C0A},
    {"KeypadEnter", {0x1C, true}, none, 0x1C0D},
    {"Backspace", {0x0E, false}, none, 0x0E08},
    {"CtrlBackspace", {0x0E, false}, ctrl, 0x0E7F},
    {"Esc", {0x01, false}, none, 0x011B},
    {"Tab", {0x0F, false}, none, 0x0F09},
    {"ShiftTab", {0x0F, false}, shift, 0x0F00},
    {"Space", {0x39, false}, none, 0x3920},
    {"LetterA", {0x1E, false}, none, 0x1E61},
    {"ShiftA", {0x1E, false}, shift, 0x1E41},
    {"CtrlY", {0x15, false}, ctrl, 0x1519},
    {"CtrlW", {0x11, false}, ctrl, 0x1117},
    {"AltQ", {0x10, false}, alt, 0x1000},
    {"AltM", {0x32, false}, alt, 0x3200},
    {"AltBeatsCtrl", {0x1E, false}, {.ctrl = true, .alt = true}, 0x1E00},
    {"Alt1", {0x02, false}, alt, 0x7800},
    {"Shift2", {0x03, false}, shift, 0x0340},
    {"Ctrl2IsNul", {0x03, false}, ctrl, 0x0300},
    {"Ctrl1Swallowed", {0x02, false}, ctrl, 0},
    {"F1", {0x3B, false}, none, 0x3B00},
    {"F10", {0x44, false}, none, 0x4400},
    {"ShiftF1", {0x3B, false}, shift, 0x5400},
    {"CtrlF10", {0x44, false}, ctrl, 0x6700},
    {"AltF10", {0x44, false}, alt, 0x7100},
    {"GreyLeft", {0x4B, true}, none, 0x4B00},
    {"GreyRight", {0x4D, true}, none, 0x4D00},
    {"GreyUp", {0x48, true}, none, 0x4800},
    {"GreyDown", {0x50, true}, none, 0x5000},
    {"GreyHome", {0x47, true}, none, 0x4700},
    {"GreyEnd", {0x4F, true}, none, 0x4F00},
    {"GreyIns", {0x52, true}, none, 0x5200},
    {"GreyDel", {0x53, true}, none, 0x5300},
    {"GreyLeftIgnoresShift", {0x4B, true}, shift, 0x4B00},
    {"GreyLeftIgnoresNumLock", {0x4B, true}, num_lock, 0x4B00},
    {"CtrlGreyLeft", {0x4B, true}, ctrl, 0x7300},
    {"KeypadLeftNumLockOff", {0x4B, false}, none, 0x4B00},
    {"Keypad4NumLockOn", {0x4B, false}, num_lock, 0x4B34},
    {"ShiftKeypad4UndoesNumLock", {0x4B, false}, shift_num_lock, 0x4B00},
    {"Keypad5NumLockOff", {0x4C, false}, none, 0},
    {"KeypadMinusUnaffected", {0x4A, false}, num_lock, 0x4A2D},
    {"KeypadSlash", {0x35, true}, none, 0x352F},
    {"ShiftKey", {0x2A, false}, none, 0},
    {"ScanBeyondTable", {0x7F, false}, none, 0},
};

class KeystrokeTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeystrokeTable, GivesTheBiosCode)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(hex_code(keystroke_for_key(c.key, c.modifiers)), hex_code(c.expected));
}

INSTANTIATE_TEST_SUITE_P(UsKeyboard, KeystrokeTable, testing::ValuesIn(key_cases),
                         [](const testing::TestParamInfo<KeyCase>& param_info) {
                             // The row's name becomes part of the test's name, so names must be
                             // unique and hold no spaces or punctuation.
                             return param_info.param.name;
                         });

TEST(KeystrokeTable, CharactersStayOnTheirKeysScanCode)
{
    // Extended codes (F-keys with modifiers, Alt combinations) move to scan
    // codes of their own; every code that carries a character keeps the key's.
    for (size_t scan = 0; scan < pc_key_codes.size(); ++scan) {
        SCOPED_TRACE(testing::Message() << "scan " << hex_code(static_cast<uint16_t>(scan)));
        const PcKeyCodes& codes = pc_key_codes[scan];
        if (codes.normal != 0) {
            // Checked even for codes without a character: F1 is 0x3B00 and still carries its own
            // scan code.
            EXPECT_EQ(codes.normal >> 8, scan);
        }
        for (uint16_t code : {codes.shift, codes.ctrl, codes.alt}) {
            // A zero low byte means an extended code, which may sit elsewhere: Alt+1 is 0x7800
            // though its key is scan 0x02. Shift+2 is 0x0340, carries '@' and so must keep 0x03.
            // Combinations without a code are zero and drop out here too.
            if ((code & 0xFF) != 0) {
                EXPECT_EQ(code >> 8, scan);
            }
        }
    }
}

// Printable here means the main block's character keys: Enter and Backspace carry a character code
// in the keystroke table, yet do not count.
TEST(TypingKeys, CoverPrintableKeysOnly)
{
    EXPECT_TRUE(is_typing_key({0x2C, false}));  // z
    EXPECT_TRUE(is_typing_key({0x39, false}));  // space
    EXPECT_TRUE(is_typing_key({0x0B, false}));  // 0
    EXPECT_FALSE(is_typing_key({0x1C, false})); // Enter
    EXPECT_FALSE(is_typing_key({0x0E, false})); // Backspace
    EXPECT_FALSE(is_typing_key({0x3B, false})); // F1
    EXPECT_FALSE(is_typing_key({0x4B, false})); // keypad 4: comes from the keypad rows
    EXPECT_FALSE(is_typing_key({0x35, true}));  // keypad slash
}

TEST(UsCharacters, TypeWithTheirUsScanCode)
{
    const struct {
        char ch;
        uint16_t expected;
    } cases[] = {{'a', 0x1E61}, {'A', 0x1E41}, {'z', 0x2C7A}, {'y', 0x1579}, {'1', 0x0231}, {'!', 0x0221},
                 {' ', 0x3920}, {'@', 0x0340}, {'*', 0x092A}, {'+', 0x0D2B}, {'-', 0x0C2D}, {'\\', 0x2B5C},
                 {'~', 0x297E}, {'?', 0x353F}, {'"', 0x2822}, {'.', 0x342E}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "character '" << c.ch << "'");
        // The cast through uint8_t keeps a character from turning negative where char is signed.
        EXPECT_EQ(hex_code(us_keystroke_for_character(static_cast<uint8_t>(c.ch))), hex_code(c.expected));
    }
    // Characters outside printable ASCII give no keystroke. A newline is not turned into Enter;
    // that key has to be asked for by scan code or by name.
    EXPECT_EQ(us_keystroke_for_character('\n'), 0);
    EXPECT_EQ(us_keystroke_for_character(0x7F), 0);
    EXPECT_EQ(us_keystroke_for_character(0x84), 0);
}

TEST(NamedKeys, GiveTheirCodes)
{
    const struct {
        const char* name;
        uint16_t expected;
    } cases[] = {{"enter", 0x1C0D}, {"esc", 0x011B},  {"space", 0x3920}, {"backspace", 0x0E08},
                 {"tab", 0x0F09},   {"left", 0x4B00}, {"right", 0x4D00}, {"up", 0x4800},
                 {"down", 0x5000},  {"home", 0x4700}, {"end", 0x4F00},   {"ins", 0x5200},
                 {"del", 0x5300},   {"f1", 0x3B00},   {"f5", 0x3F00},    {"f10", 0x4400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex_code(keystroke_for_named_key(c.name)), hex_code(c.expected));
    }
    // Names match whole and in lower case: "Enter" and the trailing blank in "enter " both fail.
    // Function keys run from f1 to f10, so the numbers just outside, f0 and f11, give zero.
    for (const char* unknown : {"", "f11", "Enter", "escape", "f0", "enter "}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(keystroke_for_named_key(unknown), 0);
    }
}

// The high byte stays with the physical key while the low byte follows the layout's letter. Key
// 0x2C with 'y' gives 0x2C19: scan 0x2C, and 0x19 for the 25th letter.
TEST(LayoutHelpers, CtrlTakesTheLayoutsLetter)
{
    // On a German layout the key at the US Z position is Y.
    EXPECT_EQ(hex_code(ctrl_keystroke_for_letter(0x2C, U'y')), "0x2C19");
    // Upper and lower case give the same control code.
    EXPECT_EQ(hex_code(ctrl_keystroke_for_letter(0x15, U'Y')), "0x1519");
    // Ctrl codes exist for A to Z alone, so an umlaut gives nothing, and neither does the digit in
    // the next check.
    EXPECT_EQ(ctrl_keystroke_for_letter(0x1A, U'\u00FC'), 0);
    EXPECT_EQ(ctrl_keystroke_for_letter(0x02, U'1'), 0);
    // Here the character itself goes into the low byte: key 0x15 with 'z' (0x7A) gives 0x157A.
    EXPECT_EQ(hex_code(keystroke_with_character(0x15, 'z')), "0x157A");
}

TEST(LayoutHelpers, UnicodeToCodePage437)
{
    EXPECT_EQ(cp437_for_unicode(U'a'), 'a');
    EXPECT_EQ(cp437_for_unicode(U'\u00E4'), 0x84); // a umlaut
    EXPECT_EQ(cp437_for_unicode(U'\u00F6'), 0x94);
    EXPECT_EQ(cp437_for_unicode(U'\u00FC'), 0x81);
    EXPECT_EQ(cp437_for_unicode(U'\u00C4'), 0x8E);
    EXPECT_EQ(cp437_for_unicode(U'\u00D6'), 0x99);
    EXPECT_EQ(cp437_for_unicode(U'\u00DC'), 0x9A);
    EXPECT_EQ(cp437_for_unicode(U'\u00DF'), 0xE1); // sharp s
    EXPECT_EQ(cp437_for_unicode(U'\u00B0'), 0xF8);
    // The section sign sits among the page's control codes, at 0x15, so a low result can still be
    // a real character.
    EXPECT_EQ(cp437_for_unicode(U'\u00A7'), 0x15);
    EXPECT_EQ(cp437_for_unicode(U'\u00A0'), 0xFF);
    EXPECT_EQ(cp437_for_unicode(U'\u20AC'), 0); // no euro sign on the page
    // Zero stands for "not on the page", and control characters such as the newline are answered
    // that way too.
    EXPECT_EQ(cp437_for_unicode(U'\n'), 0);
}

class AltKeypad : public testing::Test {
  protected:
    // One whole hold of Alt: press, digits, release. The same entry serves every call in a test,
    // so digits left over from one hold would show up in the next.
    std::optional<uint16_t> type(std::initializer_list<int> digits)
    {
        entry.press_alt();
        for (int digit : digits)
            EXPECT_TRUE(entry.press_digit(digit));
        return entry.release_alt();
    }
    AltKeypadEntry entry;
};

TEST_F(AltKeypad, DeliversTheDecimalCodeOnRelease)
{
    EXPECT_EQ(type({1, 8, 5}), 0x00B9);
    EXPECT_EQ(type({6, 5}), 0x0041);
    // A typed zero is a code of its own, a value of 0, and differs from the empty result of a
    // release without digits.
    EXPECT_EQ(type({0}), 0x0000);
    EXPECT_EQ(type({0, 0, 7}), 0x0007);
}

TEST_F(AltKeypad, WrapsModulo256AtEveryDigit)
{
    EXPECT_EQ(type({2, 5, 6}), 0x0000);
    EXPECT_EQ(type({3, 0, 0}), 300 % 256);
    // Wrapping at each digit goes 9, 99, 999 to 231, then 2319 to 15, which equals 9999 % 256.
    // Early wrapping therefore loses nothing, and long entries cannot overflow.
    EXPECT_EQ(type({9, 9, 9, 9}), 9999 % 256);
    EXPECT_EQ(keystroke_for_alt_code(9999), 9999 % 256);
    EXPECT_EQ(keystroke_for_alt_code(185), 0x00B9);
}

TEST_F(AltKeypad, NothingWithoutADigit)
{
    EXPECT_EQ(type({}), std::nullopt);
    entry.press_alt();
    entry.press_digit(4);
    // Cancelling drops the 4 already typed, so the release after it delivers nothing.
    entry.cancel();
    EXPECT_EQ(entry.release_alt(), std::nullopt);
}

TEST_F(AltKeypad, DigitsWithoutAltAreNotTaken)
{
    // The false return tells the caller that the digit was not consumed and is still to be handled
    // as an ordinary key.
    EXPECT_FALSE(entry.press_digit(1));
    EXPECT_EQ(entry.release_alt(), std::nullopt);
    // A second Alt press while held (the other Alt key) keeps the digits.
    entry.press_alt();
    entry.press_digit(6);
    entry.press_alt();
    entry.press_digit(6);
    // Both sixes count. Had the second press started over, the result would be 6.
    EXPECT_EQ(entry.release_alt(), 66);
    EXPECT_FALSE(entry.alt_held());
}

TEST_F(AltKeypad, StartsAfreshAfterRelease)
{
    // If the 9 survived its release, the next line would give 91 instead of 1.
    EXPECT_EQ(type({9}), 9);
    EXPECT_EQ(type({1}), 1);
}

} // namespace
