// Browser key events as PC keystrokes: KeyboardEvent.code to set-1 scan codes, then the PC keyboard tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/keystroke_translator.h"
#include "pc/pc_keyboard.h"

// One keydown or keyup as the page saw it.
struct BrowserKeyEvent {
    std::string_view code;  // KeyboardEvent.code: the key's position
    char32_t character = 0; // KeyboardEvent.key when it is one character, else 0
    bool down = false;
    bool repeat = false;
    bool ctrl = false;
    bool alt = false;       // Alt itself, not AltGr
    bool alt_graph = false; // AltGr held, or this is the AltGr key
    bool num_lock = false;
    bool caps_lock = false;
};

// The PC key at the position a KeyboardEvent.code names (Pause included);
// none for keys a PC keyboard lacks.
std::optional<PcKey> pc_key_for_code(std::string_view code);

// The page's keyboard: browser events as makes and breaks of PC keys, for
// the keystroke translator the window uses too.
class BrowserKeyboard {
  public:
    void handle(const BrowserKeyEvent& event, std::vector<KeyboardReport>& out);
    // Keys let go while the page had no focus never come back as releases.
    void focus_lost(std::vector<KeyboardReport>& out);

  private:
    KeystrokeTranslator translator_;
    // The browser says only that some Shift is held; the game steers by which.
    bool left_shift_held_ = false;
    bool right_shift_held_ = false;
    bool escape_held_ = false;
};
