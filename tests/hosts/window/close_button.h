// The window manager's close: WM_DELETE_WINDOW sent to a window, as its close button sends it.
#pragma once

#include <string>

// `window` as xdotool names it (a decimal id). False when the display cannot be reached.
bool press_close_button(const std::string& display, const std::string& window);
