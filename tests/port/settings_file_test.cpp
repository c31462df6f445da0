// The settings file as the start-up reads it: missing, whole, or something that
// is no settings file (a folder, a FIFO, a huge file, one that cannot be read).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "port/settings.h"
#include "temp_folder.h"

namespace {

// Gives every test its own TempFolder, since GoogleTest builds a new fixture for each one. The
// tests name their files relative to the current folder, so folder_ has to exist before the first
// write.
class SettingsFileTest : public ::testing::Test {
  protected:
    void write(const std::string& name, const std::string& text) const
    {
        // Binary mode keeps the bytes exactly as given, and the temporary stream closes here, so
        // the file is complete when the test reads it.
        std::ofstream(name, std::ios::binary) << text;
    }
    TempFolder folder_;
};

// An absent file gives an empty optional, while a file that is there but unusable gives a value
// with its error set. The start-up can thus tell nothing to read from something to report.
TEST_F(SettingsFileTest, MissingFileIsNoFileAndNoError)
{
    EXPECT_FALSE(read_settings_file("absent.conf").has_value());
}

TEST_F(SettingsFileTest, ReadsAWholeFile)
{
    write("k.conf", "volume = 20\n");
    const auto file = read_settings_file("k.conf");
    ASSERT_TRUE(file.has_value());
    EXPECT_FALSE(file->error);
    EXPECT_EQ(file->text, "volume = 20\n");
}

TEST_F(SettingsFileTest, ThingsThatAreNoSettingsFileGiveAReason)
{
    ASSERT_EQ(mkdir("folder.conf", 0700), 0);
    ASSERT_EQ(mkfifo("pipe.conf", 0600), 0);
    // 204800 bytes that are one long comment, so the size is the only thing wrong with it.
    write("huge.conf", std::string(200 * 1024, '#'));
    struct Case {
        const char* path;
        const char* reason;
    };
    for (const Case& c : {Case{"folder.conf", "not a regular file"}, Case{"pipe.conf", "not a regular file"},
                          Case{"huge.conf", "too large"}}) {
        SCOPED_TRACE(c.path);
        // A FIFO with no writer must not hold up the start.
        const auto started = std::chrono::steady_clock::now();
        const auto file = read_settings_file(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        // Both optionals are asserted before they are dereferenced below.
        ASSERT_TRUE(file.has_value());
        ASSERT_TRUE(file->error.has_value());
        EXPECT_NE(file->error->find(c.reason), std::string::npos) << *file->error;
        EXPECT_TRUE(file->text.empty());
    }
}

TEST_F(SettingsFileTest, UnreadableFileGivesTheSystemsReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    write("locked.conf", "volume = 1\n");
    // With mode 0 even the owner cannot open the file, but it still exists, so the result must be
    // an error and not a missing file.
    ASSERT_EQ(chmod("locked.conf", 0), 0);
    const auto file = read_settings_file("locked.conf");
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->error.has_value());
    // The first letter is left out so that either a capital or a small one matches.
    EXPECT_NE(file->error->find("ermission"), std::string::npos) << *file->error;
}

} // namespace
