// The window host loaded as a module, the first time a run wants a window: a
// headless run then never loads SDL and the display's libraries, which took
// half of its time.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/window/window_host.h"
#include "main/window_opening.h"

namespace {

// Beside the program in the build tree, or where the package puts it,
// KORVANTIS_WINDOW_MODULE_DIR as seen from the program's own folder.
std::vector<std::string> module_places()
{
    std::vector<std::string> places;
    std::string program(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size() - 1);
    if (length > 0) {
        program.resize(static_cast<size_t>(length));
        const std::string folder = program.substr(0, program.rfind('/') + 1);
        places.push_back(folder + window_module_file);
        places.push_back(folder + KORVANTIS_WINDOW_MODULE_DIR + "/" + window_module_file);
    } else {
        // Without /proc the loader's own search path is all there is.
        places.emplace_back(window_module_file);
    }
    return places;
}

} // namespace

std::unique_ptr<Backend> open_window_host(const PlatformOptions& options, int& exit_code)
{
    using Entry = Backend* (*)(const PlatformOptions*, int*);
    std::string reasons;
    std::string places;
    for (const std::string& place : module_places()) {
        places += (places.empty() ? "" : " or ") + place;
        // RTLD_NOW: a module that does not fit this program is refused here, not at its first call.
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            if (access(place.c_str(), F_OK) == 0)
                reasons += std::string(reasons.empty() ? "" : "; ") + dlerror();
            continue;
        }
        // The module stays loaded to the end: SDL's threads and handlers live in it.
        if (auto entry = reinterpret_cast<Entry>(dlsym(module, window_module_entry)))
            return std::unique_ptr<Backend>(entry(&options, &exit_code));
        reasons += std::string(reasons.empty() ? "" : "; ") + place + " has no " + window_module_entry;
    }
    if (reasons.empty())
        reasons = "there is no " + places;
    std::fprintf(stderr, "korvantis: no window: the window module cannot be loaded: %s\n", reasons.c_str());
    return nullptr;
}
