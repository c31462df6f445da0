// Fullscreen as the desktop allows it: by the window manager, by the window itself, or not at all.
//
// SDL asks the window manager for fullscreen and from then on takes the
// window to be as large as the display, whether or not it was made so. Under
// a window manager that cannot do it the picture would be laid out for a
// size the window does not have, and cut off. So the desktop is asked first.
#pragma once

#include <SDL.h>

#include <cstdint>

enum class FullscreenWay : uint8_t {
    window_manager, // the window manager makes the window fullscreen
    cover_display,  // there is no window manager: the window covers the display itself
    none,           // a window manager without fullscreen: the window stays a window
};

// Asks the desktop of this window.
FullscreenWay fullscreen_way(SDL_Window* window);

// Switches fullscreen on or off the given way. `windowed` is where the window
// goes back to from covering the display.
void set_fullscreen(SDL_Window* window, FullscreenWay way, bool on, const SDL_Rect& windowed);

// Fullscreen as the way last set it.
bool is_fullscreen(SDL_Window* window, FullscreenWay way);
