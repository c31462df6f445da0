// The window host loaded as a module, the first time a run wants a window: a
// headless run then never loads SDL and the display's libraries, which took
// half of its time.
#include <cstdio>
#include <string>

#include "hosts/window/window_host.h"
#include "main/window_opening.h"
#include "os/os.h"

std::unique_ptr<Backend> open_window_host(const PlatformOptions& options, int& exit_code)
{
    using Entry = Backend* (*)(const PlatformOptions*, int*);
    // Beside the program in the build tree, or where the package puts it:
    // KORVANTIS_WINDOW_MODULE_DIR as seen from the program's own folder.
    const std::string folder = os::program_folder();
    if (folder.empty()) {
        // Never a module from wherever the run happens to stand.
        std::fprintf(stderr, "korvantis: no window: the system does not say where the program is\n");
        return nullptr;
    }
    std::string reasons;
    for (const std::string& place :
         {folder + window_module_file, folder + KORVANTIS_WINDOW_MODULE_DIR + "/" + window_module_file}) {
        std::string reason;
        if (auto entry =
                reinterpret_cast<Entry>(os::load_module_function(place, window_module_entry, reason)))
            return std::unique_ptr<Backend>(entry(&options, &exit_code));
        reasons += (reasons.empty() ? "" : "; ") + reason;
    }
    std::fprintf(stderr, "korvantis: no window: the window module cannot be loaded: %s\n", reasons.c_str());
    return nullptr;
}
