// How start-up gets a window host: linked in (tests, the bench) or loaded as a module (the program).
#pragma once

#include <memory>

#include "pc/machine.h"

// Null, with the reason on standard error, when no window can be opened.
std::unique_ptr<Backend> open_window_host(const PlatformOptions& options, int& exit_code);
