// The keyboard of a US PC as the BIOS reports it: set-1 scan codes and 16-bit keystroke codes.
//
// A keystroke code has the scan code in the high byte and the character in
// the low byte, as int 16h function 00h returns it. Pure tables and
// functions, shared by the window back end and the script runner.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

// Set-1 make codes of the keys the back ends name directly. The grey cursor
// block sends the same codes behind an E0 prefix.
namespace pc_scan {
inline constexpr uint8_t escape = 0x01;
inline constexpr uint8_t digit_1 = 0x02;
inline constexpr uint8_t digit_0 = 0x0B;
inline constexpr uint8_t backspace = 0x0E;
inline constexpr uint8_t tab = 0x0F;
inline constexpr uint8_t enter = 0x1C;
inline constexpr uint8_t control = 0x1D;
inline constexpr uint8_t left_shift = 0x2A;
inline constexpr uint8_t slash = 0x35;
inline constexpr uint8_t right_shift = 0x36;
inline constexpr uint8_t keypad_multiply = 0x37;
inline constexpr uint8_t alt = 0x38;
inline constexpr uint8_t space = 0x39;
inline constexpr uint8_t caps_lock = 0x3A;
inline constexpr uint8_t f1 = 0x3B;
inline constexpr uint8_t f10 = 0x44;
inline constexpr uint8_t num_lock = 0x45;
inline constexpr uint8_t scroll_lock = 0x46;
inline constexpr uint8_t home = 0x47; // keypad 7
inline constexpr uint8_t up = 0x48;   // keypad 8
inline constexpr uint8_t page_up = 0x49;
inline constexpr uint8_t keypad_minus = 0x4A;
inline constexpr uint8_t left = 0x4B;
inline constexpr uint8_t keypad_5 = 0x4C;
inline constexpr uint8_t right = 0x4D;
inline constexpr uint8_t keypad_plus = 0x4E;
inline constexpr uint8_t end = 0x4F;
inline constexpr uint8_t down = 0x50;
inline constexpr uint8_t page_down = 0x51;
inline constexpr uint8_t insert = 0x52;        // keypad 0
inline constexpr uint8_t del = 0x53;           // keypad .
inline constexpr uint8_t backslash_102 = 0x56; // the extra key left of Z on 102-key boards
inline constexpr uint8_t f11 = 0x57;
inline constexpr uint8_t f12 = 0x58;
} // namespace pc_scan

// The BIOS codes of one key under no modifier, Shift, Ctrl and Alt; 0 where
// the BIOS delivers nothing to int 16h function 00h.
struct PcKeyCodes {
    uint16_t normal = 0;
    uint16_t shift = 0;
    uint16_t ctrl = 0;
    uint16_t alt = 0;
};

inline constexpr size_t pc_scan_code_count = 0x59;

// Indexed by set-1 scan code. The keypad rows give the cursor codes under
// no modifier (Num Lock off) and the digits under Shift.
extern const std::array<PcKeyCodes, pc_scan_code_count> pc_key_codes;

// A physical key: its set-1 scan code, and whether it is one of the E0 keys
// (grey cursor block, keypad Enter and keypad slash), which never turn into
// digits.
struct PcKey {
    uint8_t scan = 0;
    bool grey = false;
    friend bool operator==(const PcKey&, const PcKey&) = default;
};

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool num_lock = false;
    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

std::ostream& operator<<(std::ostream& out, const PcKey& key);
std::ostream& operator<<(std::ostream& out, const KeyModifiers& modifiers);

// The keystroke a key gives with these modifiers held, 0 for none. Alt wins
// over Ctrl, Ctrl over Shift, as in the BIOS.
uint16_t keystroke_for_key(PcKey key, KeyModifiers modifiers);

// True for the keys whose unmodified code carries a printable character
// (letters, digits, punctuation, space): their character comes from the
// user's layout, their scan code from the position.
bool is_typing_key(PcKey key);

// A character typed on a key: the key's scan code with the given character.
inline constexpr uint16_t keystroke_with_character(uint8_t scan, uint8_t character)
{
    return static_cast<uint16_t>(scan << 8 | character);
}

// Ctrl with a letter of the user's layout: the control character of that
// letter (Ctrl-Y is 0x19) on the key's scan code; 0 when `letter` is no letter.
uint16_t ctrl_keystroke_for_letter(uint8_t scan, char32_t letter);

// Typing a printable ASCII character on a US keyboard (with Shift where the
// character needs it); 0 when no key types it.
uint16_t us_keystroke_for_character(uint8_t ch);

// enter esc space backspace tab left right up down home end ins del f1..f10;
// 0 for any other name.
uint16_t keystroke_for_named_key(std::string_view name);

// Alt held with decimal digits typed on the keypad, as the BIOS builds the
// character: code = code * 10 + digit, modulo 256, delivered as 0x00nn when
// Alt is released; nothing when no digit was typed.
class AltKeypadEntry {
  public:
    void press_alt();
    // A keypad digit while Alt is held; false when Alt is not held.
    bool press_digit(int digit);
    // Any other key while Alt is held drops what was typed.
    void cancel();
    std::optional<uint16_t> release_alt();
    bool alt_held() const { return alt_held_; }

  private:
    bool alt_held_ = false;
    bool digit_typed_ = false;
    uint8_t code_ = 0;
};

// The keystroke an Alt+keypad entry of `decimal` delivers.
inline constexpr uint16_t keystroke_for_alt_code(uint32_t decimal)
{
    return static_cast<uint16_t>(decimal % 256);
}

// A Unicode character as code page 437, 0 when the page has no such character.
uint8_t cp437_for_unicode(char32_t ch);
