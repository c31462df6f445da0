// Where the program plays: started from the desktop (a double-click: no console
// and no standard streams) in %APPDATA%\KORVANTIS, started from a console in the
// folder where it stands. The program runs a script headless and writes a
// screenshot under a name of its own; where the picture lands tells.
#include <shlobj.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path data_folder()
{
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)))
        folder = fs::path(path) / "KORVANTIS";
    CoTaskMemFree(path);
    return folder;
}

class StartedFrom : public ::testing::Test {
  protected:
    void SetUp() override
    {
        const std::string tag = std::to_string(GetCurrentProcessId()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        here_ = fs::temp_directory_path() / ("korvantis-start-" + tag);
        fs::create_directories(here_);
        picture_ = "start-" + tag + ".png";
        script_ = here_ / "shot.script";
        std::ofstream(script_) << "100 screenshot " << picture_ << "\n200 quit\n";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove(data_folder() / picture_, ignored);
        fs::remove_all(here_, ignored);
    }

    // Runs the program in `here_`, detached from every console and with no
    // standard streams when `from_desktop`, else with this test's own.
    DWORD run(bool from_desktop) const
    {
        std::wstring command = L"\"" + fs::path(KORVANTIS_BINARY).wstring() + L"\" --headless --script \"" +
                               script_.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (from_desktop) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = nullptr;
            startup.hStdOutput = nullptr;
            startup.hStdError = nullptr;
        }
        PROCESS_INFORMATION process{};
        const std::wstring folder = here_.wstring();
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, !from_desktop,
                            from_desktop ? DETACHED_PROCESS : 0, nullptr, folder.c_str(), &startup, &process))
            return 0xFFFFFFFF;
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0xFFFFFFFF;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        return code;
    }

    fs::path here_;
    fs::path script_;
    std::string picture_;
};

TEST_F(StartedFrom, TheDesktopPlaysInTheDataFolder)
{
    ASSERT_FALSE(data_folder().empty());
    EXPECT_EQ(run(true), 0u);
    EXPECT_TRUE(fs::exists(data_folder() / picture_)) << "not in " << data_folder().string();
    EXPECT_FALSE(fs::exists(here_ / picture_));
}

// A script named relative to a folder whose name is not ASCII is still
// found once the game has gone into its data folder.
TEST_F(StartedFrom, TheDataFolderFindsAFileNamedWhereThePlayerStands)
{
    const fs::path folder = here_ / L"Z\u00fcrich \u65e5\u672c";
    fs::create_directories(folder);
    fs::rename(script_, folder / L"sch\u00fcsse.script");
    std::wstring command =
        L"\"" + fs::path(KORVANTIS_BINARY).wstring() +
        L"\" --use-data-folder --headless --script \"Z\u00fcrich \u65e5\u672c\\sch\u00fcsse.script\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring where = here_.wstring();
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, where.c_str(),
                               &startup, &process));
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(fs::exists(data_folder() / picture_)) << "not in " << data_folder().string();
}

TEST_F(StartedFrom, AConsolePlaysWhereItStands)
{
    EXPECT_EQ(run(false), 0u);
    EXPECT_TRUE(fs::exists(here_ / picture_));
    EXPECT_FALSE(fs::exists(data_folder() / picture_));
}

} // namespace
