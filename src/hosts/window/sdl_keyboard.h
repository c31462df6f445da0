// SDL keyboard events to PC keyboard events: each key-down is paired with the text event of the same press.
//
// SDL reports a press twice: as a key-down, and, where the layout types a
// character, as a text event right behind it. The key-down waits here for
// that text; the two together are one press for the keystroke translator,
// which gives it at most one keystroke. A key-down that no text follows
// types nothing of the layout (a dead key, Alt or Ctrl held, a cursor key).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "pc/keystroke_translator.h"

class SdlKeyboard {
  public:
    // Right Alt is AltGr on layouts that have one (German, French, ...). SDL
    // names it so on some systems; on X11 it does not, and the first press
    // with right Alt that types a character of its own shows it.
    bool right_alt_is_altgr() const { return right_alt_is_altgr_; }
    // Asks SDL's keymap whether right Alt is AltGr (needs SDL video).
    void read_layout();

    // Takes one event of any kind; what it gives is added to `out`.
    void handle_event(const SDL_Event& event, std::vector<KeyboardReport>& out);
    // The end of a batch of events: a key-down still waiting for its text has none.
    void flush(std::vector<KeyboardReport>& out);
    // The window lost the focus: held keys are let go.
    void focus_lost(std::vector<KeyboardReport>& out);
    bool paused() const { return translator_.paused(); }

  private:
    void handle_key_down(const SDL_KeyboardEvent& key, std::vector<KeyboardReport>& out);
    void handle_text(const char* utf8, std::vector<KeyboardReport>& out);
    void deliver(const SDL_KeyboardEvent& key, std::optional<char32_t> character,
                 std::vector<KeyboardReport>& out);
    HeldModifiers held_modifiers(Uint16 mod) const;
    void learn_altgr(const SDL_KeyboardEvent& key, PcKey pc_key, char32_t text);

    KeystrokeTranslator translator_;
    std::optional<SDL_KeyboardEvent> waiting_for_text_;
    // The scan code of the last typing key that came without text, for text that comes on its own.
    int textless_scan_ = -1;
    bool right_alt_is_altgr_ = false;
};
