// The whole program from its arguments: the options of the port, then the game as it always ran.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/state_json.h"
#include "main/command_line.h"
#include "main/program.h"
#include "main/startup.h"
#include "os/os.h"
#include "pc/platform.h"
#include "port/settings.h"
#include "scores/high_scores.h"

namespace {

constexpr const char* version_text = "korvantis " KORVANTIS_VERSION "\n";
constexpr int usage_error = 2;
constexpr int start_error = 1;

int fail_with_usage(const std::string& message)
{
    std::fprintf(stderr, "korvantis: %s\n%s", message.c_str(), usage_text);
    return usage_error;
}

// The settings file, then the command line over it. A mistake in the file is
// a warning; a file named by --config that cannot be read is a usage error.
bool load_settings(const CommandLine& command_line, PlatformOptions& options, std::string& settings_path)
{
    const bool named = command_line.config_path.has_value();
    if (named) {
        settings_path = *command_line.config_path;
    } else if (std::string why_not; std::optional<std::string> path = os::settings_file_path(why_not)) {
        settings_path = *path;
    }
    // A script run does not depend on the player's settings unless it asks for them.
    if (!settings_path.empty() && (named || !command_line.headless)) {
        const std::optional<SettingsFile> file = read_settings_file(settings_path);
        if (named && (!file || file->error)) {
            const std::string reason = file ? *file->error : std::strerror(ENOENT);
            fail_with_usage("cannot read the settings file " + settings_path + ": " + reason);
            return false;
        }
        if (file && file->error) {
            std::fprintf(stderr, "korvantis: %s: %s; the defaults are used\n", settings_path.c_str(),
                         file->error->c_str());
        } else if (file) {
            for (const SettingsWarning& warning : apply_settings_text(file->text, options))
                std::fprintf(stderr, "korvantis: %s:%d: %s\n", settings_path.c_str(), warning.line,
                             warning.message.c_str());
        }
    }
    apply_command_line_settings(command_line, options);
    return true;
}

void print_settings(const PlatformOptions& options, const std::string& settings_path, bool file_read)
{
    const char* path = settings_path.empty() ? "the settings file" : settings_path.c_str();
    if (file_read)
        std::printf("# KORVANTIS settings, read at start from %s.\n", path);
    else
        std::printf("# KORVANTIS settings (a --headless run does not read %s).\n", path);
    std::printf("# One \"key = value\" a line; \"#\" begins a comment. The command line wins over them.\n\n");
    std::fputs(format_settings(options).c_str(), stdout);
}

// File names on the command line mean files where the player stands, also
// when the game then changes into its data folder.
std::string absolute_path(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

bool enter_data_folder()
{
    std::string error;
    const std::optional<std::string> folder = os::data_folder_path(error);
    if (!folder) {
        std::fprintf(stderr, "korvantis: %s, so there is no data folder\n", error.c_str());
        return false;
    }
    if (!os::make_folders(*folder, error) || !os::change_folder(*folder, error)) {
        std::fprintf(stderr, "korvantis: cannot use the data folder %s: %s\n", folder->c_str(),
                     error.c_str());
        return false;
    }
    return true;
}

} // namespace

int run_korvantis(int argc, char** argv)
{
    // A program started with standard input, output or error closed would find
    // its next opened file under that number and read keys from it.
    os::fill_closed_standard_streams();
    const CommandLine command_line = parse_command_line(argc, argv);
    if (command_line.error)
        return fail_with_usage(*command_line.error);
    if (command_line.action == CommandLine::Action::help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (command_line.action == CommandLine::Action::version) {
        std::fputs(version_text, stdout);
        return 0;
    }

    PlatformOptions options;
    std::string settings_path;
    if (!load_settings(command_line, options, settings_path))
        return usage_error;
    if (command_line.action == CommandLine::Action::print_config) {
        print_settings(options, settings_path, command_line.config_path || !command_line.headless);
        return 0;
    }
    options.headless = command_line.headless;
    options.record_path = command_line.record_path;
    options.script_path = command_line.script_path;
    options.audio_path = command_line.audio_path;
    if (command_line.use_data_folder || os::started_from_desktop()) {
        for (std::string* path : {&options.record_path, &options.script_path, &options.audio_path})
            *path = absolute_path(*path);
        if (!enter_data_folder())
            return start_error;
    }

    int exit_code = 0;
    if (!platform_init(options, exit_code))
        return exit_code;
    register_state_writer();
    register_name_entry_reader();
    platform_set_quit_handler(quit_program);
    return run_program();
}
