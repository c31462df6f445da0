// Reading a small input file whole, with no wait on a FIFO and no read past its limit.
#include "port/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

bool read_small_regular_file(const std::string& path, size_t limit, std::string& text, std::string& reason)
{
    text.clear();
    // Not blocking: a FIFO given as the file must not hang the start.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
    if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    } else if (static_cast<unsigned long long>(info.st_size) > limit) {
        reason = too_large;
    } else {
        // The size may grow while it is read; the limit holds all the same.
        std::array<char, 16384> chunk{};
        for (;;) {
            const size_t room = limit + 1 - text.size();
            const ssize_t got = read(fd, chunk.data(), std::min(chunk.size(), room));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                reason = std::strerror(errno);
                break;
            }
            if (got == 0) {
                close(fd);
                return true;
            }
            text.append(chunk.data(), static_cast<size_t>(got));
            if (text.size() > limit) {
                reason = too_large;
                break;
            }
        }
    }
    close(fd);
    text.clear();
    return false;
}
