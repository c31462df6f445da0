// Files besides the saved ones: names taken for new files, outputs checked before the run, folders made.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "os/os.h"
#include "os/windows/windows_support.h"

namespace os {

using windows::Handle;
using windows::wide_path;

// Returns exists without touching reason, so a caller can tell a taken name, worth another try,
// from a real failure. CREATE_NEW looks for the name and makes the file in one step, so two
// programs racing for one name cannot both get made.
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

// The result is dropped: a file that is missing or cannot be deleted passes silently.
void remove_file(const std::string& path)
{
    DeleteFileW(wide_path(path).c_str());
}

bool output_can_be_written(const std::string& path, std::string& reason)
{
    const std::wstring name = wide_path(path);
    // Asked first because CreateFileW refuses a folder opened this way with a plain access error,
    // which would tell the user less.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        reason = "it is a folder";
        return false;
    }
    // OPEN_EXISTING neither makes nor empties the file, so its contents survive the check.
    Handle file(CreateFileW(name.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.ok())
        return true;
    DWORD error = GetLastError();
    // Only a missing file leads to the trial. A missing folder gives ERROR_PATH_NOT_FOUND and is
    // reported as it stands.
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

namespace {

// A pipe's name, as a FIFO's path is on Linux: "\\.\pipe\NAME".
bool names_a_pipe(const std::wstring& name)
{
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    return name.rfind(L"\\\\.\\pipe\\", 0) == 0;
}

} // namespace

// Replaces the file's contents with the given bytes, or sends them into a pipe that must exist
// already. On a failed write or close, a file on disk is deleted, so no half-written output stays
// behind.
bool write_output_file(const std::string& path, const void* bytes, size_t count, std::string& reason)
{
    const std::wstring name = wide_path(path);
    Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            names_a_pipe(name) ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file.ok()) {
        reason = windows::last_reason();
        return false;
    }
    const bool regular = GetFileType(file.get()) == FILE_TYPE_DISK;
    const auto* at = static_cast<const char*>(bytes);
    DWORD error = 0;
    while (count > 0) {
        DWORD written = 0;
        // WriteFile counts in 32 bits, so a large buffer goes out in pieces of at most 1 GiB: 2.5
        // GiB takes pieces of 1, 1 and 0.5 if each is written whole.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        // A write that takes no bytes counts as failed, or the loop would never end. It may leave
        // no error code, so ERROR_WRITE_FAULT stands in and keeps error from being zero, which
        // means success below.
        if (!WriteFile(file.get(), at, chunk, &written, nullptr) || written == 0) {
            error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
            break;
        }
        at += written;
        count -= written;
    }
    // A full disk may show only when the file is closed.
    if (!file.close_checked() && error == 0)
        error = GetLastError();
    if (error == 0)
        return true;
    reason = windows::reason_of(error);
    if (regular)
        DeleteFileW(name.c_str());
    return false;
}

// The caller owns the returned stream and closes it. On failure the result is null and reason is
// set. The patience is spent only on a busy pipe.
std::FILE* open_output(const std::string& path, std::chrono::milliseconds patience, bool& stream,
                       std::string& reason)
{
    const std::wstring name = wide_path(path);
    const bool pipe = names_a_pipe(name);
    const DWORD disposition = pipe ? OPEN_EXISTING : CREATE_ALWAYS;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A pipe whose every instance is taken is waited for, as a FIFO for its reader.
    if (file == INVALID_HANDLE_VALUE && pipe && GetLastError() == ERROR_PIPE_BUSY &&
        WaitNamedPipeW(name.c_str(), static_cast<DWORD>(patience.count())))
        file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The code comes from whichever call failed last: the first open, the wait for the pipe,
        // or the second open.
        const DWORD error = GetLastError();
        reason = pipe && error == ERROR_FILE_NOT_FOUND ? "nothing reads the pipe" : windows::reason_of(error);
        return nullptr;
    }
    // True for a pipe or a device, where the caller cannot seek back.
    stream = GetFileType(file) != FILE_TYPE_DISK;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    std::FILE* opened = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (!opened) {
        reason = "no C stream for the file";
        // Ownership moves from handle to descriptor to stream, and closing a descriptor closes its
        // handle too. So just the outermost owner is closed here; closing both would close the
        // handle twice.
        if (descriptor >= 0)
            _close(descriptor);
        else
            CloseHandle(file);
    }
    return opened;
}

// Existing files are told apart by volume and file index, so two hard links to one file give the
// same identity. Devices, and paths that cannot be opened, are known by name instead.
FileIdentity identify_file(const std::string& path)
{
    FileIdentity identity;
    const std::wstring name = wide_path(path);
    // Asking for attributes alone, with all sharing allowed, works even while another program
    // holds the file open. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened.
    Handle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.ok() && GetFileType(file.get()) == FILE_TYPE_CHAR) {
        // NUL, CON: one device by its name.
        identity.exists = true;
        identity.is_device = true;
        identity.path = windows::utf8(name);
        return identity;
    }
    if (file.ok() && GetFileInformationByHandle(file.get(), &info)) {
        identity.exists = true;
        identity.device = info.dwVolumeSerialNumber;
        // The two 32-bit halves form one 64-bit number: high 1 and low 5 give 0x100000005.
        identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        return identity;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    // Resolves links in the part of the path that exists and keeps the rest as written. If that
    // fails, the plain absolute path is used.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    // Windows' names are the same in any case.
    std::wstring normal = (error ? absolute : resolved).lexically_normal().wstring();
    CharLowerBuffW(normal.data(), static_cast<DWORD>(normal.size()));
    identity.path = windows::utf8(normal);
    return identity;
}

// Makes each missing folder from the left: "C:\a\b" starts at index 2, then tries "C:\a" and
// "C:\a\b". Folders made before a failure stay.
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
        // A doubled or trailing backslash adds no new name. When next is already npos, this
        // continue ends the loop.
        if (part.empty() || part.back() == L'\\' || part.back() == L':')
            continue;
        if (CreateDirectoryW(part.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
            // ERROR_ALREADY_EXISTS also comes when a plain file has the name, so the attributes
            // must confirm a folder.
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

// The current folder belongs to the whole process, so relative paths in every thread resolve from
// the new one afterwards.
bool change_folder(const std::string& path, std::string& reason)
{
    if (SetCurrentDirectoryW(wide_path(path).c_str()))
        return true;
    reason = windows::last_reason();
    return false;
}

} // namespace os
