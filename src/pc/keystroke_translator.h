// Key makes and breaks of a PC keyboard to BIOS keystrokes and shift flags, as the keyboard BIOS does it.
//
// Any host feeds it: the window (SDL events), the browser (KeyboardEvent.code).
// The host names each key by its set-1 scan code and says, with every event,
// which modifiers are held and which locks are on, and what the user's layout
// types with the press. The translator gives at most one keystroke per event,
// and keeps what the BIOS keeps between events: the Alt+keypad code being
// typed, and the Pause state, which swallows the key that ends it.
//
// Typematic repeat is the host's: a held key arrives as further makes marked
// `repeat`, and each gives its keystroke again, as the PC's typematic makes did.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "pc/pc_keyboard.h"

// Pause sends E1 1D 45, a code of its own; it is named here as 0x45 behind a
// prefix, which no other key uses (Num Lock is 0x45 alone).
inline constexpr PcKey pc_pause_key{pc_scan::num_lock, true};

// What the host says is held or locked as of the event, the event's own key
// included (after the make of left Shift, left_shift is true).
struct HeldModifiers {
    bool left_shift = false;
    bool right_shift = false;
    bool ctrl = false;
    bool alt = false;   // Alt proper: left Alt, and right Alt where the layout has no AltGr
    bool altgr = false; // the layout's AltGr
    bool num_lock = false;
    bool caps_lock = false;
    friend bool operator==(const HeldModifiers&, const HeldModifiers&) = default;
};

enum class KeyAction : uint8_t { press, repeat, release };

struct KeyEvent {
    PcKey key;
    KeyAction action = KeyAction::press;
    HeldModifiers modifiers;
    // What the user's layout types with this press, modifiers applied (Shift,
    // Caps Lock, AltGr; Ctrl and Alt aside): used for the printable keys, so
    // that a German layout types its own letters and AltGr characters. A value
    // of 0 means the layout types nothing (a dead key, or a character the PC
    // has no code for); no value means the host does not know, and the key
    // types what it does on a US keyboard.
    std::optional<char32_t> character;
};

// What a host's keyboard hands on, in order: the window's and the browser's alike.
struct KeyboardReport {
    enum class Kind : uint8_t { keystroke, shift_flags, pause, resume, toggle_fullscreen };
    Kind kind = Kind::keystroke;
    uint16_t value = 0; // keystroke code, or shift flags
    friend bool operator==(const KeyboardReport&, const KeyboardReport&) = default;
};

std::ostream& operator<<(std::ostream& out, const HeldModifiers& modifiers);
std::ostream& operator<<(std::ostream& out, const KeyEvent& event);
std::ostream& operator<<(std::ostream& out, const KeyboardReport& report);

class KeystrokeTranslator {
  public:
    // One make, typematic make or break. Returns the keystroke it gives (scan
    // code high, character low), 0 for none.
    uint16_t translate(const KeyEvent& event);
    // A character that came with no key of its own (from an input method):
    // its keystroke on `scan`, or the end of a pause, like a key.
    uint16_t type_character(uint8_t scan, char32_t character);
    // The BIOS shift flags the game reads: bit 0 right Shift, bit 1 left Shift.
    uint8_t shift_flags() const { return shift_flags_; }
    // Pause pressed: the machine stands still until the next key, which is swallowed.
    bool paused() const { return paused_; }
    // The host took a key for itself (Alt+Enter, say): an Alt+keypad code being typed is dropped.
    void cancel_alt_entry() { alt_entry_.cancel(); }
    // Keys let go while the host was elsewhere never come back as breaks.
    void focus_lost();
    // Adds to `out` what changed since the last report: the shift flags, the
    // pause, and `keystroke` when it is not 0.
    void report(uint16_t keystroke, std::vector<KeyboardReport>& out);

  private:
    uint16_t translate_press(const KeyEvent& event);

    AltKeypadEntry alt_entry_;
    uint8_t shift_flags_ = 0;
    bool paused_ = false;
    uint8_t reported_shift_flags_ = 0;
    bool reported_paused_ = false;
};
