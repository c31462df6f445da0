// Browser key events as PC keystrokes: KeyboardEvent.code to set-1 scan codes, then the PC keyboard tables.
#include "platform/web/web_keyboard.h"

#include <array>

namespace {

// One row of the table below. Rows without a second value in the key are plain keys, while `true`
// marks the E0 twin that shares a scan code, as Enter and NumpadEnter share 0x1C.
struct CodeKey {
    std::string_view code;
    PcKey key;
};

// clang-format off
constexpr std::array<CodeKey, 100> code_keys = {{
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
    {"Insert", {0x52, true}},      {"Delete", {0x53, true}},
}};
// clang-format on

// Digit 0..9 of a keypad key, -1 for any other key.
int keypad_digit_of(std::string_view code)
{
    // The length test comes first so that code[6] exists and nothing follows the digit: "Numpad7"
    // gives 7, while "NumpadAdd" has nine characters and gives -1.
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
        return code[6] - '0';
    return -1;
}

// Goes by the scan code alone, so ControlRight and AltRight count just like their left twins.
bool is_modifier(PcKey key)
{
    switch (key.scan) {
    case pc_scan::control:
    case pc_scan::left_shift:
    case pc_scan::right_shift:
    case pc_scan::alt:
    case pc_scan::caps_lock:
    case pc_scan::num_lock:
    case pc_scan::scroll_lock:
        return true;
    default:
        return false;
    }
}

void emit(std::vector<KeyboardOutput>& out, KeyboardOutput::Kind kind, uint16_t value)
{
    // A keystroke of 0 means the key gives nothing. The other kinds must pass with 0: shift flags
    // of 0 report that both Shifts are up, and pause and resume carry no value.
    if (kind == KeyboardOutput::Kind::keystroke && value == 0)
        return;
    out.push_back(KeyboardOutput{kind, value});
}

} // namespace

std::optional<PcKey> pc_key_for_code(std::string_view code)
{
    for (const CodeKey& entry : code_keys) {
        if (entry.code == code)
            return entry.key;
    }
    return std::nullopt;
}

void BrowserKeyboard::set_shift_flags(uint8_t flags, std::vector<KeyboardOutput>& out)
{
    // A held Shift repeats its keydown; only a real change of the flags is reported.
    if (flags == shift_flags_)
        return;
    shift_flags_ = flags;
    emit(out, KeyboardOutput::Kind::shift_flags, flags);
}

void BrowserKeyboard::focus_lost(std::vector<KeyboardOutput>& out)
{
    // The result is dropped on purpose here, so a half-typed Alt code gives no keystroke.
    // `paused_` is left as it is: losing focus does not end a pause.
    alt_entry_.release_alt();
    left_alt_held_ = false;
    right_alt_held_ = false;
    escape_held_ = false;
    set_shift_flags(0, out);
}

// Shift and Alt are dealt with first, on press and release alike, so their held state stays right
// even during a pause. Releases of the other keys end at the `pressed` test; presses then pass the
// pause, Alt+Enter and Alt-digit steps before one keystroke is worked out.
void BrowserKeyboard::handle(const BrowserKeyEvent& event, std::vector<KeyboardOutput>& out)
{
    const std::string_view code = event.code;
    if (code == "ShiftLeft" || code == "ShiftRight") {
        // With left Shift held the flags are 2; pressing the right one makes 3, and letting go of
        // the left leaves 1.
        const uint8_t bit = code == "ShiftLeft" ? 2 : 1;
        set_shift_flags(static_cast<uint8_t>(event.down ? shift_flags_ | bit : shift_flags_ & ~bit), out);
        return;
    }
    const bool is_alt_key = code == "AltLeft" || (code == "AltRight" && !event.alt_graph);
    if (is_alt_key) {
        bool& held = code == "AltLeft" ? left_alt_held_ : right_alt_held_;
        held = event.down;
        if (event.down) {
            alt_entry_.press_alt();
        } else if (!left_alt_held_ && !right_alt_held_) {
            // The typed code is complete only when the last Alt goes up, so releasing one of two
            // held Alts does not end it.
            if (const auto keystroke = alt_entry_.release_alt())
                emit(out, KeyboardOutput::Kind::keystroke, *keystroke);
        }
        return;
    }

    bool pressed = event.down;
    if (code == "Escape") {
        // A browser that leaves pointer lock on Esc may keep the press to
        // itself and show only the release: that release is the press.
        pressed = event.down || !escape_held_;
        escape_held_ = event.down;
    }
    if (!pressed)
        return;

    const std::optional<PcKey> pc_key = pc_key_for_code(code);
    // Pause holds the machine until the next key, which is swallowed.
    if (paused_) {
        // Pause is not in the table, so a second press of it also resumes. Repeats are ignored, or
        // holding Pause down would end its own pause at once.
        if ((!pc_key || !is_modifier(*pc_key)) && !event.repeat) {
            paused_ = false;
            emit(out, KeyboardOutput::Kind::resume, 0);
        }
        return;
    }
    if (code == "Pause") {
        // When Pause itself ended the pause and stays down, its repeats must not start a new one.
        if (!event.repeat) {
            paused_ = true;
            emit(out, KeyboardOutput::Kind::pause, 0);
        }
        return;
    }

    KeyModifiers modifiers;
    modifiers.shift = event.shift;
    // AltGr types the layout's character; it is neither Ctrl nor Alt to the PC.
    modifiers.ctrl = event.ctrl && !event.alt_graph;
    // Alt counts if either its keydown was seen here or the browser reports it with this key.
    modifiers.alt = (left_alt_held_ || right_alt_held_ || event.alt) && !event.alt_graph;
    modifiers.num_lock = event.num_lock;

    if (modifiers.alt && (code == "Enter" || code == "NumpadEnter")) {
        // Alt+Enter is the page's fullscreen switch.
        alt_entry_.cancel();
        return;
    }
    if (alt_entry_.alt_held()) {
        if (const int digit = keypad_digit_of(code); digit >= 0) {
            alt_entry_.press_digit(digit);
            return;
        }
        // Another key breaks off the digit entry, then goes on below as an ordinary Alt
        // combination.
        alt_entry_.cancel();
    }
    if (!pc_key || is_modifier(*pc_key))
        return;
    if (!modifiers.alt && !modifiers.ctrl && is_typing_key(*pc_key)) {
        // The character comes from the user's layout, the scan code from the
        // key's position; a dead key has no character yet and gives nothing.
        if (const uint8_t character = cp437_for_unicode(event.character); character != 0)
            emit(out, KeyboardOutput::Kind::keystroke, keystroke_with_character(pc_key->scan, character));
        return;
    }
    if (modifiers.ctrl && !modifiers.alt && is_typing_key(*pc_key)) {
        // Ctrl with the letter printed on the key, so Ctrl-Y is Y on every layout.
        if (const uint16_t keystroke = ctrl_keystroke_for_letter(pc_key->scan, event.character)) {
            // A result of 0 falls through to the general lookup below.
            emit(out, KeyboardOutput::Kind::keystroke, keystroke);
            return;
        }
    }
    emit(out, KeyboardOutput::Kind::keystroke, keystroke_for_key(*pc_key, modifiers));
}
