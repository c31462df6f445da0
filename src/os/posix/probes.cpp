// The window's probes of a Linux desktop: loaded libraries, graphics devices, a Wayland compositor.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "os/os.h"
#include "os/posix/graphics_devices.h"

bool names_a_graphics_card(const std::vector<std::string>& dri_nodes, bool nvidia_device)
{
    // Render nodes and card nodes of the kernel's DRM.
    for (const std::string& node : dri_nodes)
        if (node.rfind("renderD", 0) == 0 || node.rfind("card", 0) == 0)
            return true;
    return nvidia_device;
}

namespace os {

void* loaded_library_function(const char* library, const char* function)
{
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    void* found = dlsym(handle, function);
    // Still loaded by whoever loaded it first.
    dlclose(handle);
    return found;
}

bool graphics_card_present()
{
    std::vector<std::string> dri_nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        dri_nodes.push_back(entry.path().filename().string());
    return names_a_graphics_card(dri_nodes, std::filesystem::exists("/dev/nvidiactl", error));
}

bool video_driver_may_reach_a_display(const std::string& driver)
{
    if (driver != "wayland")
        return true;
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    return (runtime_dir && *runtime_dir) || (wayland_display && wayland_display[0] == '/');
}

} // namespace os
