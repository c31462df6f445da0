// The window module's one way in, looked up by name when the program loads it.
#include "hosts/window/window_host.h"

extern "C" __attribute__((visibility("default"))) Backend*
korvantis_window_host(const PlatformOptions* options, int* exit_code)
{
    return create_sdl_backend(*options, *exit_code).release();
}
