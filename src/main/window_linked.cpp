// The window host linked into the program: for the tests and the bench, which run it in-process.
#include "hosts/window/window_host.h"
#include "main/window_opening.h"

std::unique_ptr<Backend> open_window_host(const PlatformOptions& options, int& exit_code)
{
    return create_sdl_backend(options, exit_code);
}
