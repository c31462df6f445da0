// The console on Windows. The game is a window program: it has a console only
// when it takes over its parent's (a command prompt's), and then its answers
// and the message without a display still reach that terminal.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "os/os.h"
#include "os/windows/windows_support.h"

namespace {

bool started_from_desktop_ = false;
DWORD saved_input_mode = 0;
bool raw_active = false;
// The start of a UTF-8 character whose rest comes with the next write.
std::string pending_utf8;

// A pipe or a file is polled this often, as Windows cannot wait on a pipe's input.
constexpr DWORD pipe_poll_ms = 10;

bool usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return usable(handle) && GetConsoleMode(handle, &mode) != 0;
}

// A standard stream of the C library and of Windows, opened anew on `device`:
// the device opened as it stands and put under the stream's descriptor. (Wine
// will not make "CONOUT$" anew as freopen asks, and the program's writes to
// the console then went nowhere.)
void reopen_standard(DWORD which, FILE* stream, const wchar_t* device, bool output)
{
    const HANDLE handle = CreateFileW(device, GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    const int descriptor =
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), (output ? _O_WRONLY : _O_RDONLY) | _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(handle);
        return;
    }
    const int standard = which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : 2;
    const bool bound = _dup2(descriptor, standard) == 0;
    _close(descriptor);
    if (!bound)
        return;
    clearerr(stream);
    if (stream == stderr)
        setvbuf(stderr, nullptr, _IONBF, 0);
    SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(standard)));
}

// Whether a key that types something waits in the console's input; other
// records (a focus change, the mouse, a key let go) are taken away.
bool console_key_waiting(HANDLE input)
{
    for (;;) {
        INPUT_RECORD records[16];
        DWORD count = 0;
        if (!PeekConsoleInputW(input, records, 16, &count) || count == 0)
            return false;
        for (DWORD i = 0; i < count; ++i) {
            const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
            if (records[i].EventType == KEY_EVENT && key.bKeyDown && key.uChar.UnicodeChar != 0)
                return true;
        }
        ReadConsoleInputW(input, records, count, &count);
    }
}

enum class Input : uint8_t { ready, timeout, ended, quit };

// Waits up to `ms` (INFINITE for ever) for a byte on standard input, or a quit request.
Input wait_for_input(DWORD ms)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!usable(input))
        return Input::ended;
    const uint32_t quits_at_start = os::quit_signal_count();
    const ULONGLONG started = GetTickCount64();
    const auto time_left = [&]() -> DWORD {
        if (ms == INFINITE)
            return INFINITE;
        const ULONGLONG gone = GetTickCount64() - started;
        return gone >= ms ? 0 : static_cast<DWORD>(ms - gone);
    };
    const DWORD type = GetFileType(input);
    for (;;) {
        if (os::quit_signal_count() != quits_at_start)
            return Input::quit;
        if (type == FILE_TYPE_DISK)
            return Input::ready;
        if (is_console(input)) {
            if (console_key_waiting(input))
                return Input::ready;
            const HANDLE waited[2] = {input, os::windows::quit_event()};
            const bool quit_seen = quits_at_start != 0; // its event is set already
            const DWORD woke = WaitForMultipleObjects(quit_seen ? 1 : 2, waited, FALSE, time_left());
            if (woke == WAIT_TIMEOUT)
                return Input::timeout;
            if (woke == WAIT_FAILED)
                return Input::ended;
            continue;
        }
        DWORD available = 0;
        if (type == FILE_TYPE_PIPE && !PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
            return Input::ended; // the writer has gone: the end of input
        if (type != FILE_TYPE_PIPE || available > 0)
            return Input::ready;
        const DWORD left = time_left();
        if (left == 0)
            return Input::timeout;
        Sleep(std::min(left, pipe_poll_ms));
    }
}

} // namespace

namespace os {

bool input_is_terminal()
{
    return is_console(GetStdHandle(STD_INPUT_HANDLE));
}

bool output_is_terminal()
{
    return is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool started_from_desktop()
{
    return started_from_desktop_;
}

void fill_closed_standard_streams()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const bool input = usable(GetStdHandle(STD_INPUT_HANDLE));
    const bool output = usable(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool error = usable(GetStdHandle(STD_ERROR_HANDLE));
    if (input && output && error)
        return;
    // Started from a command prompt, the parent's console takes what is missing;
    // from the desktop there is none, and the null device stands in. A console
    // the program has already (Wine hands a window program its parent's) serves
    // as well: attaching then fails with ERROR_ACCESS_DENIED.
    const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) || GetLastError() == ERROR_ACCESS_DENIED;
    started_from_desktop_ = !attached && !input && !output && !error;
    if (!input)
        reopen_standard(STD_INPUT_HANDLE, stdin, attached ? L"CONIN$" : L"NUL", false);
    if (!output)
        reopen_standard(STD_OUTPUT_HANDLE, stdout, attached ? L"CONOUT$" : L"NUL", true);
    if (!error)
        reopen_standard(STD_ERROR_HANDLE, stderr, attached ? L"CONOUT$" : L"NUL", true);
}

void begin_raw_input()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (raw_active || !GetConsoleMode(input, &saved_input_mode))
        return;
    // No line editing and no echo; Ctrl-C still comes as a quit request. Keys
    // come as a terminal's escape sequences where the console can give them.
    raw_active = SetConsoleMode(input, ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT) ||
                 SetConsoleMode(input, ENABLE_PROCESSED_INPUT);
}

void end_raw_input()
{
    if (raw_active)
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), saved_input_mode);
    raw_active = false;
}

ConsoleRead read_console_byte(uint8_t& byte)
{
    for (;;) {
        const Input waited = wait_for_input(INFINITE);
        if (waited == Input::quit)
            return ConsoleRead::interrupted;
        if (waited != Input::ready)
            return ConsoleRead::end;
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (is_console(input)) {
            // One character, as the console's input code page spells it.
            char text[4] = {};
            DWORD got = 0;
            if (!ReadConsoleA(input, text, 1, &got, nullptr))
                return ConsoleRead::end;
            if (got == 0)
                continue; // Ctrl-C cut the read short; the count tells on the next look
            byte = static_cast<uint8_t>(text[0]);
            return ConsoleRead::byte;
        }
        DWORD got = 0;
        if (!ReadFile(input, &byte, 1, &got, nullptr) || got == 0)
            return ConsoleRead::end;
        return ConsoleRead::byte;
    }
}

bool console_byte_within(int ms)
{
    return wait_for_input(ms < 0 ? 0 : static_cast<DWORD>(ms)) == Input::ready;
}

void write_console(const char* bytes, size_t count)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!usable(output))
        return;
    if (!is_console(output)) {
        while (count > 0) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
            if (!WriteFile(output, bytes, chunk, &written, nullptr) || written == 0)
                return;
            bytes += written;
            count -= written;
        }
        return;
    }
    // The console shows UTF-16 whatever its code page; a character split between
    // two writes waits for its rest.
    std::string text = pending_utf8 + std::string(bytes, count);
    pending_utf8.clear();
    size_t complete = text.size();
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto c = static_cast<uint8_t>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length > back)
            complete = text.size() - back;
        break;
    }
    pending_utf8 = text.substr(complete);
    const std::wstring wide = windows::wide(text.substr(0, complete));
    size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        if (!WriteConsoleW(output, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written,
                           nullptr) ||
            written == 0)
            return;
        done += written;
    }
}

} // namespace os
