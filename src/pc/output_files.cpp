// Files the run writes besides the game's own: checked at the start, and a later failure ends with code 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

constexpr int output_failed_exit_code = 1;

bool output_failed = false;

} // namespace

bool output_file_can_be_written(const std::string& path, int& error)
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
        error = errno;
        return false;
    }
    // Not there yet: made and taken away again, so a bad folder shows now.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A link that points nowhere yet is made when the file is written.
        if (errno == EEXIST)
            return true;
        error = errno;
        return false;
    }
    close(fd);
    unlink(path.c_str());
    return true;
}

std::FILE* open_output_file(const std::string& path, std::chrono::milliseconds patience, bool& stream,
                            std::string& error)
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
            error = errno == ENXIO ? "nothing reads the FIFO" : std::strerror(errno);
            return nullptr;
        }
        // From here on a full pipe waits for its reader, as a pipe should.
        const int flags = fcntl(fd, F_GETFL);
        if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || !(file = fdopen(fd, "wb"))) {
            error = std::strerror(errno);
            close(fd);
            return nullptr;
        }
    } else if (!(file = std::fopen(path.c_str(), "wb"))) {
        error = std::strerror(errno);
        return nullptr;
    }
    stream = lseek(fileno(file), 0, SEEK_CUR) == -1 && errno == ESPIPE;
    return file;
}

void report_output_failure(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "korvantis: cannot write %s: %s\n", path.c_str(), reason.c_str());
    output_failed = true;
}

int platform_exit_code()
{
    return output_failed ? output_failed_exit_code : 0;
}
