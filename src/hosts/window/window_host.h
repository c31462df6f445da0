// The window host's way in: start-up makes one for a run that wants a window.
#pragma once

#include <memory>

#include "pc/machine.h"

// Null, with the reason on standard error, when no window can be opened.
std::unique_ptr<Backend> create_sdl_backend(const PlatformOptions& options, int& exit_code);
