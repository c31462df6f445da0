// A gamepad as PC input: the buttons as keys and clicks, the d-pad as the shift keys, the stick as a mouse.
#include "port/gamepad_translator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "pc/pc_keyboard.h"
#include "pc/virtual_clock.h"

namespace {

constexpr uint16_t enter_keystroke = 0x1C0D;
constexpr uint16_t escape_keystroke = 0x011B;
constexpr uint16_t sound_keystroke = 0x1F73; // "s"
// The name editor's own cursor keys.
constexpr uint16_t left_arrow_keystroke = 0x4B00;
constexpr uint16_t right_arrow_keystroke = 0x4D00;
constexpr uint8_t last_name_column = 19;

constexpr uint8_t right_shift_flag = 0x01;
constexpr uint8_t left_shift_flag = 0x02;

constexpr int stick_travel = 32767;
// Pulled past half way the trigger is down; it is up again below a quarter,
// so a trigger resting near the middle does not chatter.
constexpr int trigger_down_at = 16384;
constexpr int trigger_up_below = 8192;
// The game moves the paddle by whole eighths of the mickeys in a poll.
constexpr int32_t mickeys_per_pixel = 8;
// A long gap between two polls (a pause, a slow start) does not throw the paddle.
constexpr uint64_t longest_stick_gap_ms = 50;
// Steps the player pressed faster than the editor took them; more are dropped.
constexpr size_t most_waiting_editor_steps = 16;

constexpr uint64_t units_per_second = clock_units_per_tick * pit_hz / 65536;

constexpr uint64_t units_of_ms(uint64_t ms)
{
    return ns_to_clock_units(ms * 1'000'000);
}

constexpr bool is_dpad(PadButton button)
{
    return button == PadButton::dpad_up || button == PadButton::dpad_down || button == PadButton::dpad_left ||
           button == PadButton::dpad_right;
}

uint8_t stepped_name_character(uint8_t character, int step)
{
    const auto& characters = GamepadTranslator::name_characters;
    if (character >= 'a' && character <= 'z')
        character = static_cast<uint8_t>(character - 'a' + 'A');
    // Anything else the keyboard typed steps on from the space.
    const auto found = std::find(characters.begin(), characters.end(), character);
    const auto count = static_cast<int>(characters.size());
    const int index = found == characters.end() ? count - 1 : static_cast<int>(found - characters.begin());
    return characters[static_cast<size_t>((index + step + count) % count)];
}

} // namespace

std::ostream& operator<<(std::ostream& out, PadButton button)
{
    constexpr std::array<const char*, pad_button_count> names{
        "a", "back", "start", "right_shoulder", "dpad_up", "dpad_down", "dpad_left", "dpad_right"};
    return out << names[static_cast<size_t>(button)];
}

std::ostream& operator<<(std::ostream& out, const PadInput& input)
{
    out << "PadInput{keys";
    for (uint16_t key : input.keys) {
        char code[8];
        std::snprintf(code, sizeof code, " %04X", key);
        out << code;
    }
    return out << ", clicks " << input.clicks << ", mickeys " << input.mickeys << ", shift "
               << int{input.shift_flags} << "}";
}

void GamepadTranslator::set_dead_zone_percent(int percent)
{
    dead_zone_percent_ = std::clamp(percent, 0, 95);
}

void GamepadTranslator::set_button(PadButton button, bool down)
{
    bool& held = held_[static_cast<size_t>(button)];
    if (down && !held)
        presses_.push_back(button);
    held = down;
}

void GamepadTranslator::set_stick_x(int16_t value)
{
    stick_x_ = value;
}

void GamepadTranslator::set_trigger(int16_t value)
{
    if (!trigger_pulled_ && value >= trigger_down_at) {
        trigger_pulled_ = true;
        presses_.push_back(PadButton::a);
    } else if (trigger_pulled_ && value < trigger_up_below) {
        trigger_pulled_ = false;
    }
}

void GamepadTranslator::release_all()
{
    held_.fill(false);
    trigger_pulled_ = false;
    stick_x_ = 0;
    stick_mickeys_ = 0.0;
    editor_steps_.clear();
}

PadInput GamepadTranslator::poll(uint64_t now_units, const std::optional<NameEntryView>& editor,
                                 bool keys_waiting)
{
    PadInput out;
    const bool editing = editor.has_value();
    if (editing != editing_) {
        // A d-pad held from before is no press in the editor: it neither steps nor repeats.
        editor_steps_.clear();
        next_repeat_units_.fill(std::numeric_limits<uint64_t>::max());
        editing_ = editing;
    }
    for (const PadButton button : presses_) {
        switch (button) {
        case PadButton::a:
            ++out.clicks;
            break;
        case PadButton::start:
            out.keys.push_back(enter_keystroke);
            break;
        case PadButton::back:
            out.keys.push_back(escape_keystroke);
            break;
        case PadButton::right_shoulder:
            out.keys.push_back(sound_keystroke);
            break;
        default:
            if (editing && is_dpad(button)) {
                queue_editor_step(button);
                next_repeat_units_[static_cast<size_t>(button)] = now_units + units_of_ms(repeat_delay_ms);
            }
            break;
        }
    }
    presses_.clear();

    if (editing) {
        repeat_held_buttons(now_units);
        emit_editor_steps(*editor, keys_waiting || !out.keys.empty(), out);
    } else {
        // Outside the name editor the d-pad is the pair of shift keys, the game's own keyboard steering.
        if (held_[static_cast<size_t>(PadButton::dpad_left)])
            out.shift_flags |= left_shift_flag;
        if (held_[static_cast<size_t>(PadButton::dpad_right)])
            out.shift_flags |= right_shift_flag;
    }
    out.mickeys = take_stick_mickeys(now_units);
    return out;
}

void GamepadTranslator::queue_editor_step(PadButton button)
{
    if (editor_steps_.size() >= most_waiting_editor_steps)
        return;
    switch (button) {
    case PadButton::dpad_left:
        editor_steps_.push_back(EditorStep::left);
        break;
    case PadButton::dpad_right:
        editor_steps_.push_back(EditorStep::right);
        break;
    case PadButton::dpad_up:
        editor_steps_.push_back(EditorStep::up);
        break;
    case PadButton::dpad_down:
        editor_steps_.push_back(EditorStep::down);
        break;
    default:
        break;
    }
}

void GamepadTranslator::repeat_held_buttons(uint64_t now_units)
{
    for (const PadButton button :
         {PadButton::dpad_left, PadButton::dpad_right, PadButton::dpad_up, PadButton::dpad_down}) {
        const auto index = static_cast<size_t>(button);
        if (!held_[index] || now_units < next_repeat_units_[index])
            continue;
        queue_editor_step(button);
        next_repeat_units_[index] += units_of_ms(repeat_interval_ms);
        // Repeats that fell behind (polls far apart) are not made up.
        if (next_repeat_units_[index] <= now_units)
            next_repeat_units_[index] = now_units + units_of_ms(repeat_interval_ms);
    }
}

void GamepadTranslator::emit_editor_steps(const NameEntryView& view, bool keys_waiting, PadInput& out)
{
    // A step of the character needs the field as it stands: it waits until the
    // editor has taken every keystroke before it.
    bool field_known = !keys_waiting;
    while (!editor_steps_.empty()) {
        const EditorStep step = editor_steps_.front();
        if (step == EditorStep::left || step == EditorStep::right) {
            out.keys.push_back(step == EditorStep::left ? left_arrow_keystroke : right_arrow_keystroke);
            editor_steps_.pop_front();
            field_known = false;
            continue;
        }
        if (!field_known)
            return;
        // Typing overwrites at the cursor and moves it on, except at the last
        // column; the Left arrow brings it back.
        const uint8_t character = stepped_name_character(view.character, step == EditorStep::up ? 1 : -1);
        out.keys.push_back(us_keystroke_for_character(character));
        if (view.cursor < last_name_column)
            out.keys.push_back(left_arrow_keystroke);
        editor_steps_.pop_front();
        return;
    }
}

int32_t GamepadTranslator::take_stick_mickeys(uint64_t now_units)
{
    const uint64_t since = last_poll_units_ ? now_units - *last_poll_units_ : 0;
    last_poll_units_ = now_units;
    const int magnitude = std::abs(int{stick_x_});
    const int dead_zone = stick_travel * dead_zone_percent_ / 100;
    if (magnitude <= dead_zone) {
        stick_mickeys_ = 0.0;
        return 0;
    }
    const double deflection =
        std::min(1.0, static_cast<double>(magnitude - dead_zone) / (stick_travel - dead_zone));
    const double seconds = static_cast<double>(std::min(since, units_of_ms(longest_stick_gap_ms))) /
                           static_cast<double>(units_per_second);
    const double direction = stick_x_ < 0 ? -1.0 : 1.0;
    // Turning the stick round starts afresh, with nothing left over from the other way.
    if (stick_mickeys_ * direction < 0)
        stick_mickeys_ = 0.0;
    stick_mickeys_ +=
        direction * deflection * stick_full_speed_pixels_per_second * mickeys_per_pixel * seconds;
    const double whole_pixels = std::trunc(stick_mickeys_ / mickeys_per_pixel);
    stick_mickeys_ -= whole_pixels * mickeys_per_pixel;
    return static_cast<int32_t>(whole_pixels) * mickeys_per_pixel;
}
