// Files besides the saved ones: names taken for new files, outputs checked and opened, files told apart,
// folders made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "os/os.h"

namespace os {

NewFile make_new_file(const std::string& path, std::string& reason)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST)
        return NewFile::exists;
    if (fd < 0) {
        reason = std::strerror(errno);
        return NewFile::failed;
    }
    close(fd);
    return NewFile::made;
}

void remove_file(const std::string& path)
{
    unlink(path.c_str());
}

bool output_can_be_written(const std::string& path, std::string& reason)
{
    // Without O_NONBLOCK a FIFO with no reader would hold up the start.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // A FIFO no one reads yet is written once someone does.
    if (errno == ENXIO)
        return true;
    if (errno != ENOENT) {
        reason = std::strerror(errno);
        return false;
    }
    // Not there yet: made and taken away again, so a bad folder shows now.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A link that points nowhere yet is made when the file is written.
        if (errno == EEXIST)
            return true;
        reason = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(path.c_str());
    return true;
}

bool write_output_file(const std::string& path, const void* bytes, size_t count, std::string& reason)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const auto* at = static_cast<const char*>(bytes);
    int error = 0;
    while (count > 0) {
        const ssize_t written = write(fd, at, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            error = written < 0 ? errno : EIO;
            break;
        }
        at += written;
        count -= static_cast<size_t>(written);
    }
    // A full disk may show only when the file is closed.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        return true;
    reason = std::strerror(error);
    if (regular)
        unlink(path.c_str());
    return false;
}

std::FILE* open_output(const std::string& path, std::chrono::milliseconds patience, bool& stream,
                       std::string& reason)
{
    struct stat status {};
    std::FILE* file = nullptr;
    if (stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) {
        // Opened without blocking, which fails with ENXIO while no one reads.
        constexpr auto look_again = std::chrono::milliseconds(10);
        const auto until = std::chrono::steady_clock::now() + patience;
        int fd = -1;
        for (;;) {
            fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0 || errno != ENXIO || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(look_again);
        }
        if (fd < 0) {
            reason = errno == ENXIO ? "nothing reads the FIFO" : std::strerror(errno);
            return nullptr;
        }
        // From here on a full pipe waits for its reader, as a pipe should.
        const int flags = fcntl(fd, F_GETFL);
        if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || !(file = fdopen(fd, "wb"))) {
            reason = std::strerror(errno);
            close(fd);
            return nullptr;
        }
    } else if (!(file = std::fopen(path.c_str(), "wb"))) {
        reason = std::strerror(errno);
        return nullptr;
    }
    stream = lseek(fileno(file), 0, SEEK_CUR) == -1 && errno == ESPIPE;
    return file;
}

FileIdentity identify_file(const std::string& path)
{
    FileIdentity identity;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        identity.exists = true;
        identity.is_device = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        return identity;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    identity.path = (error ? absolute : resolved).lexically_normal().string();
    return identity;
}

bool make_folders(const std::string& path, std::string& reason)
{
    if (path.empty()) {
        reason = "no folder given";
        return false;
    }
    size_t next = 0;
    while (next != std::string::npos) {
        next = path.find('/', next + 1);
        const std::string part = path.substr(0, next);
        if (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST) {
            struct stat status {};
            if (stat(part.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                continue;
            reason = "cannot make " + path + ": " + part + " is not a folder";
            return false;
        }
        reason = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool change_folder(const std::string& path, std::string& reason)
{
    if (chdir(path.c_str()) == 0)
        return true;
    reason = std::strerror(errno);
    return false;
}

} // namespace os
