// Files the run writes besides the game's own: checked at the start, and a later failure ends with code 1.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

void report_output_failure(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "korvantis: cannot write %s: %s\n", path.c_str(), reason.c_str());
    output_failed = true;
}

int platform_exit_code()
{
    return output_failed ? output_failed_exit_code : 0;
}
