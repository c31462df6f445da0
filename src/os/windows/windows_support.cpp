// Text between the interface's UTF-8 and Windows' UTF-16, and the system's reasons.
#include "os/windows/windows_support.h"

#include <vector>

namespace os::windows {

// Converts in two passes, the first with no buffer just to count UTF-16 units. The explicit length
// keeps a terminator out of the count, so "é", two bytes of UTF-8, gives a string of exactly one
// unit.
std::wstring wide(const std::string& utf8_text)
{
    if (utf8_text.empty())
        return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8_text.data(), static_cast<int>(utf8_text.size()), text.data(),
                        length);
    return text;
}

std::string utf8(const wchar_t* text, size_t length)
{
    if (length == 0)
        return {};
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), bytes, nullptr, nullptr);
    return result;
}

std::string utf8(const std::wstring& text)
{
    return utf8(text.data(), text.size());
}

std::wstring wide_path(const std::string& path)
{
    std::wstring result = wide(path);
    for (wchar_t& c : result)
        if (c == L'/')
            c = L'\\';
    return result;
}

std::string interface_path(const std::wstring& path)
{
    std::wstring plain = path;
    // The longer prefix is tested first because the shorter one matches it too:
    // "\\?\UNC\server\share" loses 8 characters and becomes "\\server\share", where dropping 4
    // would leave "UNC\server\share".
    if (plain.rfind(L"\\\\?\\UNC\\", 0) == 0)
        plain = L"\\\\" + plain.substr(8);
    else if (plain.rfind(L"\\\\?\\", 0) == 0)
        plain = plain.substr(4);
    std::string result = utf8(plain);
    // Going byte by byte cannot split a character, as UTF-8 uses no byte below 0x80 inside a
    // multi-byte one.
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

std::string reason_of(DWORD error)
{
    wchar_t* message = nullptr;
    // The system allocates the buffer, which LocalFree releases once the text is copied. Inserts
    // are ignored because no arguments are passed for placeholders such as %1.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length > 0 ? utf8(message, length) : "";
    LocalFree(message);
    // One line, without the full stop and line end that Windows' messages carry.
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    // Line ends are spaces by now, so "Access is denied.\r\n" ends as "Access is denied".
    while (!text.empty() && (text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    // A code without a message still gives a reason that isn't empty.
    if (text.empty())
        text = "Windows error " + std::to_string(error);
    return text;
}

} // namespace os::windows
