// What the Windows implementation's files share: text in the system's UTF-16,
// the system's own reasons, and handles that close themselves.
#pragma once

#include <windows.h>

#include <string>

namespace os::windows {

std::wstring wide(const std::string& utf8);
std::string utf8(const wchar_t* text, size_t length);
std::string utf8(const std::wstring& text);
// A path of the interface ('/' or '\' between folders) as Windows wants it.
std::wstring wide_path(const std::string& path);
// A path of Windows' as the interface gives it: UTF-8 with '/' between folders,
// without the "\\?\" that marks a long one.
std::string interface_path(const std::wstring& path);
// The system's message for an error code, on one line.
std::string reason_of(DWORD error);
inline std::string last_reason()
{
    return reason_of(GetLastError());
}

// Set while a request to end the program waits to be answered; sleeps wait on it too.
HANDLE quit_event();

class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return handle_; }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE)
    {
        if (ok())
            CloseHandle(handle_);
        handle_ = handle;
    }
    // Closes now and says whether the close succeeded.
    bool close_checked()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

} // namespace os::windows
