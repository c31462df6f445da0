// The whole program with a virtual gamepad that a test plugs in and works through standard input.
//
// Runs exactly what korvantis runs; beside it, one thread reads commands, a
// line each, and answers "ok" (or "error ...") on standard output:
//   attach | detach | press BUTTON | release BUTTON | tap BUTTON | axis AXIS VALUE
// BUTTON and AXIS are SDL's game controller names (a, start, dpleft, leftx, righttrigger ...).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "main/program.h"

namespace {

class VirtualPad {
  public:
    std::string attach()
    {
        if (joystick_)
            return "error already attached";
        // The window has set up the controller subsystem; this only counts one more user.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return std::string("error ") + SDL_GetError();
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "KORVANTIS test pad";
        device_index_ = SDL_JoystickAttachVirtualEx(&desc);
        if (device_index_ < 0)
            return std::string("error ") + SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_index_);
        if (!joystick_)
            return std::string("error ") + SDL_GetError();
        return "ok";
    }

    std::string detach()
    {
        if (!joystick_)
            return "error not attached";
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        SDL_JoystickDetachVirtual(device_index_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        return "ok";
    }

    std::string button(const std::string& name, bool down)
    {
        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
        if (!joystick_ || button == SDL_CONTROLLER_BUTTON_INVALID)
            return "error no such button " + name;
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
        return "ok";
    }

    std::string axis(const std::string& name, int value)
    {
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
        if (!joystick_ || axis == SDL_CONTROLLER_AXIS_INVALID)
            return "error no such axis " + name;
        SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(value));
        return "ok";
    }

  private:
    SDL_Joystick* joystick_ = nullptr;
    int device_index_ = -1;
};

void drive_pad()
{
    VirtualPad pad;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        std::string name;
        int value = 0;
        words >> command >> name >> value;
        std::string answer = "error unknown command " + command;
        if (command == "attach") {
            answer = pad.attach();
        } else if (command == "detach") {
            answer = pad.detach();
        } else if (command == "press" || command == "release") {
            answer = pad.button(name, command == "press");
        } else if (command == "tap") {
            answer = pad.button(name, true);
            // Long enough for the window to see it down, as a finger would be.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            pad.button(name, false);
        } else if (command == "axis") {
            answer = pad.axis(name, value);
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::thread(drive_pad).detach();
    return run_korvantis(argc, argv);
}
