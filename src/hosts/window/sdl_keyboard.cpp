// SDL keyboard events to PC keyboard events: each key-down is paired with the text event of the same press.
#include "hosts/window/sdl_keyboard.h"

#include <array>
#include <string>

namespace {

// SDL scancodes are positions on the keyboard; these are the PC keys at those
// positions. Keys a PC keyboard lacks (the Windows keys, media keys) are left out.
struct ScancodeKey {
    SDL_Scancode scancode;
    // Several scancodes may share one PC key: SDL_SCANCODE_BACKSLASH and SDL_SCANCODE_NONUSHASH
    // both give 0x2B. The table therefore reads one way only, from scancode to key.
    PcKey key;
};

// clang-format off
constexpr std::array<ScancodeKey, 102> scancode_keys = {{
    {SDL_SCANCODE_ESCAPE, {0x01}},       {SDL_SCANCODE_1, {0x02}},
    {SDL_SCANCODE_2, {0x03}},            {SDL_SCANCODE_3, {0x04}},
    {SDL_SCANCODE_4, {0x05}},            {SDL_SCANCODE_5, {0x06}},
    {SDL_SCANCODE_6, {0x07}},            {SDL_SCANCODE_7, {0x08}},
    {SDL_SCANCODE_8, {0x09}},            {SDL_SCANCODE_9, {0x0A}},
    {SDL_SCANCODE_0, {0x0B}},            {SDL_SCANCODE_MINUS, {0x0C}},
    {SDL_SCANCODE_EQUALS, {0x0D}},       {SDL_SCANCODE_BACKSPACE, {0x0E}},
    {SDL_SCANCODE_TAB, {0x0F}},          {SDL_SCANCODE_Q, {0x10}},
    {SDL_SCANCODE_W, {0x11}},            {SDL_SCANCODE_E, {0x12}},
    {SDL_SCANCODE_R, {0x13}},            {SDL_SCANCODE_T, {0x14}},
    {SDL_SCANCODE_Y, {0x15}},            {SDL_SCANCODE_U, {0x16}},
    {SDL_SCANCODE_I, {0x17}},            {SDL_SCANCODE_O, {0x18}},
    {SDL_SCANCODE_P, {0x19}},            {SDL_SCANCODE_LEFTBRACKET, {0x1A}},
    {SDL_SCANCODE_RIGHTBRACKET, {0x1B}}, {SDL_SCANCODE_RETURN, {0x1C}},
    {SDL_SCANCODE_LCTRL, {0x1D}},        {SDL_SCANCODE_A, {0x1E}},
    {SDL_SCANCODE_S, {0x1F}},            {SDL_SCANCODE_D, {0x20}},
    {SDL_SCANCODE_F, {0x21}},            {SDL_SCANCODE_G, {0x22}},
    {SDL_SCANCODE_H, {0x23}},            {SDL_SCANCODE_J, {0x24}},
    {SDL_SCANCODE_K, {0x25}},            {SDL_SCANCODE_L, {0x26}},
    {SDL_SCANCODE_SEMICOLON, {0x27}},    {SDL_SCANCODE_APOSTROPHE, {0x28}},
    {SDL_SCANCODE_GRAVE, {0x29}},        {SDL_SCANCODE_LSHIFT, {0x2A}},
    {SDL_SCANCODE_BACKSLASH, {0x2B}},    {SDL_SCANCODE_Z, {0x2C}},
    {SDL_SCANCODE_X, {0x2D}},            {SDL_SCANCODE_C, {0x2E}},
    {SDL_SCANCODE_V, {0x2F}},            {SDL_SCANCODE_B, {0x30}},
    {SDL_SCANCODE_N, {0x31}},            {SDL_SCANCODE_M, {0x32}},
    {SDL_SCANCODE_COMMA, {0x33}},        {SDL_SCANCODE_PERIOD, {0x34}},
    {SDL_SCANCODE_SLASH, {0x35}},        {SDL_SCANCODE_RSHIFT, {0x36}},
    {SDL_SCANCODE_KP_MULTIPLY, {0x37}},  {SDL_SCANCODE_LALT, {0x38}},
    {SDL_SCANCODE_SPACE, {0x39}},        {SDL_SCANCODE_CAPSLOCK, {0x3A}},
    {SDL_SCANCODE_F1, {0x3B}},           {SDL_SCANCODE_F2, {0x3C}},
    {SDL_SCANCODE_F3, {0x3D}},           {SDL_SCANCODE_F4, {0x3E}},
    {SDL_SCANCODE_F5, {0x3F}},           {SDL_SCANCODE_F6, {0x40}},
    {SDL_SCANCODE_F7, {0x41}},           {SDL_SCANCODE_F8, {0x42}},
    {SDL_SCANCODE_F9, {0x43}},           {SDL_SCANCODE_F10, {0x44}},
    {SDL_SCANCODE_NUMLOCKCLEAR, {0x45}}, {SDL_SCANCODE_SCROLLLOCK, {0x46}},
    {SDL_SCANCODE_KP_7, {0x47}},         {SDL_SCANCODE_KP_8, {0x48}},
    {SDL_SCANCODE_KP_9, {0x49}},         {SDL_SCANCODE_KP_MINUS, {0x4A}},
    {SDL_SCANCODE_KP_4, {0x4B}},         {SDL_SCANCODE_KP_5, {0x4C}},
    {SDL_SCANCODE_KP_6, {0x4D}},         {SDL_SCANCODE_KP_PLUS, {0x4E}},
    {SDL_SCANCODE_KP_1, {0x4F}},         {SDL_SCANCODE_KP_2, {0x50}},
    {SDL_SCANCODE_KP_3, {0x51}},         {SDL_SCANCODE_KP_0, {0x52}},
    {SDL_SCANCODE_KP_PERIOD, {0x53}},    {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
    {SDL_SCANCODE_F11, {0x57}},          {SDL_SCANCODE_F12, {0x58}},
    // The E0 keys: same scan codes, but never digits.
    {SDL_SCANCODE_KP_ENTER, {0x1C, true}}, {SDL_SCANCODE_RCTRL, {0x1D, true}},
    {SDL_SCANCODE_KP_DIVIDE, {0x35, true}}, {SDL_SCANCODE_RALT, {0x38, true}},
    {SDL_SCANCODE_HOME, {0x47, true}},     {SDL_SCANCODE_UP, {0x48, true}},
    {SDL_SCANCODE_PAGEUP, {0x49, true}},   {SDL_SCANCODE_LEFT, {0x4B, true}},
    {SDL_SCANCODE_RIGHT, {0x4D, true}},    {SDL_SCANCODE_END, {0x4F, true}},
    {SDL_SCANCODE_DOWN, {0x50, true}},     {SDL_SCANCODE_PAGEDOWN, {0x51, true}},
    {SDL_SCANCODE_INSERT, {0x52, true}},   {SDL_SCANCODE_DELETE, {0x53, true}},
    // The non-US key beside Enter on ISO boards sits where US boards have backslash.
    {SDL_SCANCODE_NONUSHASH, {0x2B}},
    {SDL_SCANCODE_PAUSE, pc_pause_key},
}};
// clang-format on

std::optional<PcKey> pc_key_for_scancode(SDL_Scancode scancode)
{
    // A plain linear search, so the table needs no order. The array's size is part of its type and
    // has to grow with each added row.
    for (const ScancodeKey& entry : scancode_keys) {
        if (entry.scancode == scancode)
            return entry.key;
    }
    // A scancode without a row has no PC key. Its key-down is never kept waiting for text, and its
    // release is not translated.
    return std::nullopt;
}

// Decodes one UTF-8 character; 0xFFFD for a broken sequence.
char32_t take_utf8(const char*& text)
{
    // The cast matters where char is signed: a lead byte such as 0xC3 would otherwise be negative
    // and fail the range tests below.
    const auto byte = [&](int i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    int length = 1;
    char32_t ch = lead;
    // The lead byte gives the length and the top bits of the character. 0xC3 0xA9, for example,
    // has a lead of two bytes: 0xC3 & 0x1F is 3, and the loop makes 3 << 6 | 0x29, which is 0xE9.
    if (lead >= 0xF0) {
        length = 4;
        ch = lead & 0x07;
    } else if (lead >= 0xE0) {
        length = 3;
        ch = lead & 0x0F;
    } else if (lead >= 0xC0) {
        length = 2;
        ch = lead & 0x1F;
    } else if (lead >= 0x80) {
        // A continuation byte with no lead before it. Stepping over it keeps the caller's loop
        // moving.
        ++text;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        // The terminating zero fails this test too, so a sequence cut short at the end of the
        // string stops there and nothing behind it is read. The byte that broke the sequence is
        // not consumed; the next call starts with it.
        if ((byte(i) & 0xC0) != 0x80) {
            text += i;
            return 0xFFFD;
        }
        ch = ch << 6 | (byte(i) & 0x3F);
    }
    text += length;
    return ch;
}

bool is_enter(SDL_Scancode scancode)
{
    return scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
}

} // namespace

void SdlKeyboard::read_layout()
{
    // This overwrites what learn_altgr() found out: after a change of keymap the flag rests on
    // SDL's answer alone until a press shows otherwise.
    right_alt_is_altgr_ = SDL_GetKeyFromScancode(SDL_SCANCODE_RALT) != SDLK_RALT;
}

HeldModifiers SdlKeyboard::held_modifiers(Uint16 mod) const
{
    HeldModifiers held;
    held.left_shift = (mod & KMOD_LSHIFT) != 0;
    held.right_shift = (mod & KMOD_RSHIFT) != 0;
    held.ctrl = (mod & KMOD_CTRL) != 0;
    // Right Alt counts either as Alt or as AltGr, decided by right_alt_is_altgr_, and never as
    // both. KMOD_MODE means AltGr whatever the flag says.
    held.alt = (mod & KMOD_LALT) != 0 || (!right_alt_is_altgr_ && (mod & KMOD_RALT) != 0);
    held.altgr = (mod & KMOD_MODE) != 0 || (right_alt_is_altgr_ && (mod & KMOD_RALT) != 0);
    held.num_lock = (mod & KMOD_NUM) != 0;
    held.caps_lock = (mod & KMOD_CAPS) != 0;
    return held;
}

void SdlKeyboard::handle_event(const SDL_Event& event, std::vector<KeyboardReport>& out)
{
    // Text has to be handled before the flush below, which would deliver the waiting key-down as a
    // press without text.
    if (event.type == SDL_TEXTINPUT) {
        handle_text(event.text.text, out);
        return;
    }
    // Any other event ends the wait: the text of a press comes right behind its key-down.
    flush(out);
    // The flush has already delivered an earlier press, so it comes out ahead of this event's own
    // reports, and a new keymap does not change how that press is judged.
    switch (event.type) {
    case SDL_KEYDOWN:
        handle_key_down(event.key, out);
        break;
    case SDL_KEYUP:
        // A release has no text to wait for and is translated at once.
        if (const std::optional<PcKey> key = pc_key_for_scancode(event.key.keysym.scancode)) {
            const KeyEvent release{*key, KeyAction::release, held_modifiers(event.key.keysym.mod), {}};
            translator_.report(translator_.translate(release), out);
        }
        break;
    case SDL_KEYMAPCHANGED:
        read_layout();
        break;
    default:
        break;
    }
}

void SdlKeyboard::handle_key_down(const SDL_KeyboardEvent& key, std::vector<KeyboardReport>& out)
{
    const HeldModifiers held = held_modifiers(key.keysym.mod);
    // held.alt includes right Alt only while that key is not taken for AltGr, so AltGr+Enter goes
    // on as an ordinary press.
    if (held.alt && is_enter(key.keysym.scancode)) {
        // Alt+Enter belongs to the window, not to the game.
        translator_.cancel_alt_entry();
        // Holding the keys down switches fullscreen once; the repeats are swallowed as well.
        if (key.repeat == 0)
            out.push_back({KeyboardReport::Kind::toggle_fullscreen, 0});
        return;
    }
    // Nothing can be overwritten here, as handle_event() flushed any earlier key-down first.
    if (pc_key_for_scancode(key.keysym.scancode))
        waiting_for_text_ = key;
}

void SdlKeyboard::handle_text(const char* utf8, std::vector<KeyboardReport>& out)
{
    std::u32string characters;
    while (*utf8 != '\0')
        characters.push_back(take_utf8(utf8));
    // An empty text leaves a waiting key-down waiting.
    if (characters.empty())
        return;
    // Text with no key-down right before it comes from an input method; the
    // last character of a text is the one its key-down typed.
    const size_t on_their_own = waiting_for_text_ ? characters.size() - 1 : characters.size();
    // A dead key followed by a letter it does not combine with can give two characters in one
    // text. The first is reported here with the dead key's scan code from textless_scan_; the
    // second goes to deliver() with the letter's own key.
    for (size_t i = 0; i < on_their_own; ++i) {
        const uint8_t character = cp437_for_unicode(characters[i]);
        int scan = textless_scan_;
        // No key is known for this character, so it gets the scan code from the high byte of its
        // US keystroke.
        if (scan < 0)
            scan = us_keystroke_for_character(character) >> 8;
        translator_.report(translator_.type_character(static_cast<uint8_t>(scan), characters[i]), out);
        // The remembered scan code serves one character; further ones in the same text take the US
        // lookup.
        textless_scan_ = -1;
    }
    if (waiting_for_text_) {
        // Copied before the reset, which ends the life of the stored event.
        const SDL_KeyboardEvent key = *waiting_for_text_;
        waiting_for_text_.reset();
        deliver(key, characters.back(), out);
    }
}

void SdlKeyboard::flush(std::vector<KeyboardReport>& out)
{
    if (!waiting_for_text_)
        return;
    const SDL_KeyboardEvent key = *waiting_for_text_;
    waiting_for_text_.reset();
    deliver(key, std::nullopt, out);
}

void SdlKeyboard::deliver(const SDL_KeyboardEvent& key, std::optional<char32_t> text,
                          std::vector<KeyboardReport>& out)
{
    const std::optional<PcKey> pc_key = pc_key_for_scancode(key.keysym.scancode);
    if (!pc_key)
        return;
    // Learning comes before held_modifiers() below, so the very press that reveals AltGr is
    // already reported with AltGr held and not Alt.
    if (text)
        learn_altgr(key, *pc_key, *text);
    KeyEvent event{*pc_key, key.repeat != 0 ? KeyAction::repeat : KeyAction::press,
                   held_modifiers(key.keysym.mod), text};
    if (!text) {
        // No text: the layout types nothing with this press. With Ctrl the
        // key's own letter still counts (SDL names it by the layout).
        const SDL_Keycode sym = key.keysym.sym;
        // With Ctrl and the C key, sym is 'c' and the character becomes 0x63. Other presses
        // without text get 0.
        event.character =
            event.modifiers.ctrl && sym >= SDLK_a && sym <= SDLK_z ? static_cast<char32_t>(sym) : 0;
    }
    const bool typing = is_typing_key(*pc_key) && !event.modifiers.ctrl && !event.modifiers.alt;
    // Each delivered press rewrites this, so only the latest one can lend its scan code to a text
    // that comes on its own.
    textless_scan_ = typing && !text ? pc_key->scan : -1;
    translator_.report(translator_.translate(event), out);
}

void SdlKeyboard::learn_altgr(const SDL_KeyboardEvent& key, PcKey pc_key, char32_t text)
{
    // Alt leaves the character of a key as it is; AltGr types another one.
    const Uint16 mod = key.keysym.mod;
    // Only right Alt by itself is evidence. Shift, for one, changes the character on its own:
    // Shift+2 typing '@' would look like AltGr.
    if (right_alt_is_altgr_ || (mod & KMOD_RALT) == 0 || (mod & (KMOD_LALT | KMOD_SHIFT | KMOD_CTRL)) != 0 ||
        !is_typing_key(pc_key))
        return;
    const SDL_Keycode sym = key.keysym.sym;
    // The second test allows for Caps Lock, which is not ruled out above: 'A' is 0x41, and 0x41 +
    // 0x20 is the sym 'a'. Right Alt+Q typing '@' matches neither test and so shows AltGr.
    const bool own_character = static_cast<SDL_Keycode>(text) == sym ||
                               (text >= U'A' && text <= U'Z' && static_cast<SDL_Keycode>(text + 0x20) == sym);
    if (!own_character)
        right_alt_is_altgr_ = true;
}

void SdlKeyboard::focus_lost(std::vector<KeyboardReport>& out)
{
    // A press still waiting is delivered first, so that it is translated before the translator
    // lets go of the held keys.
    flush(out);
    translator_.focus_lost();
    // No key event lies behind this report, so 0 takes the place of a translated keystroke.
    translator_.report(0, out);
}
