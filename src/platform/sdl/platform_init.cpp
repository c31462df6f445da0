// Picks the back end for the run: a window, or headless for scripts and tests.
#include <cstdio>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/platform_internal.h"

bool platform_init(const PlatformOptions& options, int& exit_code)
{
    if (!options.script_path.empty() && !options.headless) {
        std::fprintf(stderr, "korvantis: --script needs --headless\n");
        exit_code = 2;
        return false;
    }
    exit_code = 0;
    Backend* backend = options.headless ? create_headless_backend(options, exit_code)
                                        : create_sdl_backend(options, exit_code);
    if (!backend) {
        if (exit_code == 0)
            exit_code = 1;
        return false;
    }
    install_backend(backend);
    install_quit_signal_handlers();
    return true;
}
