// The program's own parts: its folder, and the modules it loads.
#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "os/os.h"

namespace os {

std::string program_folder()
{
    std::string program(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", program.data(), program.size() - 1);
    if (length <= 0)
        return {};
    program.resize(static_cast<size_t>(length));
    return program.substr(0, program.rfind('/') + 1);
}

void* load_module_function(const std::string& path, const char* function, std::string& reason)
{
    if (access(path.c_str(), F_OK) != 0) {
        reason = "there is no " + path;
        return nullptr;
    }
    // RTLD_NOW: a module that does not fit this program is refused here, not at its first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        reason = dlerror();
        return nullptr;
    }
    void* found = dlsym(module, function);
    if (!found)
        reason = path + " has no " + function;
    return found;
}

} // namespace os
