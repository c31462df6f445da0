// The console: standard input and output, the terminal's raw mode for a key wait.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "os/os.h"

namespace {

// The terminal as it was before the raw read began.
termios saved_terminal{};
bool raw_active = false;

} // namespace

namespace os {

bool input_is_terminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool output_is_terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool started_from_desktop()
{
    // The menu entry's launcher passes --use-data-folder itself.
    return false;
}

void fill_closed_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

void begin_raw_input()
{
    if (raw_active || tcgetattr(STDIN_FILENO, &saved_terminal) != 0)
        return;
    termios raw = saved_terminal;
    // No line editing and no echo; Ctrl-C still raises SIGINT.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

void end_raw_input()
{
    if (raw_active)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    raw_active = false;
}

ConsoleRead read_console_byte(uint8_t& byte)
{
    const ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1)
        return ConsoleRead::byte;
    return got < 0 && errno == EINTR ? ConsoleRead::interrupted : ConsoleRead::end;
}

bool console_byte_within(int ms)
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return poll(&input, 1, ms) == 1 && (input.revents & POLLIN);
}

void write_console(const char* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

} // namespace os
