// Gamepads through SDL's GameController API: hot-plug, the buttons the game uses, and one merged pad.
#include "hosts/window/sdl_gamepad.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace {

// Buttons without a counterpart here give nullopt, and handle_event then leaves the pad's state as
// it was.
std::optional<PadButton> pad_button_of(Uint8 button)
{
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return PadButton::a;
    case SDL_CONTROLLER_BUTTON_BACK:
        return PadButton::back;
    case SDL_CONTROLLER_BUTTON_START:
        return PadButton::start;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return PadButton::right_shoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return PadButton::dpad_up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return PadButton::dpad_down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return PadButton::dpad_left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return PadButton::dpad_right;
    default:
        return std::nullopt;
    }
}

} // namespace

SdlGamepads::~SdlGamepads()
{
    stop();
}

bool SdlGamepads::start()
{
    if (started_)
        return true;
    // SDL counts subsystem starts, so each successful one needs its own quit. The early return
    // above keeps that to one, and after a failure started_ stays false, so a later call tries
    // again.
    started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return started_;
}

void SdlGamepads::stop()
{
    if (!started_)
        return;
    // Pad holds a bare pointer and closes nothing itself. The controllers have to go while the
    // subsystem still runs.
    for (Pad& pad : pads_)
        SDL_GameControllerClose(pad.controller);
    pads_.clear();
    // The next start compares against a pad at rest. No releases are reported from here.
    reported_ = Merged{};
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started_ = false;
}

// The pointer leads into pads_, so it holds only until a pad is added or erased.
SdlGamepads::Pad* SdlGamepads::find(SDL_JoystickID id)
{
    const auto found = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& pad) { return pad.id == id; });
    return found == pads_.end() ? nullptr : &*found;
}

// Takes SDL's device index, which is what the added event carries. The other controller events
// carry the instance id, the one stored in Pad and looked up by find.
void SdlGamepads::open_pad(int device_index)
{
    // A pad that was there at the start can be announced twice.
    if (find(SDL_JoystickGetDeviceInstanceID(device_index)))
        return;
    SDL_GameController* controller = SDL_GameControllerOpen(device_index);
    if (!controller)
        return;
    Pad pad;
    pad.controller = controller;
    pad.id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    // Buttons held while it was plugged in are no presses; the axes are where they are.
    pad.stick_x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    pad.trigger = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    pads_.push_back(pad);
}

void SdlGamepads::close_pad(SDL_JoystickID id)
{
    const auto found = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& pad) { return pad.id == id; });
    if (found == pads_.end())
        return;
    SDL_GameControllerClose(found->controller);
    pads_.erase(found);
}

bool SdlGamepads::handle_event(const SDL_Event& event, std::vector<PadChange>& changes)
{
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        open_pad(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        close_pad(event.cdevice.which);
        // The pad is already out of pads_, so whatever it alone held shows up as released. The
        // all_released change comes after these, and only when no pad is left.
        report_changes(changes);
        if (pads_.empty())
            changes.push_back(PadChange{PadChange::Kind::all_released});
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (Pad* pad = find(event.cbutton.which)) {
            if (const std::optional<PadButton> button = pad_button_of(event.cbutton.button))
                pad->buttons[static_cast<size_t>(*button)] = event.type == SDL_CONTROLLERBUTTONDOWN;
        }
        break;
    case SDL_CONTROLLERAXISMOTION:
        if (Pad* pad = find(event.caxis.which)) {
            if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX)
                pad->stick_x = event.caxis.value;
            else if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
                pad->trigger = event.caxis.value;
        }
        break;
    default:
        return false;
    }
    report_changes(changes);
    return true;
}

// Builds the merged pad afresh from all open pads and reports only where it differs from the last
// one. With A held on two pads, letting go of one reports nothing; letting go of the second
// reports one release.
void SdlGamepads::report_changes(std::vector<PadChange>& changes)
{
    Merged now;
    for (const Pad& pad : pads_) {
        for (size_t i = 0; i < pad_button_count; ++i)
            now.buttons[i] = now.buttons[i] || pad.buttons[i];
        // The larger deflection wins with its sign kept: -20000 beats 12000. On a tie the pad
        // opened earlier stays. As int, -32768 has a magnitude that int16_t could not hold.
        if (std::abs(int{pad.stick_x}) > std::abs(int{now.stick_x}))
            now.stick_x = pad.stick_x;
        now.trigger = std::max(now.trigger, pad.trigger);
    }
    for (size_t i = 0; i < pad_button_count; ++i) {
        if (now.buttons[i] != reported_.buttons[i])
            changes.push_back(
                PadChange{PadChange::Kind::button, static_cast<PadButton>(i), now.buttons[i], 0});
    }
    if (now.stick_x != reported_.stick_x)
        changes.push_back(PadChange{PadChange::Kind::stick_x, PadButton::a, false, now.stick_x});
    if (now.trigger != reported_.trigger)
        changes.push_back(PadChange{PadChange::Kind::trigger, PadButton::a, false, now.trigger});
    // Stored last, since the comparisons above need the previous state.
    reported_ = now;
}
