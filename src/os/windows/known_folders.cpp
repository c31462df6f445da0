// The game's known folders on Windows: the roaming application data and the pictures folder.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "os/os.h"
#include "os/windows/windows_support.h"

namespace {

// Folder names on Windows are written as the game's name is.
constexpr const char* game_folder = "/KORVANTIS";

// KF_FLAG_CREATE has Windows make the known folder if it is missing. why_not is written only on
// failure, when the result is empty.
std::optional<std::string> known_folder(REFKNOWNFOLDERID id, const char* what, std::string& why_not)
{
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
    std::optional<std::string> folder;
    if (SUCCEEDED(result) && path)
        folder = os::windows::interface_path(path);
    else
        why_not = std::string("Windows names no ") + what + " folder (" +
                  os::windows::reason_of(static_cast<DWORD>(result)) + ")";
    // Freed on both paths, as the shell allocates the string for the caller; a null pointer is
    // allowed here.
    CoTaskMemFree(path);
    return folder;
}

} // namespace

namespace os {

// The settings lie inside the data folder, so a failure there comes back unchanged with its
// why_not.
std::optional<std::string> settings_file_path(std::string& why_not)
{
    std::optional<std::string> folder = data_folder_path(why_not);
    if (folder)
        *folder += "/korvantis.conf";
    return folder;
}

// Text for people, with %APPDATA% left unexpanded. It must be kept in step with game_folder and
// the file name added in settings_file_path.
const char* settings_file_as_named()
{
    return "%APPDATA%\\KORVANTIS\\korvantis.conf";
}

const char* data_folder_as_named()
{
    return "%APPDATA%\\KORVANTIS";
}

// Only the path is put together: the game's own folder under it may not exist yet.
std::optional<std::string> data_folder_path(std::string& why_not)
{
    std::optional<std::string> folder = known_folder(FOLDERID_RoamingAppData, "application data", why_not);
    if (folder)
        *folder += game_folder;
    return folder;
}

std::optional<std::string> screenshot_folder_path(std::string& why_not)
{
    std::optional<std::string> folder = known_folder(FOLDERID_Pictures, "pictures", why_not);
    if (folder)
        *folder += game_folder;
    return folder;
}

} // namespace os
