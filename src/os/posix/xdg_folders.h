// Where the game's own files live on a desktop: settings, the data folder and screenshots.
//
// The folders follow the XDG base directory rules: a variable counts only
// when it holds an absolute path, otherwise the default under $HOME is used.
// This is the one place that works them out (os::settings_file_path and its
// kin answer from here); the launcher only asks for the data folder with
// --use-data-folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Looks up an environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup process_environment();

// $XDG_CONFIG_HOME/korvantis/korvantis.conf, or ~/.config/korvantis/korvantis.conf.
std::optional<std::string> settings_file_path(const EnvironmentLookup& environment);
// $XDG_DATA_HOME/korvantis, or ~/.local/share/korvantis: where the menu's game keeps its scores.
std::optional<std::string> data_folder_path(const EnvironmentLookup& environment);
// The pictures folder of the desktop (XDG_PICTURES_DIR, from the environment
// or from the user-dirs.dirs file, whose text is passed in), or ~/Pictures;
// then korvantis/ under it.
std::optional<std::string> screenshot_folder_path(const EnvironmentLookup& environment,
                                                  std::string_view user_dirs_text);
// Where the user-dirs.dirs file is: $XDG_CONFIG_HOME/user-dirs.dirs or ~/.config/user-dirs.dirs.
std::optional<std::string> user_dirs_file_path(const EnvironmentLookup& environment);

// Why `variable` and then HOME give no folder, for a message: each is unset,
// empty, or not an absolute path (and then which value it has).
std::string why_no_folder(const EnvironmentLookup& environment, const char* variable);
