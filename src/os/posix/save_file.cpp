// A file replaced so that nothing is ever lost, and regular files read without waiting on odd ones.
//
// A save replaces the file in one of three ways, each tried only because the
// one before cannot work in that folder:
//   1. an unnamed file (O_TMPFILE), written and flushed, then named through its
//      descriptor (/proc/self/fd, or linkat with AT_EMPTY_PATH where there is
//      no /proc) and renamed over the old file;
//   2. a named temporary file in the same folder, written, flushed and renamed
//      over the old file, where the folder has no unnamed files or they cannot
//      be named;
//   3. the old file written in place and cut to length, where no temporary
//      file can be made in the folder at all (a shared file in a folder the
//      player may not write). This is how DOS created the file, and the only
//      way that is not atomic.
// A write that fails or comes up short is never renamed over the old file, so
// a full disk leaves the old table as it was.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"

namespace {

// Every temporary file is "<name>.tmp-<pid>-<n>": the stale-file cleanup
// knows them by this one pattern, whichever way the save went.
constexpr const char* temporary_infix = ".tmp-";
constexpr int temporary_name_attempts = 100;
// Symbolic links followed to the real file before giving up, as the kernel does.
constexpr int max_link_hops = 40;
// Another game holds the lock only for the moment of its write, and a game that
// dies lets go of it, so a long wait means a writer that saves again and again
// on a slow disk: waiting it out loses nothing. Only a game stopped while holding
// the lock makes this one give up and save unlocked. The retries are short, as a
// writer saving again at once takes the lock back within microseconds.
using os::lock_patience;
constexpr auto lock_retry_interval = std::chrono::microseconds(500);
constexpr const char* given_up_reason = "given up while another program held the lock";

// Closes a descriptor once, when it goes out of scope.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }
    // Closes now and says whether the close succeeded (it can report a failed write).
    bool close_checked()
    {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

  private:
    int fd_;
};

bool write_all(int fd, const uint8_t* bytes, size_t count, off_t offset = -1)
{
    while (count > 0) {
        const ssize_t written = offset < 0 ? write(fd, bytes, count) : pwrite(fd, bytes, count, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
        if (offset >= 0)
            offset += written;
    }
    return true;
}

long read_up_to(int fd, uint8_t* buffer, size_t capacity)
{
    size_t total = 0;
    while (total < capacity) {
        const ssize_t got = read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    return static_cast<long>(total);
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A link to a shared score file is followed to that file, which is then
// replaced beside itself; a link that points nowhere yet makes its target.
std::optional<std::string> resolve_links(const std::string& name, int& error)
{
    std::string path = name;
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT)
                return path;
            error = errno;
            return std::nullopt;
        }
        if (!S_ISLNK(info.st_mode))
            return path;
        std::array<char, 4096> target{};
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) {
            error = length < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        const std::string link(target.data(), static_cast<size_t>(length));
        path =
            link.front() == '/' || path.find('/') == std::string::npos ? link : folder_of(path) + "/" + link;
    }
    error = ELOOP;
    return std::nullopt;
}

bool in_own_groups(gid_t group)
{
    if (group == getegid())
        return true;
    std::array<gid_t, 256> groups{};
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    }
    return false;
}

// Read-only is judged by the mode bits, for root too (whom access() lets write
// anything): a file that no one may write is left as it is, as DOS refused to
// create over a read-only file, and anyone but root writes only what the bits
// of their class allow.
bool mode_allows_writing(const struct stat& info)
{
    if ((info.st_mode & 0222) == 0)
        return false;
    if (geteuid() == 0)
        return true;
    if (info.st_uid == geteuid())
        return (info.st_mode & S_IWUSR) != 0;
    if (in_own_groups(info.st_gid))
        return (info.st_mode & S_IWGRP) != 0;
    return (info.st_mode & S_IWOTH) != 0;
}

// Errors that say a kind of file cannot be made in this folder at all, so
// that the next way down is tried; any other error ends the save.
bool is_unsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool is_refused(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

enum class Lock : uint8_t { taken, not_taken, given_up };

// The folder of the file being saved, with the lock that keeps two games from
// saving into it at the same moment.
class Folder {
  public:
    explicit Folder(const std::string& path)
    {
        fd_.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        readable_ = fd_.ok();
        // A folder that may be entered but not listed still holds files.
        if (!fd_.ok() && errno == EACCES)
            fd_.reset(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }

    bool ok() const { return fd_.ok(); }
    int fd() const { return fd_.get(); }

    // An advisory lock on the folder, which stays the same while the file in
    // it is replaced. Without it the save goes on unlocked: atomic all the same.
    Lock lock(const os::SaveControl& control) const
    {
        return readable_ ? take_lock(fd_.get(), control) : Lock::not_taken;
    }

    // Where the folder cannot be locked, the file itself is: it is then only
    // ever written in place, so it stays the same file.
    static Lock lock_file(int file_fd, const os::SaveControl& control)
    {
        return file_fd >= 0 ? take_lock(file_fd, control) : Lock::not_taken;
    }

    // After the rename: the new name is on disk too.
    void sync() const
    {
        if (readable_)
            fsync(fd_.get());
    }

  private:
    static Lock take_lock(int fd, const os::SaveControl& control)
    {
        const auto give_up = std::chrono::steady_clock::now() + lock_patience;
        bool said_busy = false;
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0)
                return Lock::taken;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return Lock::not_taken;
            if (!said_busy && control.lock_busy) {
                control.lock_busy();
                said_busy = true;
            }
            if (control.give_up && control.give_up->load())
                return Lock::given_up;
            if (std::chrono::steady_clock::now() >= give_up)
                return Lock::not_taken;
            std::this_thread::sleep_for(lock_retry_interval);
        }
    }

    Descriptor fd_;
    bool readable_ = false;
};

// What is under the file's name when the save begins.
struct ExistingFile {
    bool present = false;
    struct stat info {};
    Descriptor fd; // open for reading, when it could be
};

// Owner, group and mode as the old file had them, where this process may set
// them; a new file gets what a plain create would give it.
void take_over_attributes(int fd, const ExistingFile& existing)
{
    if (!existing.present)
        return;
    const struct stat& old = existing.info;
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        const int ignored = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        static_cast<void>(ignored);
    }
    fchmod(fd, old.st_mode & 0777);
}

bool write_and_flush(int fd, const std::vector<uint8_t>& bytes, int& error)
{
    if (!write_all(fd, bytes.data(), bytes.size()) || fsync(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

std::string temporary_name(const std::string& base, int attempt)
{
    return base + temporary_infix + std::to_string(getpid()) + "-" + std::to_string(attempt);
}

enum class Step : uint8_t { done, failed, next };

// 1. The unnamed file: nothing to clear away if the program dies while writing.
Step save_through_unnamed_file(const Folder& folder, const std::string& base, const ExistingFile& existing,
                               const std::vector<uint8_t>& bytes, int& error)
{
    Descriptor file(
        openat(folder.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, existing.present ? 0600 : 0666));
    if (!file.ok()) {
        error = errno;
        return is_unsupported(error) || is_refused(error) ? Step::next : Step::failed;
    }
    take_over_attributes(file.get(), existing);
    if (!write_and_flush(file.get(), bytes, error))
        return Step::failed;
    const std::string descriptor_path = "/proc/self/fd/" + std::to_string(file.get());
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        const std::string temporary = temporary_name(base, attempt);
        int linked =
            linkat(AT_FDCWD, descriptor_path.c_str(), folder.fd(), temporary.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc the descriptor itself can be linked, by those allowed to.
        if (linked != 0 && errno == ENOENT)
            linked = linkat(file.get(), "", folder.fd(), temporary.c_str(), AT_EMPTY_PATH);
        if (linked != 0 && errno == EEXIST)
            continue;
        if (linked != 0)
            return Step::next;
        if (!file.close_checked() ||
            renameat(folder.fd(), temporary.c_str(), folder.fd(), base.c_str()) != 0) {
            error = errno;
            unlinkat(folder.fd(), temporary.c_str(), 0);
            return Step::failed;
        }
        return Step::done;
    }
    return Step::next;
}

// 2. A named temporary file; a kill while it is written leaves it behind
// until the next save clears it away.
Step save_through_named_file(const Folder& folder, const std::string& base, const ExistingFile& existing,
                             const std::vector<uint8_t>& bytes, int& error)
{
    for (int attempt = 0; attempt < temporary_name_attempts; ++attempt) {
        const std::string temporary = temporary_name(base, attempt);
        Descriptor file(openat(folder.fd(), temporary.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                               existing.present ? 0600 : 0666));
        if (!file.ok() && errno == EEXIST)
            continue;
        if (!file.ok()) {
            error = errno;
            return is_refused(error) ? Step::next : Step::failed;
        }
        take_over_attributes(file.get(), existing);
        const bool written = write_and_flush(file.get(), bytes, error);
        if (!written || !file.close_checked() ||
            renameat(folder.fd(), temporary.c_str(), folder.fd(), base.c_str()) != 0) {
            if (written)
                error = errno;
            unlinkat(folder.fd(), temporary.c_str(), 0);
            return Step::failed;
        }
        return Step::done;
    }
    error = EEXIST;
    return Step::failed;
}

// 3. In place, as DOS did it. Nothing of the old contents is overwritten
// before the room for the new ones is certain: the disk space is reserved
// first, and a file-size limit checked, so that a full disk or a limit
// leaves the old table as it was. Where the space cannot be reserved, a
// write that stops part-way is undone from a copy of the old contents.
Step save_in_place(const Folder& folder, const std::string& base, const ExistingFile& existing,
                   const std::vector<uint8_t>& bytes, int& error)
{
    Descriptor file(openat(folder.fd(), base.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!file.ok() || fstat(file.get(), &info) != 0) {
        error = errno;
        return Step::failed;
    }
    // Still the file that was read and judged writable.
    if (info.st_dev != existing.info.st_dev || info.st_ino != existing.info.st_ino) {
        error = EAGAIN;
        return Step::failed;
    }
    rlimit size_limit{};
    if (getrlimit(RLIMIT_FSIZE, &size_limit) == 0 && size_limit.rlim_cur != RLIM_INFINITY &&
        bytes.size() > size_limit.rlim_cur) {
        error = EFBIG;
        return Step::failed;
    }
    // What the new contents will cover of the old, kept to put back should the
    // write stop part-way: a file system without fallocate on a full disk
    // takes the part of the write that fits in the file, then refuses the rest.
    const auto old_size = static_cast<size_t>(std::max<off_t>(info.st_size, 0));
    std::vector<uint8_t> old_bytes(std::min(old_size, bytes.size()));
    const bool old_kept =
        existing.fd.ok() && static_cast<size_t>(pread(existing.fd.get(), old_bytes.data(), old_bytes.size(),
                                                      0)) == old_bytes.size();
    const auto put_back = [&] {
        if (!old_kept)
            return;
        // Over blocks the file already had: this needs no room on the disk.
        const int write_error = errno;
        write_all(file.get(), old_bytes.data(), old_bytes.size(), 0);
        if (ftruncate(file.get(), static_cast<off_t>(old_size)) == 0)
            fsync(file.get());
        errno = write_error;
    };
    if (!bytes.empty() && fallocate(file.get(), 0, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        error = errno;
        put_back();
        return Step::failed;
    }
    if (!write_all(file.get(), bytes.data(), bytes.size(), 0) ||
        ftruncate(file.get(), static_cast<off_t>(bytes.size())) != 0 || fsync(file.get()) != 0) {
        error = errno;
        put_back();
        return Step::failed;
    }
    if (!file.close_checked()) {
        error = errno;
        return Step::failed;
    }
    return Step::done;
}

// A save killed while its named temporary file stood leaves that file behind;
// once its process is gone, the next save clears it away.
void remove_stale_temporaries(const Folder& folder, const std::string& base)
{
    const int listing = openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        close(listing);
        return;
    }
    const std::string prefix = base + temporary_infix;
    while (const dirent* entry = readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name.rfind(prefix, 0) != 0)
            continue;
        char* end = nullptr;
        const long owner = std::strtol(entry_name.c_str() + prefix.size(), &end, 10);
        if (owner <= 0 || *end != '-' || owner == getpid())
            continue;
        if (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)
            continue;
        unlinkat(dirfd(dir), entry_name.c_str(), 0);
    }
    closedir(dir);
}

} // namespace

namespace os {

bool save_file(const std::string& name, size_t read_capacity, const Rewrite& rewrite, std::string& reason,
               const SaveControl& control)
{
    int error = 0;
    const auto fail = [&reason](int code) {
        reason = std::strerror(code);
        return false;
    };
    const std::optional<std::string> target = resolve_links(name, error);
    if (!target)
        return fail(error);
    const std::string base = base_of(*target);
    Folder folder(folder_of(*target));
    if (!folder.ok())
        return fail(errno);

    // Locked before the file is opened and read: another game may have saved
    // since start-up, and its table is the one to add to.
    const Lock folder_lock = folder.lock(control);
    if (folder_lock == Lock::given_up) {
        reason = given_up_reason;
        return false;
    }
    ExistingFile existing;
    existing.fd.reset(openat(folder.fd(), base.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
    if (existing.fd.ok()) {
        existing.present = fstat(existing.fd.get(), &existing.info) == 0;
    } else if (errno != ENOENT) {
        // There, but not to be read: its mode still tells whether it may be written.
        existing.present = fstatat(folder.fd(), base.c_str(), &existing.info, AT_SYMLINK_NOFOLLOW) == 0;
        if (!existing.present)
            return fail(errno);
    }
    if (existing.present && !S_ISREG(existing.info.st_mode)) {
        // A folder, a FIFO or a device under the name is never written.
        reason = "not a regular file";
        return false;
    }
    if (existing.present && !mode_allows_writing(existing.info)) {
        reason = "the file is read-only";
        return false;
    }
    if (folder_lock == Lock::not_taken && Folder::lock_file(existing.fd.get(), control) == Lock::given_up) {
        reason = given_up_reason;
        return false;
    }
    std::vector<uint8_t> current(read_capacity);
    const long count = existing.fd.ok() ? read_up_to(existing.fd.get(), current.data(), current.size()) : -1;
    const std::vector<uint8_t> bytes = rewrite(current.data(), count);

    Step step = save_through_unnamed_file(folder, base, existing, bytes, error);
    if (step == Step::next)
        step = save_through_named_file(folder, base, existing, bytes, error);
    if (step == Step::next && existing.present)
        step = save_in_place(folder, base, existing, bytes, error);
    if (step != Step::done)
        return fail(error);
    folder.sync();
    remove_stale_temporaries(folder, base);
    return true;
}

FileRead read_regular_file(const std::string& path, size_t most_bytes)
{
    FileRead result;
    // Without O_NONBLOCK a FIFO under the name would stop the caller for good.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.ok() || fstat(file.get(), &info) != 0) {
        result.status = errno == ENOENT ? FileRead::Status::missing : FileRead::Status::failed;
        result.reason = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = S_ISDIR(info.st_mode) ? FileRead::Status::folder : FileRead::Status::not_regular;
        result.reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return result;
    }
    // One byte more than asked for tells a larger file; a file that grows
    // while it is read is still read only up to the limit.
    const size_t wanted = most_bytes == SIZE_MAX ? most_bytes : most_bytes + 1;
    size_t capacity = std::min<size_t>(wanted, static_cast<size_t>(std::max<off_t>(info.st_size, 0)) + 1);
    std::string& bytes = result.bytes;
    for (;;) {
        const size_t had = bytes.size();
        bytes.resize(capacity);
        const long got =
            read_up_to(file.get(), reinterpret_cast<uint8_t*>(bytes.data()) + had, capacity - had);
        if (got < 0) {
            result.status = FileRead::Status::failed;
            result.reason = std::strerror(errno);
            result.bytes.clear();
            return result;
        }
        bytes.resize(had + static_cast<size_t>(got));
        if (bytes.size() < capacity || capacity >= wanted)
            break;
        capacity = std::min(wanted, capacity * 2);
    }
    if (bytes.size() > most_bytes) {
        bytes.resize(most_bytes);
        result.larger = true;
    }
    result.status = FileRead::Status::read;
    return result;
}

} // namespace os
