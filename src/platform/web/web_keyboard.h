// Browser key events as PC keystrokes: KeyboardEvent.code to set-1 scan codes, then the PC keyboard tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc_keyboard.h"

// One keydown or keyup as the page saw it.
struct BrowserKeyEvent {
    std::string_view code;  // KeyboardEvent.code: the key's position
    char32_t character = 0; // KeyboardEvent.key when it is one character, else 0
    bool down = false;
    bool repeat = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;       // Alt itself, not AltGr
    bool alt_graph = false; // AltGr held (the character then comes from the layout)
    bool num_lock = false;
};

// What the keyboard hands to the machine, in order.
struct KeyboardOutput {
    enum class Kind : uint8_t { keystroke, shift_flags, pause, resume };
    Kind kind = Kind::keystroke;
    uint16_t value = 0;
    friend bool operator==(const KeyboardOutput&, const KeyboardOutput&) = default;
};

// The PC key at the position a KeyboardEvent.code names; none for keys a PC
// keyboard lacks (and for Pause, which the BIOS handles itself).
std::optional<PcKey> pc_key_for_code(std::string_view code);

// The keyboard of the page: shift flags from ShiftLeft and ShiftRight, Alt with
// the keypad digits, Pause that holds the machine until the next key, and one
// keystroke per press (the browser's repeats are the typematic keystrokes).
class BrowserKeyboard {
  public:
    void handle(const BrowserKeyEvent& event, std::vector<KeyboardOutput>& out);
    // Keys let go while the page had no focus never come back as releases.
    void focus_lost(std::vector<KeyboardOutput>& out);

  private:
    void set_shift_flags(uint8_t flags, std::vector<KeyboardOutput>& out);

    uint8_t shift_flags_ = 0; // bit 0 right Shift, bit 1 left Shift
    bool left_alt_held_ = false;
    bool right_alt_held_ = false;
    bool escape_held_ = false;
    bool paused_ = false;
    AltKeypadEntry alt_entry_;
};
