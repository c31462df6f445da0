// The program from a console: a window program that takes over its parent's
// console, so that --help and the message without a display reach it, and a
// Ctrl-C there ends it as SIGTERM does on Linux. The console is this test's
// own, made for it, and what the program wrote is read back off its screen.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class ParentConsole : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A console of the test's own. The one Wine gives a program started
        // without a terminal has no screen to read back; a new one needs a
        // display under Wine (ctest runs this in Xvfb).
        FreeConsole();
        ASSERT_TRUE(AllocConsole()) << GetLastError();
        screen_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(screen_, INVALID_HANDLE_VALUE) << GetLastError();
        // The test's own Ctrl-C goes to the program, not to the test.
        SetConsoleCtrlHandler(nullptr, TRUE);
        DWORD written = 0;
        if (!WriteConsoleW(screen_, L"[probe]\r\n", 9, &written, nullptr) ||
            screen_text().find(L"[probe]") == std::wstring::npos)
            GTEST_SKIP() << "this console's screen does not read back (under Wine: no display)";
    }
    void TearDown() override
    {
        if (process_.hProcess) {
            TerminateProcess(process_.hProcess, 99);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        if (screen_ != INVALID_HANDLE_VALUE)
            CloseHandle(screen_);
        SetConsoleCtrlHandler(nullptr, FALSE);
        FreeConsole();
    }

    // Starts the program with no standard streams of its own, as cmd starts
    // a window program: only the console it may take over.
    void start(const std::wstring& arguments)
    {
        std::wstring command = L"\"" + fs::path(KORVANTIS_BINARY).wstring() + L"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process_))
            << GetLastError();
    }

    // The exit code, or nullopt while it still runs after `patience`.
    std::optional<DWORD> exit_code(std::chrono::milliseconds patience) const
    {
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    // Everything on the console's screen, its rows one after another.
    std::wstring screen_text() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(screen_, &info))
            return L"";
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        std::wstring text(cells, L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen_, text.data(), cells, COORD{0, 0}, &read);
        text.resize(read);
        return text;
    }

    // Until the screen shows `wanted`, for a few seconds at most.
    bool screen_shows(const std::wstring& wanted) const
    {
        for (auto waited = 0ms; waited < 20s; waited += 50ms) {
            if (screen_text().find(wanted) != std::wstring::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    HANDLE screen_ = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process_{};
};

// Wine, where some of the console's promises cannot be seen (see the skips).
bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(ParentConsole, TheHelpReachesItAndNamesTheWindowsFolders)
{
    start(L"--help");
    if (under_wine() && exit_code(60s) == std::optional<DWORD>(1) &&
        screen_text().find(L"--help") == std::wstring::npos)
        GTEST_SKIP() << "under Wine the C library's standard output of a window program started without one "
                        "does not reach the console it takes over (the program's own console writes do)";
    EXPECT_EQ(exit_code(60s), std::optional<DWORD>(0));
    const std::wstring text = screen_text();
    EXPECT_NE(text.find(L"--use-data-folder"), std::wstring::npos) << "no help on the console";
    EXPECT_NE(text.find(L"%APPDATA%\\KORVANTIS\\korvantis.conf"), std::wstring::npos);
    EXPECT_EQ(text.find(L"XDG_"), std::wstring::npos) << "the help names Linux's folders";
}

// Without a display the game says so and waits for a key, as on DOS; Ctrl-C
// ends the wait and the program, with exit code 0.
TEST_F(ParentConsole, CtrlCEndsTheProgramAsATerminateSignalDoes)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"SDL_VIDEODRIVER", L"no-such-driver"));
    start(L"");
    SetEnvironmentVariableW(L"SDL_VIDEODRIVER", nullptr);
    ASSERT_TRUE(screen_shows(L"VGA")) << "no message without a display: " << fs::path(screen_text()).string();
    EXPECT_FALSE(exit_code(500ms).has_value()) << "the program did not wait for a key";
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    const std::optional<DWORD> code = exit_code(10s);
    if (under_wine() && !code)
        GTEST_SKIP()
            << "Wine 8 delivers no Ctrl-C to a window program on the console: GenerateConsoleCtrlEvent "
               "succeeds and the program waits on for its key";
    EXPECT_EQ(code, std::optional<DWORD>(0)) << "Ctrl-C did not end the program";
}

} // namespace
