// The whole program from its arguments: the options of the port, then the game as it always ran.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/debug_keys.h"
#include "game/state_json.h"
#include "main/command_line.h"
#include "main/level_set_choice.h"
#include "main/program.h"
#include "main/startup.h"
#include "os/os.h"
#include "pc/platform.h"
#include "pc/program_files.h"
#include "port/settings.h"
#include "scores/high_score_file.h"
#include "scores/high_score_screens.h"

namespace {

constexpr const char* version_text = "korvantis " KORVANTIS_VERSION "\n";
constexpr int usage_error = 2;
constexpr int start_error = 1;

int fail_with_usage(const std::string& message)
{
    std::fprintf(stderr, "korvantis: %s\n%s", message.c_str(), usage_text().c_str());
    return usage_error;
}

// What became of the settings file, for --print-config to say.
enum class SettingsFound : uint8_t { read, empty, absent, unreadable, not_looked_at, nowhere };

// The settings file, then the command line over it. A mistake in the file is
// a warning; a file named by --config that cannot be read is a usage error.
bool load_settings(const CommandLine& command_line, PlatformOptions& options, std::string& settings_path,
                   SettingsFound& found)
{
    const bool named = command_line.config_path.has_value();
    if (named) {
        settings_path = *command_line.config_path;
    } else if (std::string why_not; std::optional<std::string> path = os::settings_file_path(why_not)) {
        settings_path = *path;
    }
    found = settings_path.empty() ? SettingsFound::nowhere : SettingsFound::not_looked_at;
    // A script run does not depend on the player's settings unless it asks for them.
    if (!settings_path.empty() && (named || !command_line.headless)) {
        const std::optional<SettingsFile> file = read_settings_file(settings_path);
        if (named && (!file || file->error)) {
            const std::string reason = file ? *file->error : std::strerror(ENOENT);
            // The command line was right: a file's fault gets one line, as a bad --levels does.
            std::fprintf(stderr, "korvantis: cannot read the settings file %s: %s\n", settings_path.c_str(),
                         reason.c_str());
            return false;
        }
        if (!file) {
            found = SettingsFound::absent;
        } else if (file->error) {
            found = SettingsFound::unreadable;
            std::fprintf(stderr, "korvantis: %s: %s; the defaults are used\n", settings_path.c_str(),
                         file->error->c_str());
        } else {
            // As `--print-config > korvantis.conf` finds it: the shell empties the file first.
            found = file->text.empty() ? SettingsFound::empty : SettingsFound::read;
            for (const SettingsWarning& warning : apply_settings_text(file->text, options))
                std::fprintf(stderr, "korvantis: %s:%d: %s\n", settings_path.c_str(), warning.line,
                             warning.message.c_str());
        }
    }
    apply_command_line_settings(command_line, options);
    return true;
}

void print_settings(const PlatformOptions& options, const std::string& settings_path, SettingsFound found)
{
    const char* path = settings_path.c_str();
    switch (found) {
    case SettingsFound::read:
        std::printf("# KORVANTIS settings, read at start from %s.\n", path);
        break;
    case SettingsFound::empty:
        std::printf("# KORVANTIS settings: %s was empty, so these are the defaults.\n", path);
        break;
    case SettingsFound::absent:
        std::printf("# KORVANTIS settings: there was no file at %s, so these are the defaults.\n", path);
        break;
    case SettingsFound::unreadable:
        std::printf("# KORVANTIS settings: %s could not be read, so these are the defaults.\n", path);
        break;
    case SettingsFound::not_looked_at:
        std::printf("# KORVANTIS settings (a --headless run does not read %s).\n", path);
        break;
    case SettingsFound::nowhere: {
        std::string why_not;
        os::settings_file_path(why_not);
        std::printf("# KORVANTIS settings: there is no settings file, as %s.\n", why_not.c_str());
        break;
    }
    }
    std::printf("# One \"key = value\" a line; \"#\" begins a comment. The command line wins over them.\n\n");
    std::fputs(format_settings(options).c_str(), stdout);
}

// What --help, --version and --print-config wrote must have arrived: a full
// disk or a closed pipe is a failure, not a silent empty file.
int end_of_standard_output()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "korvantis: cannot write the standard output: %s\n", std::strerror(error));
    return start_error;
}

// File names on the command line mean files where the player stands, also
// when the game then changes into its data folder. Paths are UTF-8 in and
// out: a plain std::string would go through Windows' ANSI code page, which
// spells no "ü" of a UTF-8 name as it is.
std::string absolute_path(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
    if (error)
        return path;
    const std::u8string text = absolute.u8string();
    return std::string(text.begin(), text.end());
}

bool enter_data_folder()
{
    std::string error;
    const std::optional<std::string> folder = os::data_folder_path(error);
    if (!folder) {
        std::fprintf(stderr, "korvantis: there is no data folder: %s\n", error.c_str());
        return false;
    }
    if (!os::make_folders(*folder, error) || !os::change_folder(*folder, error)) {
        std::fprintf(stderr, "korvantis: cannot use the data folder %s: %s\n", folder->c_str(),
                     error.c_str());
        return false;
    }
    return true;
}

// The files the run reads and the game keeps, and the outputs the command
// line names; the host adds what its script writes. No output may be one of
// the others. Files that later parts of the game keep join the list here.
void list_program_files(const PlatformOptions& options, const std::string& settings_path,
                        const LevelSetIdentity& level_set, const std::string& edit_path)
{
    ProgramFiles& files = program_files();
    files.clear();
    files.add_input("the script", options.script_path);
    files.add_input("the settings file", settings_path);
    files.add_input("the high-score file", high_score_file);
    files.add_input("the level set", level_set.path);
    files.add_input("the level set being edited", edit_path);
    if (level_set.score_file != high_score_file)
        files.add_input("the level set's high-score file", level_set.score_file);
    files.add_input("the screen dump", screen_dump_file);
    files.add_output("--record", options.record_path);
    files.add_output("--audio", options.audio_path);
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
        std::fputs(usage_text().c_str(), stdout);
        return end_of_standard_output();
    }
    if (command_line.action == CommandLine::Action::version) {
        std::fputs(version_text, stdout);
        return end_of_standard_output();
    }

    PlatformOptions options;
    std::string settings_path;
    SettingsFound settings_found = SettingsFound::nowhere;
    if (!load_settings(command_line, options, settings_path, settings_found))
        return usage_error;
    if (command_line.action == CommandLine::Action::print_config) {
        print_settings(options, settings_path, settings_found);
        return end_of_standard_output();
    }
    options.headless = command_line.headless;
    options.record_path = command_line.record_path;
    options.script_path = command_line.script_path;
    options.audio_path = command_line.audio_path;
    // Read where the player stands, before the data folder; a set with a mistake is not played.
    LevelSetIdentity level_set = builtin_level_set_identity();
    if (!command_line.levels_path.empty() && !choose_level_set(command_line.levels_path, level_set))
        return usage_error;
    options.level_set_hash = level_set.hash;
    options.level_set_name = level_set.name;
    std::string edit_path = command_line.edit_path;
    if (!edit_path.empty() && !check_level_set_to_edit(edit_path))
        return usage_error;
    if (command_line.use_data_folder || os::started_from_desktop()) {
        for (std::string* path : {&options.record_path, &options.script_path, &options.audio_path,
                                  &settings_path, &level_set.path, &edit_path})
            *path = absolute_path(*path);
        if (!enter_data_folder())
            return start_error;
    }
    list_program_files(options, settings_path, level_set, edit_path);
    if (const std::optional<std::string> clash = program_files().first_clash()) {
        std::fprintf(stderr, "korvantis: %s\n", clash->c_str());
        return usage_error;
    }

    int exit_code = 0;
    if (!platform_init(options, exit_code))
        return exit_code;
    register_state_writer();
    register_name_entry_reader();
    platform_set_quit_handler(quit_program);
    return edit_path.empty() ? run_program() : run_editor_program(edit_path);
}
