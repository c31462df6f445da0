// Gamepads through SDL's GameController API, plugged in and out at any time, merged into one pad.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "port/gamepad_translator.h"

// A change of the merged pad, for the game thread's GamepadTranslator.
struct PadChange {
    enum class Kind : uint8_t { button, stick_x, trigger, all_released };
    Kind kind = Kind::button;
    PadButton button = PadButton::a;
    bool down = false;
    int16_t value = 0;
};

// Lives on the thread that pumps SDL's events (the game's). Every pad that is
// plugged in plays; a button counts as held while any pad holds it, and the
// stick that is further over steers.
class SdlGamepads {
  public:
    SdlGamepads() = default;
    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;
    ~SdlGamepads();

    // Pads already plugged in arrive as events afterwards. False when SDL
    // has no game controller support here; the game then plays without.
    bool start();
    void stop();

    // Takes a controller event; false for any other event. The merged pad's
    // changes are added to `changes`.
    bool handle_event(const SDL_Event& event, std::vector<PadChange>& changes);

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        SDL_JoystickID id = -1;
        std::array<bool, pad_button_count> buttons{};
        int16_t stick_x = 0;
        int16_t trigger = 0;
    };
    struct Merged {
        std::array<bool, pad_button_count> buttons{};
        int16_t stick_x = 0;
        int16_t trigger = 0;
    };

    void open_pad(int device_index);
    void close_pad(SDL_JoystickID id);
    Pad* find(SDL_JoystickID id);
    void report_changes(std::vector<PadChange>& changes);

    bool started_ = false;
    std::vector<Pad> pads_;
    Merged reported_;
};
