// Files besides the saved ones: names taken for new files, outputs checked before the run, folders made.
#include <windows.h>

#include "os/os.h"
#include "os/windows/windows_support.h"

namespace os {

using windows::Handle;
using windows::wide_path;

NewFile make_new_file(const std::string& path, std::string& reason)
{
    Handle file(CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.ok())
        return NewFile::made;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
        return NewFile::exists;
    reason = windows::reason_of(error);
    return NewFile::failed;
}

void remove_file(const std::string& path)
{
    DeleteFileW(wide_path(path).c_str());
}

bool output_can_be_written(const std::string& path, std::string& reason)
{
    const std::wstring name = wide_path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "it is a folder";
        return false;
    }
    Handle file(CreateFileW(name.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.ok())
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
        // Not there yet: made and taken away again, so a bad folder shows now.
        file.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (file.ok())
            return true;
        error = GetLastError();
    }
    reason = windows::reason_of(error);
    return false;
}

bool make_folders(const std::string& path, std::string& reason)
{
    if (path.empty()) {
        reason = "no folder given";
        return false;
    }
    const std::wstring name = wide_path(path);
    // The drive ("C:\") or the share ("\\server\share\") is there or not; it is not made.
    size_t next = 0;
    if (name.size() >= 2 && name[1] == L':')
        next = 2;
    else if (name.rfind(L"\\\\", 0) == 0)
        next = name.find(L'\\', name.find(L'\\', 2) + 1);
    while (next != std::wstring::npos) {
        next = name.find(L'\\', next + 1);
        const std::wstring part = name.substr(0, next);
        if (part.empty() || part.back() == L'\\' || part.back() == L':')
            continue;
        if (CreateDirectoryW(part.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
            const DWORD attributes = GetFileAttributesW(part.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                continue;
            reason = "cannot make " + path + ": " + windows::utf8(part) + " is not a folder";
            return false;
        }
        reason = "cannot make " + path + ": " + windows::last_reason();
        return false;
    }
    return true;
}

bool change_folder(const std::string& path, std::string& reason)
{
    if (SetCurrentDirectoryW(wide_path(path).c_str()))
        return true;
    reason = windows::last_reason();
    return false;
}

} // namespace os
