// The game's known folders on a Linux desktop, after the XDG rules.
#include "os/os.h"
#include "os/posix/xdg_folders.h"

namespace {

// user-dirs.dirs is a few lines; anything larger is not one, and is not read
// (a link to /dev/zero would otherwise fill the memory).
constexpr size_t largest_user_dirs_file = 64 * 1024;

std::string user_dirs_text(const EnvironmentLookup& environment)
{
    const std::optional<std::string> path = user_dirs_file_path(environment);
    if (!path)
        return {};
    os::FileRead file = os::read_regular_file(*path, largest_user_dirs_file);
    if (file.status != os::FileRead::Status::read || file.larger)
        return {};
    return std::move(file.bytes);
}

std::optional<std::string> answer(std::optional<std::string> path, std::string& why_not,
                                  const EnvironmentLookup& environment, const char* variable)
{
    if (!path)
        why_not = why_no_folder(environment, variable);
    return path;
}

} // namespace

namespace os {

std::optional<std::string> settings_file_path(std::string& why_not)
{
    const EnvironmentLookup environment = process_environment();
    return answer(::settings_file_path(environment), why_not, environment, "XDG_CONFIG_HOME");
}

const char* settings_file_as_named()
{
    return "$XDG_CONFIG_HOME/korvantis/korvantis.conf";
}

const char* data_folder_as_named()
{
    return "$XDG_DATA_HOME/korvantis";
}

std::optional<std::string> data_folder_path(std::string& why_not)
{
    const EnvironmentLookup environment = process_environment();
    return answer(::data_folder_path(environment), why_not, environment, "XDG_DATA_HOME");
}

std::optional<std::string> screenshot_folder_path(std::string& why_not)
{
    const EnvironmentLookup environment = process_environment();
    return answer(::screenshot_folder_path(environment, user_dirs_text(environment)), why_not, environment,
                  "XDG_PICTURES_DIR");
}

} // namespace os
