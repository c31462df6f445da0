// The window's probes on Windows, where the Linux desktop's questions have plain answers.
#include <windows.h>

#include "os/os.h"

namespace os {

void* loaded_library_function(const char* library, const char* function)
{
    // Only a library loaded already; the Linux names asked for are never loaded here.
    const HMODULE module = GetModuleHandleA(library);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, function)) : nullptr;
}

bool graphics_card_present()
{
    // Windows always has a display adapter with a driver that OpenGL can draw on,
    // if only the basic one; a remote session without one shows as a failed GL start.
    return true;
}

bool video_driver_may_reach_a_display(const std::string&)
{
    // SDL's one video driver here is Windows' own.
    return true;
}

} // namespace os
