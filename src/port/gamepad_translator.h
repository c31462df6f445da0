// A gamepad as the PC input the game already reads: keystrokes, left-button presses, mickeys and shift keys.
//
// Platform-neutral: the window feeds it the pad's buttons and axes as they
// change, and the back end asks it at each input poll, on the virtual clock,
// what the machine gets. The game itself knows nothing of pads.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "pc/platform.h"

enum class PadButton : uint8_t { a, back, start, right_shoulder, dpad_up, dpad_down, dpad_left, dpad_right };
inline constexpr size_t pad_button_count = 8;
std::ostream& operator<<(std::ostream& out, PadButton button);

// What the pad gives the machine at one poll.
struct PadInput {
    std::vector<uint16_t> keys; // keystroke codes, in order
    uint32_t clicks = 0;        // left-button presses
    int32_t mickeys = 0;        // horizontal motion, in whole pixels' worth (multiples of 8)
    uint8_t shift_flags = 0;    // bit 0 right Shift, bit 1 left Shift, as the d-pad holds them
    friend bool operator==(const PadInput&, const PadInput&) = default;
};
std::ostream& operator<<(std::ostream& out, const PadInput& input);

class GamepadTranslator {
  public:
    // The name editor's characters, in the order up steps through them.
    static constexpr std::array<uint8_t, 37> name_characters{
        'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S',
        'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ' '};
    // The stick fully over moves the paddle this fast.
    static constexpr int stick_full_speed_pixels_per_second = 300;
    // Held in the name editor, the d-pad repeats like a keyboard's typematic.
    static constexpr uint64_t repeat_delay_ms = 400;
    static constexpr uint64_t repeat_interval_ms = 90;

    // Percent of the stick's travel, from the centre, that steers nothing.
    void set_dead_zone_percent(int percent);

    // ---- From the pad, as it changes ----
    void set_button(PadButton button, bool down);
    // The left stick's horizontal axis, -32768 (left) to 32767 (right).
    void set_stick_x(int16_t value);
    // The right trigger, 0 (released) to 32767; pulled far enough it is the A button.
    void set_trigger(int16_t value);
    // Every pad is gone: nothing stays held.
    void release_all();

    // ---- At each input poll ----
    // `editor` is the name editor's field while a name is being entered;
    // `keys_waiting` says the game has keystrokes it has not taken yet.
    PadInput poll(uint64_t now_units, const std::optional<NameEntryView>& editor, bool keys_waiting);

  private:
    enum class EditorStep : uint8_t { left, right, up, down };
    void press(PadButton button);
    void queue_editor_step(PadButton button);
    void emit_editor_steps(const NameEntryView& view, bool keys_waiting, PadInput& out);
    void repeat_held_buttons(uint64_t now_units);
    int32_t take_stick_mickeys(uint64_t now_units);

    std::array<bool, pad_button_count> held_{};
    std::array<uint64_t, pad_button_count> next_repeat_units_{};
    std::deque<PadButton> presses_; // since the last poll, in order
    std::deque<EditorStep> editor_steps_;
    bool editing_ = false;
    bool trigger_pulled_ = false;
    int16_t stick_x_ = 0;
    int dead_zone_percent_ = 25;
    double stick_mickeys_ = 0.0; // not yet a whole pixel
    std::optional<uint64_t> last_poll_units_;
};
