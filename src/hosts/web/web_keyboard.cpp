// Browser key events as PC keystrokes: KeyboardEvent.code to set-1 scan codes, then the PC keyboard tables.
#include "hosts/web/web_keyboard.h"

#include <array>

namespace {

// One row of the lookup table. The view borrows its text, so a row needs a string that outlives
// the table, as a literal does.
struct CodeKey {
    std::string_view code;
    PcKey key;
};

// clang-format off
constexpr std::array<CodeKey, 101> code_keys = {{
    {"Escape", {0x01}},         {"Digit1", {0x02}},         {"Digit2", {0x03}},
    {"Digit3", {0x04}},         {"Digit4", {0x05}},         {"Digit5", {0x06}},
    {"Digit6", {0x07}},         {"Digit7", {0x08}},         {"Digit8", {0x09}},
    {"Digit9", {0x0A}},         {"Digit0", {0x0B}},         {"Minus", {0x0C}},
    {"Equal", {0x0D}},          {"Backspace", {0x0E}},      {"Tab", {0x0F}},
    {"KeyQ", {0x10}},           {"KeyW", {0x11}},           {"KeyE", {0x12}},
    {"KeyR", {0x13}},           {"KeyT", {0x14}},           {"KeyY", {0x15}},
    {"KeyU", {0x16}},           {"KeyI", {0x17}},           {"KeyO", {0x18}},
    {"KeyP", {0x19}},           {"BracketLeft", {0x1A}},    {"BracketRight", {0x1B}},
    {"Enter", {0x1C}},          {"ControlLeft", {0x1D}},    {"KeyA", {0x1E}},
    {"KeyS", {0x1F}},           {"KeyD", {0x20}},           {"KeyF", {0x21}},
    {"KeyG", {0x22}},           {"KeyH", {0x23}},           {"KeyJ", {0x24}},
    {"KeyK", {0x25}},           {"KeyL", {0x26}},           {"Semicolon", {0x27}},
    {"Quote", {0x28}},          {"Backquote", {0x29}},      {"ShiftLeft", {0x2A}},
    {"Backslash", {0x2B}},      {"KeyZ", {0x2C}},           {"KeyX", {0x2D}},
    {"KeyC", {0x2E}},           {"KeyV", {0x2F}},           {"KeyB", {0x30}},
    {"KeyN", {0x31}},           {"KeyM", {0x32}},           {"Comma", {0x33}},
    {"Period", {0x34}},         {"Slash", {0x35}},          {"ShiftRight", {0x36}},
    {"NumpadMultiply", {0x37}}, {"AltLeft", {0x38}},        {"Space", {0x39}},
    {"CapsLock", {0x3A}},       {"F1", {0x3B}},             {"F2", {0x3C}},
    {"F3", {0x3D}},             {"F4", {0x3E}},             {"F5", {0x3F}},
    {"F6", {0x40}},             {"F7", {0x41}},             {"F8", {0x42}},
    {"F9", {0x43}},             {"F10", {0x44}},            {"NumLock", {0x45}},
    {"ScrollLock", {0x46}},     {"Numpad7", {0x47}},        {"Numpad8", {0x48}},
    {"Numpad9", {0x49}},        {"NumpadSubtract", {0x4A}}, {"Numpad4", {0x4B}},
    {"Numpad5", {0x4C}},        {"Numpad6", {0x4D}},        {"NumpadAdd", {0x4E}},
    {"Numpad1", {0x4F}},        {"Numpad2", {0x50}},        {"Numpad3", {0x51}},
    {"Numpad0", {0x52}},        {"NumpadDecimal", {0x53}},  {"IntlBackslash", {0x56}},
    {"F11", {0x57}},            {"F12", {0x58}},
    // The E0 keys: same scan codes, but never digits.
    {"NumpadEnter", {0x1C, true}}, {"ControlRight", {0x1D, true}}, {"NumpadDivide", {0x35, true}},
    {"AltRight", {0x38, true}},    {"Home", {0x47, true}},         {"ArrowUp", {0x48, true}},
    {"PageUp", {0x49, true}},      {"ArrowLeft", {0x4B, true}},    {"ArrowRight", {0x4D, true}},
    {"End", {0x4F, true}},         {"ArrowDown", {0x50, true}},    {"PageDown", {0x51, true}},
    {"Insert", {0x52, true}},      {"Delete", {0x53, true}},      {"Pause", pc_pause_key},
}};
// clang-format on

} // namespace

// Finds a key by its exact code, case included; a code not in the table gives nullopt, and handle
// then drops the event. Numpad7 and Home both give scan code 0x47, told apart by the E0 flag.
std::optional<PcKey> pc_key_for_code(std::string_view code)
{
    // The first match wins, so a second row for the same code would never be reached. The array's
    // size must equal the number of rows: spare rows would have an empty code and match an empty
    // one.
    for (const CodeKey& entry : code_keys) {
        if (entry.code == code)
            return entry.key;
    }
    return std::nullopt;
}

// A key released while the page lacks focus sends no event here, so the held flags are cleared or
// Shift would seem stuck down.
void BrowserKeyboard::focus_lost(std::vector<KeyboardReport>& out)
{
    left_shift_held_ = false;
    right_shift_held_ = false;
    escape_held_ = false;
    translator_.focus_lost();
    translator_.report(0, out);
}

// Turns one browser event into reports appended to out: look up the key, gather the modifiers,
// then translate. Shift and Escape are remembered between calls, so events must come in the order
// they happened.
void BrowserKeyboard::handle(const BrowserKeyEvent& event, std::vector<KeyboardReport>& out)
{
    const std::optional<PcKey> key = pc_key_for_code(event.code);
    if (!key)
        return;
    // Updated before the modifiers are gathered, so a Shift press already counts itself as held
    // and its release no longer does. Each side is kept apart: letting go of one leaves the other
    // held.
    if (event.code == "ShiftLeft")
        left_shift_held_ = event.down;
    else if (event.code == "ShiftRight")
        right_shift_held_ = event.down;

    HeldModifiers held;
    held.left_shift = left_shift_held_;
    held.right_shift = right_shift_held_;
    // AltGr types the layout's character; it is neither Ctrl nor Alt to the PC.
    held.ctrl = event.ctrl && !event.alt_graph;
    // With AltGr down, Alt is false even if the browser sets its flag, so AltGr+Enter does not
    // take the fullscreen branch below.
    held.alt = event.alt && !event.alt_graph;
    held.altgr = event.alt_graph;
    held.num_lock = event.num_lock;
    held.caps_lock = event.caps_lock;

    // Repeats are swallowed as well as the first press; the release of Enter still goes through to
    // the translator.
    if (event.down && held.alt && (event.code == "Enter" || event.code == "NumpadEnter")) {
        // Alt+Enter is the page's fullscreen switch.
        translator_.cancel_alt_entry();
        return;
    }
    KeyEvent pc_event{*key, KeyAction::release, held, {}};
    if (event.down) {
        pc_event.action = event.repeat ? KeyAction::repeat : KeyAction::press;
        pc_event.character = event.character;
    }
    if (event.code == "Escape") {
        // A browser that leaves pointer lock on Esc may keep the press to
        // itself and show only the release: that release is the press.
        if (!event.down && !escape_held_) {
            // A copy, so pc_event stays a release and follows at the end: a lone Escape release
            // yields a press, then a release.
            KeyEvent press = pc_event;
            press.action = KeyAction::press;
            press.character = U'\x1B';
            translator_.report(translator_.translate(press), out);
        }
        // Set only after the test above; set earlier, every Escape release would look like a lone
        // one and add a second press.
        escape_held_ = event.down;
    }
    translator_.report(translator_.translate(pc_event), out);
}
