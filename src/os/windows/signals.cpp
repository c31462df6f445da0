// Quit requests on Windows: Ctrl-C, Ctrl-Break, the console window closing, a
// logoff or a shutdown, counted and answered by the game at its next poll, as
// SIGINT, SIGTERM and SIGHUP are on Linux.
#include <windows.h>

#include "os/os.h"
#include "os/windows/windows_support.h"

namespace {

std::atomic<uint32_t> quit_requests{0};

// Windows ends the process when the handler of a closing console returns, and
// at the latest about five seconds after the close. The handler waits most of
// that, so the game has the time to answer the request as SIGTERM's, storing
// a name being typed, and to end by itself before it returns.
constexpr DWORD close_grant_ms = 4500;

BOOL WINAPI on_console_event(DWORD event)
{
    quit_requests.fetch_add(1, std::memory_order_relaxed);
    SetEvent(os::windows::quit_event());
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    Sleep(close_grant_ms);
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
