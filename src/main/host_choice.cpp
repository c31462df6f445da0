// Picks the back end for the run: a window, or headless for scripts and tests.
#include <cstdio>

#include "hosts/headless/headless_backend.h"
#include "hosts/window/window_host.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

// What a PC without the right graphics card is: everything but mode 13h.
// Used when the window back end cannot even start, so that the display
// check fails and the game's own error message is shown.
class DisplaylessBackend : public Backend {
  public:
    bool open_display() override { return false; }
    void close_display() override {}
    void after_time_advance(uint64_t, bool) override {}
    void speaker_changed(uint64_t, const SpeakerState&) override {}
    void shutdown() override {}
};

} // namespace

bool platform_init(const PlatformOptions& options, int& exit_code)
{
    if (!options.script_path.empty() && !options.headless) {
        std::fprintf(stderr, "korvantis: --script needs --headless\n");
        exit_code = 2;
        return false;
    }
    if (!options.record_path.empty() && options.headless) {
        std::fprintf(stderr, "korvantis: --record needs the window (a script is already a recording)\n");
        exit_code = 2;
        return false;
    }
    // First, so that a file-size limit or a quit during the start is answered too.
    install_quit_signal_handlers();
    exit_code = 0;
    std::unique_ptr<Backend> backend = options.headless ? create_headless_backend(options, exit_code)
                                                        : create_sdl_backend(options, exit_code);
    if (!backend && !options.headless && exit_code == 0)
        backend = std::make_unique<DisplaylessBackend>();
    if (!backend) {
        if (exit_code == 0)
            exit_code = 1;
        return false;
    }
    install_backend(std::move(backend));
    return true;
}
