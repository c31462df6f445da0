// A file replaced so that nothing is ever lost, and regular files read without waiting on odd ones.
//
// Windows has no unnamed files, so a save takes one of two ways, the second
// only where the first cannot work in that folder:
//   1. a named temporary file "<name>.tmp-<pid>-<n>" beside the file, written,
//      flushed with FlushFileBuffers, closed and put in the old file's place
//      with MoveFileExW (replace, write through);
//   2. where no file can be made in the folder (a shared score file in a
//      folder the player may not write), the old file itself, written in place
//      as DOS did: the room is reserved first, then it is written and cut to
//      its length.
// ReplaceFileW is not used: its ERROR_UNABLE_TO_MOVE_REPLACEMENT can leave no
// file under the old name, and MoveFileExW does all that a save needs.
//
// Two games take turns under LockFileEx on "<name>.lock", a file of ours beside
// the score file, as Windows cannot lock a folder. Our handles share reading
// and deleting only. Another program's handle that keeps the file from being
// replaced or written (and a game reading the table at its start) is waited
// for within the lock's patience, then reported.
#include <aclapi.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "os/windows/windows_support.h"

namespace {

using os::windows::Handle;
using os::windows::reason_of;
using os::windows::wide_path;
using Deadline = std::chrono::steady_clock::time_point;

constexpr const wchar_t* temporary_infix = L".tmp-";
constexpr int temporary_name_attempts = 100;
constexpr auto retry_interval = std::chrono::milliseconds(1);
constexpr DWORD our_sharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
constexpr const char* given_up_reason = "given up while another program held the lock";

Deadline patience_from_now()
{
    return std::chrono::steady_clock::now() + os::lock_patience;
}

bool past(Deadline deadline)
{
    return std::chrono::steady_clock::now() >= deadline;
}

// Another program that holds the file open without sharing it (a virus scanner,
// a backup, an editor) lets go of it soon; a failure with the same cause at the
// end of the patience is reported as it is.
bool is_shut_out(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

HANDLE open_waiting(const std::wstring& path, DWORD access, DWORD sharing, DWORD disposition, DWORD flags,
                    Deadline deadline)
{
    for (;;) {
        const HANDLE handle =
            CreateFileW(path.c_str(), access, sharing, nullptr, disposition, flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE || !is_shut_out(GetLastError()) || past(deadline))
            return handle;
        std::this_thread::sleep_for(retry_interval);
    }
}

std::wstring folder_of(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return L".";
    // "C:\" and "\" keep their backslash: without it "C:" is that drive's current folder.
    if (slash == 0 || (slash == 2 && path[1] == L':'))
        return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

std::wstring base_of(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring beside(const std::wstring& folder, const std::wstring& name)
{
    if (folder == L".")
        return name;
    const wchar_t last = folder.back();
    return last == L'\\' || last == L'/' ? folder + name : folder + L"\\" + name;
}

std::wstring full_path(const std::wstring& path)
{
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    full.resize(written);
    return full;
}

std::optional<std::wstring> final_path_of(HANDLE handle)
{
    const DWORD length = GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
    if (length == 0)
        return std::nullopt;
    std::wstring path(length, L'\0');
    const DWORD written = GetFinalPathNameByHandleW(handle, path.data(), length, FILE_NAME_NORMALIZED);
    if (written == 0 || written >= length)
        return std::nullopt;
    path.resize(written);
    return path;
}

// A link is followed to the file it names, which is then replaced beside itself.
// A link that points nowhere yet makes its target, as opening through it does.
std::optional<std::wstring> resolve_target(const std::wstring& name, DWORD& error)
{
    Handle file(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.ok()) {
        error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
            return error == ERROR_PATH_NOT_FOUND ? std::nullopt
                                                 : std::optional<std::wstring>(full_path(name));
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            return full_path(name);
        file.reset(CreateFileW(name.c_str(), GENERIC_WRITE, our_sharing, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.ok()) {
            error = GetLastError();
            return std::nullopt;
        }
    }
    if (std::optional<std::wstring> final_path = final_path_of(file.get()))
        return final_path;
    return full_path(name);
}

// The lock two games take turns under. It goes with the handle, and so with a
// game that dies holding it.
class SaveLock {
  public:
    enum class Result : uint8_t { taken, not_taken, given_up };

    // On "<name>.lock" beside the file; not taken where it cannot be made there.
    Result take_beside(const std::wstring& folder, const std::wstring& base, Deadline deadline,
                       const os::SaveControl& control)
    {
        file_.reset(CreateFileW(beside(folder, base + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
        return file_.ok() ? take(deadline, control) : Result::not_taken;
    }

    // Where no lock file can be made, the score file itself is locked: it is then
    // only ever written in place, so it stays the same file. This handle shares
    // everything, and the byte locked lies far past the file's end, as Windows
    // keeps every other handle from the bytes that are locked.
    Result take_on(const std::wstring& target, Deadline deadline, const os::SaveControl& control)
    {
        file_.reset(CreateFileW(target.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file_.ok() ? take(deadline, control) : Result::not_taken;
    }

  private:
    Result take(Deadline deadline, const os::SaveControl& control)
    {
        bool said_busy = false;
        for (;;) {
            OVERLAPPED where{};
            where.Offset = 0;
            where.OffsetHigh = 0x7fff0000;
            if (LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
                return Result::taken;
            const DWORD error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
                return Result::not_taken;
            if (!said_busy && control.lock_busy) {
                control.lock_busy();
                said_busy = true;
            }
            if (control.give_up && control.give_up->load())
                return Result::given_up;
            if (past(deadline))
                return Result::not_taken;
            std::this_thread::sleep_for(retry_interval);
        }
    }

    Handle file_;
};

// What is under the file's name when the save begins.
struct ExistingFile {
    bool present = false;
    DWORD attributes = 0;
    BY_HANDLE_FILE_INFORMATION identity{};
    bool identified = false;
    Handle file; // open for reading, when it could be
};

// The old file's access list (and owner and group, where this account may
// set them) on the new one, so that a file shared through its ACL stays shared.
void take_over_security(const std::wstring& target, HANDLE new_file)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSID group = nullptr;
    const SECURITY_INFORMATION wanted =
        DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION;
    std::wstring name = target;
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, wanted, &owner, &group, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // Inherited entries come again from the same folder; a protected list stays protected.
    const SECURITY_INFORMATION protection = (control & SE_DACL_PROTECTED) != 0
                                                ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION;
    SetSecurityInfo(new_file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | protection, nullptr, nullptr, dacl,
                    nullptr);
    SetSecurityInfo(new_file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner,
                    group, nullptr, nullptr);
    LocalFree(descriptor);
}

bool write_all(HANDLE file, const std::vector<uint8_t>& bytes, DWORD& error)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
            return false;
        }
        done += written;
    }
    return true;
}

long read_up_to(HANDLE file, uint8_t* buffer, size_t capacity)
{
    size_t total = 0;
    while (total < capacity) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(capacity - total, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, buffer + total, chunk, &got, nullptr))
            return -1;
        if (got == 0)
            break;
        total += got;
    }
    return static_cast<long>(total);
}

// Whether a MoveFileExW refused with "access denied" was refused because a
// handle is open on the old file: Windows replaces no open file, even one whose
// deletion is shared, as a game reading the table at its start has it. That is
// waited for; a refusal by the access list is reported at once.
bool target_is_open(const std::wstring& target)
{
    const HANDLE probe =
        CreateFileW(target.c_str(), DELETE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return false;
    }
    return is_shut_out(GetLastError());
}

bool move_into_place(const std::wstring& temporary, const std::wstring& target, Deadline deadline,
                     DWORD& error)
{
    // A denial with no handle open is tried once more, as the handle may have
    // closed between the move and the look.
    int denials_without_handle = 0;
    for (;;) {
        if (MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        error = GetLastError();
        bool held = is_shut_out(error);
        if (!held && error == ERROR_ACCESS_DENIED)
            held = target_is_open(target) || ++denials_without_handle < 2;
        if (!held || past(deadline))
            return false;
        std::this_thread::sleep_for(retry_interval);
    }
}

enum class Step : uint8_t { done, failed, next };

std::wstring temporary_name(const std::wstring& base, int attempt)
{
    return base + temporary_infix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
}

// 1. A named temporary file. While it is written it is open without sharing its
// deletion, which is how the clean-up tells a live save's file from a dead one's.
Step save_through_temporary_file(const std::wstring& folder, const std::wstring& target,
                                 const ExistingFile& existing, const std::vector<uint8_t>& bytes,
                                 Deadline deadline, DWORD& error)
{
    const std::wstring base = base_of(target);
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        const std::wstring temporary = beside(folder, temporary_name(base, attempt));
        Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.ok() && GetLastError() == ERROR_ACCESS_DENIED)
            // Maybe no owner may be set here; the access list alone is kept then.
            file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                                   FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.ok()) {
            error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? Step::next : Step::failed;
        }
        if (existing.present)
            take_over_security(target, file.get());
        const bool written = write_all(file.get(), bytes, error) && (FlushFileBuffers(file.get()) != 0);
        if (written && file.close_checked() && move_into_place(temporary, target, deadline, error))
            return Step::done;
        if (written && error == 0)
            error = GetLastError();
        file.reset();
        DeleteFileW(temporary.c_str());
        return Step::failed;
    }
    error = ERROR_FILE_EXISTS;
    return Step::failed;
}

// 2. In place, as DOS did it. Nothing of the old contents is overwritten before
// the room for the new ones is certain, so a full disk leaves the old table.
Step save_in_place(const std::wstring& target, const ExistingFile& existing,
                   const std::vector<uint8_t>& bytes, Deadline deadline, DWORD& error)
{
    Handle file(
        open_waiting(target, GENERIC_WRITE, our_sharing, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, deadline));
    BY_HANDLE_FILE_INFORMATION identity{};
    if (!file.ok() || !GetFileInformationByHandle(file.get(), &identity)) {
        error = GetLastError();
        return Step::failed;
    }
    // Still the file that was read and judged writable.
    if (existing.identified && (identity.dwVolumeSerialNumber != existing.identity.dwVolumeSerialNumber ||
                                identity.nFileIndexHigh != existing.identity.nFileIndexHigh ||
                                identity.nFileIndexLow != existing.identity.nFileIndexLow)) {
        error = ERROR_FILE_CHECKED_OUT;
        return Step::failed;
    }
    FILE_ALLOCATION_INFO room{};
    room.AllocationSize.QuadPart = static_cast<LONGLONG>(bytes.size());
    const uint64_t old_size = (static_cast<uint64_t>(identity.nFileSizeHigh) << 32) | identity.nFileSizeLow;
    if (bytes.size() > old_size &&
        !SetFileInformationByHandle(file.get(), FileAllocationInfo, &room, sizeof room)) {
        error = GetLastError();
        return Step::failed;
    }
    LARGE_INTEGER start{};
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(bytes.size());
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) || !write_all(file.get(), bytes, error) ||
        !SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()) ||
        !FlushFileBuffers(file.get()) || !file.close_checked()) {
        if (error == 0)
            error = GetLastError();
        return Step::failed;
    }
    return Step::done;
}

// A save killed while its temporary file stood leaves that file behind. Once no
// one holds it open, which no process id can tell as ids are used again, the
// next save deletes it: a live save's file refuses deletion.
void remove_stale_temporaries(const std::wstring& folder, const std::wstring& base)
{
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = beside(folder, base + temporary_infix + L"*");
    const HANDLE search =
        FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            DeleteFileW(beside(folder, found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool is_regular(HANDLE file, DWORD attributes)
{
    return GetFileType(file) == FILE_TYPE_DISK && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

namespace os {

FileRead read_regular_file(const std::string& path, size_t most_bytes)
{
    FileRead result;
    const std::wstring name = wide_path(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        result.status = FileRead::Status::folder;
        return result;
    }
    Handle file(open_waiting(name, GENERIC_READ, our_sharing, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             patience_from_now()));
    if (!file.ok()) {
        const DWORD error = GetLastError();
        result.status = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                            ? FileRead::Status::missing
                            : FileRead::Status::failed;
        result.reason = windows::reason_of(error);
        return result;
    }
    // A pipe, the console or a device under the name is never read.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        result.status = FileRead::Status::not_regular;
        return result;
    }
    std::vector<uint8_t> buffer(most_bytes < 65536 ? most_bytes + 1 : 65536);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            result.status = FileRead::Status::failed;
            result.reason = windows::last_reason();
            return result;
        }
        if (got == 0)
            break;
        const size_t room = most_bytes - result.bytes.size();
        result.bytes.append(reinterpret_cast<const char*>(buffer.data()), std::min<size_t>(got, room));
        if (got > room) {
            result.larger = true;
            break;
        }
    }
    result.status = FileRead::Status::read;
    return result;
}

bool save_file(const std::string& path, size_t read_capacity, const Rewrite& rewrite, std::string& reason,
               const SaveControl& control)
{
    DWORD error = 0;
    const std::optional<std::wstring> resolved = resolve_target(wide_path(path), error);
    if (!resolved) {
        reason = reason_of(error);
        return false;
    }
    const std::wstring& target = *resolved;
    const std::wstring folder = folder_of(target);
    Deadline deadline = patience_from_now();

    // Locked before the file is opened and read: another game may have saved
    // since start-up, and its table is the one to add to.
    SaveLock lock;
    const SaveLock::Result lock_beside = lock.take_beside(folder, base_of(target), deadline, control);
    if (lock_beside == SaveLock::Result::given_up) {
        reason = given_up_reason;
        return false;
    }
    // Other programs' handles get a patience of their own.
    deadline = patience_from_now();
    ExistingFile existing;
    existing.file.reset(
        open_waiting(target, GENERIC_READ, our_sharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, deadline));
    if (existing.file.ok()) {
        existing.present = true;
        existing.identified = GetFileInformationByHandle(existing.file.get(), &existing.identity) != 0;
        existing.attributes = existing.identified ? existing.identity.dwFileAttributes : 0;
        if (!is_regular(existing.file.get(), existing.attributes)) {
            reason = "not a regular file";
            return false;
        }
    } else if (const DWORD open_error = GetLastError();
               open_error != ERROR_FILE_NOT_FOUND && open_error != ERROR_PATH_NOT_FOUND) {
        // There, but not to be read: its attributes still tell whether it may be written.
        existing.attributes = GetFileAttributesW(target.c_str());
        existing.present = existing.attributes != INVALID_FILE_ATTRIBUTES;
        if (!existing.present || is_shut_out(open_error)) {
            reason = reason_of(open_error);
            return false;
        }
        if ((existing.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            reason = "not a regular file";
            return false;
        }
    }
    if (existing.present && (existing.attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        reason = "the file is read-only";
        return false;
    }
    if (lock_beside == SaveLock::Result::not_taken && existing.present &&
        lock.take_on(target, deadline, control) == SaveLock::Result::given_up) {
        reason = given_up_reason;
        return false;
    }

    std::vector<uint8_t> current(read_capacity);
    const long count =
        existing.file.ok() ? read_up_to(existing.file.get(), current.data(), current.size()) : -1;
    const std::vector<uint8_t> bytes = rewrite(current.data(), count);
    // Ours shares deletion, but a rename over an open file is refused by some
    // file systems all the same.
    existing.file.reset();

    Step step = save_through_temporary_file(folder, target, existing, bytes, deadline, error);
    if (step == Step::next && existing.present)
        step = save_in_place(target, existing, bytes, deadline, error);
    if (step != Step::done) {
        reason = reason_of(error);
        return false;
    }
    // Only a save that holds the lock may judge the others' files: between the
    // close and the rename, a live save's file is closed too.
    if (lock_beside == SaveLock::Result::taken)
        remove_stale_temporaries(folder, base_of(target));
    return true;
}

} // namespace os
