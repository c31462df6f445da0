// The pictures folder from user-dirs.dirs, read only when it is a regular file within its limit, and at once.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "os/os.h"
#include "temp_folder.h"

namespace {

struct UserDirsCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make; // puts something at user-dirs.dirs
    const char* pictures_under_home;                        // where the screenshots go, under HOME
};

void PrintTo(const UserDirsCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr const char* pictures_line = "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";

const UserDirsCase user_dirs_cases[] = {
    {"RegularFile", [](const auto& p) { std::ofstream(p) << pictures_line; }, "Bilder/korvantis"},
    {"NoFile", [](const auto&) {}, "Pictures/korvantis"},
    // No one writes into it: an open that waited would hold the screenshot thread, and the end with it.
    {"Fifo", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "Pictures/korvantis"},
    // Endless bytes: read whole, they would fill the memory.
    {"LinkToDevZero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
     "Pictures/korvantis"},
    // Too large to be one: not read at all, though its first line would do.
    {"LargerThanAnyUserDirsFile",
     [](const auto& p) { std::ofstream(p) << pictures_line << std::string(100 * 1024, '#') << "\n"; },
     "Pictures/korvantis"},
    {"Folder", [](const auto& p) { std::filesystem::create_directory(p); }, "Pictures/korvantis"},
};

class UserDirsFile : public testing::TestWithParam<UserDirsCase> {};

// Each test runs in its own process (gtest_discover_tests), so the environment is its own.
TEST_P(UserDirsFile, OnlyARegularFileWithinItsLimitNamesThePicturesFolder)
{
    const UserDirsCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::filesystem::path home = folder / "home";
    const std::filesystem::path config = folder / "config";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(config);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    unsetenv("XDG_PICTURES_DIR");
    c.make(config / "user-dirs.dirs");
    const auto start = std::chrono::steady_clock::now();
    std::string why_not;
    const std::optional<std::string> pictures = os::screenshot_folder_path(why_not);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(pictures, (home / c.pictures_under_home).string()) << why_not;
}

INSTANTIATE_TEST_SUITE_P(Os, UserDirsFile, testing::ValuesIn(user_dirs_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
