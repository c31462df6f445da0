// Key makes and breaks of a PC keyboard to BIOS keystrokes and shift flags, as the keyboard BIOS does it.
#include "pc/keystroke_translator.h"

#include <array>
#include <iomanip>

namespace {

bool is_modifier_key(PcKey key)
{
    switch (key.scan) {
    case pc_scan::control:
    case pc_scan::left_shift:
    case pc_scan::right_shift:
    case pc_scan::alt:
    case pc_scan::caps_lock:
    case pc_scan::scroll_lock:
        return true;
    case pc_scan::num_lock:
        return !key.grey; // behind a prefix it is Pause
    default:
        return false;
    }
}

// The digit a keypad key types with Alt held, in either Num Lock state; -1 for other keys.
int alt_keypad_digit(PcKey key)
{
    // clang-format off
    constexpr std::array<uint8_t, 10> keypad_digit_scans = {
        0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, // keypad 0 to 9
    };
    // clang-format on
    if (key.grey)
        return -1;
    for (size_t digit = 0; digit < keypad_digit_scans.size(); ++digit) {
        if (keypad_digit_scans[digit] == key.scan)
            return static_cast<int>(digit);
    }
    return -1;
}

bool is_letter_key(PcKey key)
{
    if (key.grey || key.scan >= pc_key_codes.size())
        return false;
    const uint16_t normal = pc_key_codes[key.scan].normal & 0xFF;
    return normal >= 'a' && normal <= 'z';
}

} // namespace

std::ostream& operator<<(std::ostream& out, const HeldModifiers& modifiers)
{
    out << '{' << (modifiers.left_shift ? " left-shift" : "") << (modifiers.right_shift ? " right-shift" : "")
        << (modifiers.ctrl ? " ctrl" : "") << (modifiers.alt ? " alt" : "")
        << (modifiers.altgr ? " altgr" : "") << (modifiers.num_lock ? " num-lock" : "")
        << (modifiers.caps_lock ? " caps-lock" : "") << " }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const KeyEvent& event)
{
    constexpr std::array<const char*, 3> action_names = {"press", "repeat", "release"};
    out << action_names[static_cast<size_t>(event.action)] << ' ' << event.key << ' ' << event.modifiers;
    if (event.character) {
        const auto flags = out.flags();
        out << " U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
            << static_cast<uint32_t>(*event.character);
        out.flags(flags);
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const KeyboardReport& report)
{
    constexpr std::array<const char*, 5> kind_names = {"keystroke", "shift flags", "pause", "resume",
                                                       "toggle fullscreen"};
    const auto flags = out.flags();
    out << kind_names[static_cast<size_t>(report.kind)] << " 0x" << std::hex << std::uppercase << std::setw(4)
        << std::setfill('0') << report.value;
    out.flags(flags);
    return out;
}

uint16_t KeystrokeTranslator::translate(const KeyEvent& event)
{
    const HeldModifiers& held = event.modifiers;
    shift_flags_ = static_cast<uint8_t>((held.right_shift ? 1 : 0) | (held.left_shift ? 2 : 0));
    if (event.key.scan == pc_scan::alt) {
        // The code typed with Alt held comes when the last Alt key is let go.
        if (event.action == KeyAction::press && held.alt)
            alt_entry_.press_alt();
        if (event.action == KeyAction::release && !held.alt)
            return alt_entry_.release_alt().value_or(0);
        return 0;
    }
    // An Alt let go where the host could not see it types nothing.
    if (!held.alt && alt_entry_.alt_held())
        alt_entry_.release_alt();
    if (event.action == KeyAction::release || is_modifier_key(event.key))
        return 0;
    return translate_press(event);
}

uint16_t KeystrokeTranslator::translate_press(const KeyEvent& event)
{
    const HeldModifiers& held = event.modifiers;
    const bool first_make = event.action == KeyAction::press;
    // Pause holds the machine until the next key, which is swallowed; Pause
    // itself does not repeat.
    if (paused_) {
        if (first_make)
            paused_ = false;
        return 0;
    }
    if (event.key == pc_pause_key) {
        paused_ = first_make;
        return 0;
    }

    if (held.alt) {
        if (const int digit = alt_keypad_digit(event.key); digit >= 0) {
            alt_entry_.press_alt(); // held since before the host saw it
            alt_entry_.press_digit(digit);
            return 0;
        }
        alt_entry_.cancel();
        return keystroke_for_key(event.key, KeyModifiers{.alt = true});
    }
    if (held.ctrl) {
        // Ctrl with the letter the layout puts on the key, so Ctrl-Y is Y on every layout.
        if (is_typing_key(event.key) && event.character) {
            if (const uint16_t code = ctrl_keystroke_for_letter(event.key.scan, *event.character))
                return code;
        }
        return keystroke_for_key(event.key, KeyModifiers{.ctrl = true});
    }
    const bool shift = held.left_shift || held.right_shift;
    if (is_typing_key(event.key)) {
        if (event.character) {
            const uint8_t character = cp437_for_unicode(*event.character);
            return character == 0 ? 0 : keystroke_with_character(event.key.scan, character);
        }
        if (held.altgr)
            return 0;
        const bool shifted = is_letter_key(event.key) && held.caps_lock ? !shift : shift;
        return keystroke_for_key(event.key, KeyModifiers{.shift = shifted});
    }
    // Enter, Esc, the function and cursor keys and the keypad come from the
    // BIOS tables whatever the layout says; Num Lock makes the keypad digits.
    return keystroke_for_key(event.key, KeyModifiers{.shift = shift, .num_lock = held.num_lock});
}

uint16_t KeystrokeTranslator::type_character(uint8_t scan, char32_t character)
{
    if (paused_) {
        paused_ = false;
        return 0;
    }
    const uint8_t code = cp437_for_unicode(character);
    return code == 0 ? 0 : keystroke_with_character(scan, code);
}

void KeystrokeTranslator::focus_lost()
{
    alt_entry_.release_alt();
    shift_flags_ = 0;
}

void KeystrokeTranslator::report(uint16_t keystroke, std::vector<KeyboardReport>& out)
{
    if (shift_flags_ != reported_shift_flags_) {
        reported_shift_flags_ = shift_flags_;
        out.push_back({KeyboardReport::Kind::shift_flags, reported_shift_flags_});
    }
    if (paused_ != reported_paused_) {
        reported_paused_ = paused_;
        out.push_back({paused_ ? KeyboardReport::Kind::pause : KeyboardReport::Kind::resume, 0});
    }
    if (keystroke != 0)
        out.push_back({KeyboardReport::Kind::keystroke, keystroke});
}
