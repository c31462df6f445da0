// The keyboard tables of a US PC and the Alt+keypad entry of its BIOS.
#include "pc/pc_keyboard.h"

#include "pc/code_page_437.h"

#include <iomanip>

// Rows by set-1 scan code: normal, Shift, Ctrl, Alt. Zeros are the
// combinations the BIOS swallows (or reports only to the enhanced read).
// clang-format off
constexpr std::array<PcKeyCodes, pc_scan_code_count> pc_key_codes = {{
    {0, 0, 0, 0},                          // 00
    {0x011B, 0x011B, 0x011B, 0},           // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},           // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},      // 03 2 @
    {0x0433, 0x0423, 0, 0x7A00},           // 04 3 #
    {0x0534, 0x0524, 0, 0x7B00},           // 05 4 $
    {0x0635, 0x0625, 0, 0x7C00},           // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},      // 07 6 ^
    {0x0837, 0x0826, 0, 0x7E00},           // 08 7 &
    {0x0938, 0x092A, 0, 0x7F00},           // 09 8 *
    {0x0A39, 0x0A28, 0, 0x8000},           // 0A 9 (
    {0x0B30, 0x0B29, 0, 0x8100},           // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},      // 0C - _
    {0x0D3D, 0x0D2B, 0, 0x8300},           // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0},           // 0E Backspace
    {0x0F09, 0x0F00, 0, 0},                // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},      // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},      // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},      // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},      // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},      // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},      // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},      // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},      // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},      // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},      // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0},           // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0},           // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0},           // 1C Enter
    {0, 0, 0, 0},                          // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},      // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},      // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},      // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},      // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},      // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},      // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},      // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},      // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},      // 26 l
    {0x273B, 0x273A, 0, 0},                // 27 ; :
    {0x2827, 0x2822, 0, 0},                // 28 ' "
    {0x2960, 0x297E, 0, 0},                // 29 ` ~
    {0, 0, 0, 0},                          // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0},           // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},      // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},      // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},      // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},      // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},      // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},      // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},      // 32 m
    {0x332C, 0x333C, 0, 0},                // 33 , <
    {0x342E, 0x343E, 0, 0},                // 34 . >
    {0x352F, 0x353F, 0, 0},                // 35 / ?
    {0, 0, 0, 0},                          // 36 right Shift
    {0x372A, 0x372A, 0, 0},                // 37 keypad *
    {0, 0, 0, 0},                          // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},      // 39 space
    {0, 0, 0, 0},                          // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},      // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},      // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},      // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},      // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},      // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},      // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},      // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},      // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},      // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},      // 44 F10
    {0, 0, 0, 0},                          // 45 Num Lock
    {0, 0, 0, 0},                          // 46 Scroll Lock
    {0x4700, 0x4737, 0x7700, 0},           // 47 Home / keypad 7
    {0x4800, 0x4838, 0, 0},                // 48 Up / keypad 8
    {0x4900, 0x4939, 0x8400, 0},           // 49 PgUp / keypad 9
    {0x4A2D, 0x4A2D, 0, 0},                // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0},           // 4B Left / keypad 4
    {0, 0x4C35, 0, 0},                     // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, 0},           // 4D Right / keypad 6
    {0x4E2B, 0x4E2B, 0, 0},                // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0},           // 4F End / keypad 1
    {0x5000, 0x5032, 0, 0},                // 50 Down / keypad 2
    {0x5100, 0x5133, 0x7600, 0},           // 51 PgDn / keypad 3
    {0x5200, 0x5230, 0, 0},                // 52 Ins / keypad 0
    {0x5300, 0x532E, 0, 0},                // 53 Del / keypad .
    {0, 0, 0, 0},                          // 54 SysRq
    {0, 0, 0, 0},                          // 55
    {0x565C, 0x567C, 0, 0},                // 56 102-key extra key (\ | on a US map)
    {0, 0, 0, 0},                          // 57 F11: enhanced read only
    {0, 0, 0, 0},                          // 58 F12: enhanced read only
}};
// clang-format on

namespace {

bool is_keypad_with_digits(uint8_t scan)
{
    return scan >= pc_scan::home && scan <= pc_scan::del && scan != pc_scan::keypad_minus &&
           scan != pc_scan::keypad_plus;
}

struct NamedKey {
    std::string_view name;
    uint16_t code;
};

// clang-format off
constexpr std::array<NamedKey, 23> named_keys = {{
    {"enter", 0x1C0D}, {"esc", 0x011B},   {"space", 0x3920}, {"backspace", 0x0E08}, {"tab", 0x0F09},
    {"left", 0x4B00},  {"right", 0x4D00}, {"up", 0x4800},    {"down", 0x5000},      {"home", 0x4700},
    {"end", 0x4F00},   {"ins", 0x5200},   {"del", 0x5300},   {"f1", 0x3B00},        {"f2", 0x3C00},
    {"f3", 0x3D00},    {"f4", 0x3E00},    {"f5", 0x3F00},    {"f6", 0x4000},        {"f7", 0x4100},
    {"f8", 0x4200},    {"f9", 0x4300},    {"f10", 0x4400},
}};
// clang-format on

} // namespace

std::ostream& operator<<(std::ostream& out, const PcKey& key)
{
    const auto flags = out.flags();
    out << (key.grey ? "grey " : "") << "scan 0x" << std::hex << std::setw(2) << std::setfill('0')
        << static_cast<int>(key.scan);
    out.flags(flags);
    return out;
}

std::ostream& operator<<(std::ostream& out, const KeyModifiers& modifiers)
{
    out << '{' << (modifiers.shift ? " shift" : "") << (modifiers.ctrl ? " ctrl" : "")
        << (modifiers.alt ? " alt" : "") << (modifiers.num_lock ? " num-lock" : "") << " }";
    return out;
}

uint16_t keystroke_for_key(PcKey key, KeyModifiers modifiers)
{
    if (key.scan >= pc_key_codes.size())
        return 0;
    const PcKeyCodes& codes = pc_key_codes[key.scan];
    if (key.grey) {
        if (key.scan == pc_scan::enter)
            return modifiers.alt ? 0 : modifiers.ctrl ? codes.ctrl : codes.normal;
        if (key.scan == pc_scan::slash)
            return modifiers.alt || modifiers.ctrl ? 0 : codes.normal;
        // The grey cursor keys give the cursor codes whatever Shift and Num
        // Lock say; Alt with them is for the enhanced read only.
        if (modifiers.alt)
            return 0;
        return modifiers.ctrl ? codes.ctrl : codes.normal;
    }
    if (modifiers.alt)
        return codes.alt;
    if (modifiers.ctrl)
        return codes.ctrl;
    bool shifted = modifiers.shift;
    // Num Lock turns the keypad into digits, and Shift turns it back.
    if (modifiers.num_lock && is_keypad_with_digits(key.scan))
        shifted = !shifted;
    return shifted ? codes.shift : codes.normal;
}

bool is_typing_key(PcKey key)
{
    if (key.grey || key.scan >= pc_key_codes.size() || key.scan == pc_scan::keypad_multiply ||
        key.scan == pc_scan::keypad_minus || key.scan == pc_scan::keypad_plus)
        return false;
    const uint8_t character = static_cast<uint8_t>(pc_key_codes[key.scan].normal & 0xFF);
    return character >= 0x20 && character < 0x7F;
}

uint16_t ctrl_keystroke_for_letter(uint8_t scan, char32_t letter)
{
    if (letter >= U'A' && letter <= U'Z')
        letter += U'a' - U'A';
    if (letter < U'a' || letter > U'z')
        return 0;
    return keystroke_with_character(scan, static_cast<uint8_t>(letter - U'a' + 1));
}

uint16_t us_keystroke_for_character(uint8_t ch)
{
    if (ch < 0x20 || ch >= 0x7F)
        return 0;
    for (size_t scan = 0; scan < pc_key_codes.size(); ++scan) {
        if (!is_typing_key(PcKey{static_cast<uint8_t>(scan), false}))
            continue;
        const PcKeyCodes& codes = pc_key_codes[scan];
        if ((codes.normal & 0xFF) == ch)
            return codes.normal;
        if ((codes.shift & 0xFF) == ch)
            return codes.shift;
    }
    return 0;
}

uint16_t keystroke_for_named_key(std::string_view name)
{
    for (const NamedKey& key : named_keys) {
        if (key.name == name)
            return key.code;
    }
    return 0;
}

void AltKeypadEntry::press_alt()
{
    if (alt_held_)
        return;
    alt_held_ = true;
    digit_typed_ = false;
    code_ = 0;
}

bool AltKeypadEntry::press_digit(int digit)
{
    if (!alt_held_ || digit < 0 || digit > 9)
        return false;
    code_ = static_cast<uint8_t>(code_ * 10 + digit);
    digit_typed_ = true;
    return true;
}

void AltKeypadEntry::cancel()
{
    digit_typed_ = false;
    code_ = 0;
}

std::optional<uint16_t> AltKeypadEntry::release_alt()
{
    const bool deliver = alt_held_ && digit_typed_;
    alt_held_ = false;
    digit_typed_ = false;
    const uint8_t code = code_;
    code_ = 0;
    if (!deliver)
        return std::nullopt;
    return static_cast<uint16_t>(code);
}

uint8_t cp437_for_unicode(char32_t ch)
{
    if (ch >= 0x20 && ch < 0x7F)
        return static_cast<uint8_t>(ch);
    // The two symbols of the lower control range that a layout can type.
    if (ch == 0x00B6)
        return 0x14;
    if (ch == 0x00A7)
        return 0x15;
    for (size_t i = 0; i < cp437_upper_half.size(); ++i) {
        if (cp437_upper_half[i] == ch)
            return static_cast<uint8_t>(0x80 + i);
    }
    return 0;
}
