// Quit requests on Windows: Ctrl-C, Ctrl-Break, the console window closing, a
// logoff or a shutdown, counted and answered by the game at its next poll, as
// SIGINT, SIGTERM and SIGHUP are on Linux.
#include <windows.h>

#include "os/os.h"
#include "os/windows/windows_support.h"

namespace {

std::atomic<uint32_t> quit_requests{0};

// Windows ends the process when the handler of a closing console (or of a
// logoff or a shutdown) returns, and at the latest about five seconds after the
// close. The handler holds on for most of that: the game answers the request as
// SIGTERM's, storing a name being typed, and ends by itself. A save still
// waiting then for another program's lock is given up halfway through, by a
// second request as a player's, so that it names the entry it leaves unsaved
// before Windows ends the process.
constexpr DWORD close_first_part_ms = 2500;
constexpr DWORD close_second_part_ms = 2000;

void request_quit()
{
    quit_requests.fetch_add(1, std::memory_order_relaxed);
    SetEvent(os::windows::quit_event());
}

BOOL WINAPI on_console_event(DWORD event)
{
    request_quit();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    Sleep(close_first_part_ms);
    request_quit();
    Sleep(close_second_part_ms);
    return TRUE;
}

} // namespace

namespace os {

namespace windows {

HANDLE quit_event()
{
    // Set once and left set: each wait compares the count with the one it saw.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

} // namespace windows

void catch_quit_signals()
{
    windows::quit_event();
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

uint32_t quit_signal_count()
{
    return quit_requests.load(std::memory_order_relaxed);
}

} // namespace os
