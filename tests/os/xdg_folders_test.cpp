// The XDG folders: which variable counts, the defaults under $HOME, and the pictures folder of
// user-dirs.dirs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "os/os.h"
#include "os/posix/xdg_folders.h"
#include "temp_folder.h"

namespace {

using Variables = std::map<std::string, std::string>;

// The map is captured by value, so the lookup stays usable after a temporary map passed in is
// gone. A missing name gives nullopt while a variable set to "" gives an empty string; the tests
// need both, since the messages tell "not set" from "empty".
EnvironmentLookup lookup_in(const Variables& variables)
{
    return [variables](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

// One environment with the paths expected from it. A nullopt in a path field means that no folder
// may be found.
struct FolderCase {
    const char* name;
    Variables variables;
    std::string user_dirs; // the text of user-dirs.dirs
    std::optional<std::string> settings;
    std::optional<std::string> data;
    std::optional<std::string> screenshots;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by its name instead
// of a dump of its bytes.
void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class FolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderTest, EachFolderComesFromItsVariableOrTheDefault)
{
    const FolderCase& c = GetParam();
    const EnvironmentLookup environment = lookup_in(c.variables);
    EXPECT_EQ(settings_file_path(environment), c.settings);
    EXPECT_EQ(data_folder_path(environment), c.data);
    // This path alone also depends on user-dirs.dirs. Its text is handed over as a string, so a
    // case needs no such file on disk.
    EXPECT_EQ(screenshot_folder_path(environment, c.user_dirs), c.screenshots);
}

// Pictures come from XDG_PICTURES_DIR, then from user-dirs.dirs, then from $HOME/Pictures, and a
// value that does not count drops to the next step. With /pics in the variable and $HOME/Bilder in
// the text, /pics wins. An entry of "$HOME/" names the home folder itself and counts as switched
// off. Without HOME the text's $HOME cannot be expanded, so that case expects no screenshot folder
// although the other two paths are found. The slash ending /d/ must not be doubled in the result.
const FolderCase folder_cases[] = {
    {"OnlyHome",
     {{"HOME", "/home/p"}},
     "",
     "/home/p/.config/korvantis/korvantis.conf",
     "/home/p/.local/share/korvantis",
     "/home/p/Pictures/korvantis"},
    {"XdgVariablesWin",
     {{"HOME", "/home/p"},
      {"XDG_CONFIG_HOME", "/c"},
      {"XDG_DATA_HOME", "/d/"},
      {"XDG_PICTURES_DIR", "/pics"}},
     "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
     "/c/korvantis/korvantis.conf",
     "/d/korvantis",
     "/pics/korvantis"},
    {"RelativeAndEmptyVariablesDoNotCount",
     {{"HOME", "/home/p"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_DATA_HOME", ""}, {"XDG_PICTURES_DIR", "pics"}},
     "",
     "/home/p/.config/korvantis/korvantis.conf",
     "/home/p/.local/share/korvantis",
     "/home/p/Pictures/korvantis"},
    {"PicturesFromUserDirsUnderHome",
     {{"HOME", "/home/p"}},
     "# written by "
     "xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
     "/home/p/.config/korvantis/korvantis.conf",
     "/home/p/.local/share/korvantis",
     "/home/p/Bilder/korvantis"},
    {"PicturesFromUserDirsAbsolute",
     {{"HOME", "/home/p"}},
     "XDG_PICTURES_DIR=\"/srv/shots\"\n",
     "/home/p/.config/korvantis/korvantis.conf",
     "/home/p/.local/share/korvantis",
     "/srv/shots/korvantis"},
    {"PicturesSwitchedOffInUserDirs",
     {{"HOME", "/home/p"}},
     "XDG_PICTURES_DIR=\"$HOME/\"\n",
     "/home/p/.config/korvantis/korvantis.conf",
     "/home/p/.local/share/korvantis",
     "/home/p/Pictures/korvantis"},
    {"RelativePathInUserDirsDoesNotCount",
     {{"HOME", "/home/p"}},
     "XDG_PICTURES_DIR=\"Bilder\"\n",
     "/home/p/.config/korvantis/korvantis.conf",
     "/home/p/.local/share/korvantis",
     "/home/p/Pictures/korvantis"},
    {"NoHomeButXdgVariables",
     {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}},
     "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n",
     "/c/korvantis/korvantis.conf",
     "/d/korvantis",
     std::nullopt},
    {"NothingAtAll", {}, "", std::nullopt, std::nullopt, std::nullopt},
    {"RelativeHomeIsNoHome", {{"HOME", "home"}}, "", std::nullopt, std::nullopt, std::nullopt},
};

// GoogleTest needs test names that are unique and made of letters, digits and underscores, so a
// new case must be named that way.
INSTANTIATE_TEST_SUITE_P(Xdg, FolderTest, ::testing::ValuesIn(folder_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The message says what is wrong with each variable, not that it is missing when it is not.
TEST(XdgFolders, SaysWhyThereIsNoFolder)
{
    // The last case has a line feed in HOME. It is expected as '?', which keeps the message on one
    // line.
    const struct {
        Variables variables;
        const char* reason;
    } cases[] = {
        {{}, "XDG_DATA_HOME is not set and HOME is not set"},
        {{{"HOME", ""}}, "XDG_DATA_HOME is not set and HOME is empty"},
        {{{"HOME", "home/p"}}, "XDG_DATA_HOME is not set and HOME is not an absolute path ('home/p')"},
        {{{"HOME", "~p"}, {"XDG_DATA_HOME", "d"}},
         "XDG_DATA_HOME is not an absolute path ('d') and HOME is not an absolute path ('~p')"},
        {{{"HOME", "a\nb"}, {"XDG_DATA_HOME", ""}},
         "XDG_DATA_HOME is empty and HOME is not an absolute path ('a?b')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const EnvironmentLookup environment = lookup_in(c.variables);
        EXPECT_FALSE(data_folder_path(environment));
        EXPECT_EQ(why_no_folder(environment, "XDG_DATA_HOME"), c.reason);
    }
}

TEST(XdgFolders, UserDirsFileLivesInTheConfigFolder)
{
    // The file sits directly in the config folder, without the program's own subfolder that the
    // settings file has.
    EXPECT_EQ(user_dirs_file_path(lookup_in({{"HOME", "/home/p"}})), "/home/p/.config/user-dirs.dirs");
    EXPECT_EQ(user_dirs_file_path(lookup_in({{"HOME", "/home/p"}, {"XDG_CONFIG_HOME", "/c"}})),
              "/c/user-dirs.dirs");
}

TEST(XdgFolders, MakesMissingFoldersAndSaysWhyItCannot)
{
    TempFolder folder;
    std::string error;
    EXPECT_TRUE(os::make_folders((folder / "a/b/c").string(), error)) << error;
    struct stat status {};
    ASSERT_EQ(stat((folder / "a/b/c").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // The mask leaves just the permission bits: the new folder is open to its owner and to no one
    // else.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_TRUE(os::make_folders((folder / "a/b/c").string(), error)) << "a folder that is there is fine";

    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next call. A regular file in the middle of a path cannot hold a folder, which fails for root
    // too, where a permission check would not.
    std::ofstream((folder / "file").string()) << "x";
    EXPECT_FALSE(os::make_folders((folder / "file/sub").string(), error));
    EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
}

} // namespace
