// The command line: the port's options, read with getopt_long, over the settings file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/platform.h"
#include "port/settings.h"

struct CommandLine {
    enum class Action : uint8_t { run, help, version, print_config };
    Action action = Action::run;
    bool headless = false;
    bool use_data_folder = false;
    std::optional<std::string> config_path; // --config
    std::string record_path;
    std::string script_path;
    std::string audio_path;
    std::string levels_path; // --levels: a player's level set
    std::string edit_path;   // --edit: the level set the editor opens and saves
    // Settings given as options, in their order; they win over the file.
    std::vector<std::pair<const SettingKey*, std::string>> settings;
    // Set: the command line cannot be used (exit code 2, with the usage).
    std::optional<std::string> error;
};

// Reads the arguments after the program name. Every value is checked here,
// so a bad one is a usage error before anything starts.
CommandLine parse_command_line(int argc, char* const* argv);

// The settings the command line gives, applied over `options`.
void apply_command_line_settings(const CommandLine& command_line, PlatformOptions& options);

// What --help prints, with the folders named as this system names them.
std::string usage_text();
