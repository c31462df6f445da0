// The window host's way in: start-up makes one for a run that wants a window.
#pragma once

#include <memory>

#include "pc/machine.h"

// Null, with the reason on standard error, when no window can be opened.
std::unique_ptr<Backend> create_sdl_backend(const PlatformOptions& options, int& exit_code);

// The same, as the window module (korvantis-window.so) gives it to the program that loads it.
extern "C" Backend* korvantis_window_host(const PlatformOptions* options, int* exit_code);
inline constexpr char window_module_entry[] = "korvantis_window_host";
inline constexpr char window_module_file[] = "korvantis-window.so";
