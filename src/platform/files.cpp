// DOS file services: whole files in the current directory, replaced atomically.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

void report_save_failure(const char* name, int error)
{
    std::fprintf(stderr, "korvantis: cannot save %s: %s\n", name, std::strerror(error));
}

bool write_all(int fd, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

// The folder that holds `name`, for the temporary file and the final fsync.
std::string folder_of(const std::string& name)
{
    const size_t slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return name.substr(0, slash);
}

mode_t new_file_mode()
{
    // As a plain create would make it: rw for everyone, less the umask.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void sync_folder(const std::string& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

// Links the complete unnamed file `fd` under a fresh temporary name beside
// `name`, ready for the rename; `temporary` receives that name.
bool give_name(int fd, const char* name, std::string& temporary)
{
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = std::string(name) + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// A save killed in the moment between naming its file and the rename leaves
// that name behind; once its process is gone, the next save clears it away.
void remove_stale_temporaries(const std::string& folder, const char* name)
{
    const std::string base = std::string(name).substr(std::string(name).rfind('/') + 1);
    const std::string prefix = base + ".tmp-";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string entry_name = entry->d_name;
        if (entry_name.rfind(prefix, 0) != 0)
            continue;
        const pid_t owner = static_cast<pid_t>(std::atol(entry_name.c_str() + prefix.size()));
        if (owner <= 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        unlinkat(dirfd(dir), entry_name.c_str(), 0);
    }
    closedir(dir);
}

} // namespace

long platform_file_read(const char* name, uint8_t* buffer, size_t capacity)
{
    const int fd = open(name, O_RDONLY);
    if (fd < 0)
        return -1;
    size_t total = 0;
    while (total < capacity) {
        const ssize_t got = read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    return static_cast<long>(total);
}

bool platform_file_write(const char* name, const uint8_t* bytes, size_t count)
{
    // A file the user made read-only stays as it is, as DOS refused to create over it.
    if (access(name, F_OK) == 0 && access(name, W_OK) != 0) {
        report_save_failure(name, errno);
        return false;
    }
    const std::string folder = folder_of(name);
    // Where the file system allows it the new contents go into an unnamed file
    // and get a name only once they are complete, so a kill during the write
    // leaves no litter; elsewhere a named temporary file does the same job.
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, new_file_mode());
    const bool unnamed = fd >= 0;
    std::string temporary = std::string(name) + ".XXXXXX";
    if (!unnamed) {
        fd = mkstemp(temporary.data());
        if (fd < 0) {
            report_save_failure(name, errno);
            return false;
        }
    }
    bool temporary_on_disk = !unnamed;
    // Write, flush and rename: the file under the real name is always whole,
    // the old one or the new one, whenever the program is stopped.
    bool ok = (unnamed || fchmod(fd, new_file_mode()) == 0) && write_all(fd, bytes, count) && fsync(fd) == 0;
    int error = errno;
    if (ok && unnamed) {
        temporary_on_disk = give_name(fd, name, temporary);
        if (!temporary_on_disk) {
            ok = false;
            error = errno;
        }
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(temporary.c_str(), name) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (temporary_on_disk)
            unlink(temporary.c_str());
        report_save_failure(name, error);
        return false;
    }
    remove_stale_temporaries(folder, name);
    sync_folder(folder);
    return true;
}
