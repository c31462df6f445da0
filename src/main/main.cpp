// The command line: the options of the port, then the game exactly as it always ran.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "game/state_json.h"
#include "main/startup.h"
#include "platform/platform.h"

namespace {

constexpr const char* usage_text =
    "Usage: korvantis [OPTION]...\n"
    "A brick-breaking arcade game for a 320x200 screen in 256 colours.\n"
    "\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "  --fullscreen         start in desktop fullscreen\n"
    "  --integer-scaling    show the picture at the largest whole-number scale\n"
    "  --renderer NAME      auto, gl or software: how the window shows the picture\n"
    "  --record FILE        write the player's input to FILE as a replayable script\n"
    "  --headless           run with no window and no audio device, as fast as possible\n"
    "  --script FILE        with --headless: play the input and output commands of FILE\n"
    "  --audio FILE.wav     write what the speaker played as a 48 kHz WAV\n"
    "\n"
    "Without options the game runs as it always did.\n";

constexpr const char* version_text = "korvantis " KORVANTIS_VERSION "\n";
constexpr int usage_error = 2;

// A program started with standard input, output or error closed would find
// its next opened file under that number and read keys from it; /dev/null
// stands in instead, so the key wait ends at once.
void fill_closed_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

int fail_with_usage(const std::string& message)
{
    std::fprintf(stderr, "korvantis: %s\n%s", message.c_str(), usage_text);
    return usage_error;
}

} // namespace

int main(int argc, char** argv)
{
    fill_closed_standard_streams();
    PlatformOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        std::string* value = nullptr;
        if (option == "--help") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (option == "--version") {
            std::fputs(version_text, stdout);
            return 0;
        } else if (option == "--fullscreen") {
            options.fullscreen = true;
        } else if (option == "--integer-scaling") {
            options.integer_scaling = true;
        } else if (option == "--renderer") {
            const std::string_view name = i + 1 < argc ? argv[++i] : "";
            if (name == "auto")
                options.renderer = RendererChoice::automatic;
            else if (name == "gl")
                options.renderer = RendererChoice::gl;
            else if (name == "software")
                options.renderer = RendererChoice::software;
            else
                return fail_with_usage("option '--renderer' takes auto, gl or software");
        } else if (option == "--headless") {
            options.headless = true;
        } else if (option == "--record") {
            value = &options.record_path;
        } else if (option == "--script") {
            value = &options.script_path;
        } else if (option == "--audio") {
            value = &options.audio_path;
        } else {
            return fail_with_usage("unknown option '" + std::string(option) + "'");
        }
        if (value) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return fail_with_usage("option '" + std::string(option) + "' needs a file name");
            *value = argv[++i];
        }
    }

    int exit_code = 0;
    if (!platform_init(options, exit_code))
        return exit_code;
    register_state_writer();
    platform_set_quit_handler(quit_program);
    return run_program();
}
