// Reading a file whole through the system's interface: only a regular file, within its limit, never waiting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "os/os.h"
#include "temp_folder.h"

namespace {

using Status = os::FileRead::Status;
// Small, so that the cases stay short, yet it must hold the 14 bytes of "through a link", or that
// case would come back cut.
constexpr size_t limit = 16;

struct ReadCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make; // puts something under the name
    Status status;
    std::string bytes;
    // True when the file holds more than the limit; bytes then keeps just the start. A file of 48
    // bytes gives 16 and true, one of exactly 16 gives 16 and false.
    bool larger;
};

// GoogleTest finds this by the argument's namespace and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out)
{
    *out << c.name;
}

void write_text(const std::filesystem::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // anyone reads it. Empty text still creates the file.
    std::ofstream(path, std::ios::binary) << text;
}

const ReadCase read_cases[] = {
    {"SmallFile", [](const auto& p) { write_text(p, "settings"); }, Status::read, "settings", false},
    {"EmptyFile", [](const auto& p) { write_text(p, ""); }, Status::read, "", false},
    {"ExactlyTheLimit", [](const auto& p) { write_text(p, std::string(limit, 'x')); }, Status::read,
     std::string(limit, 'x'), false},
    {"LargerThanTheLimit", [](const auto& p) { write_text(p, std::string(3 * limit, 'y')); }, Status::read,
     std::string(limit, 'y'), true},
    {"Missing", [](const auto&) {}, Status::missing, "", false},
    {"Folder", [](const auto& p) { std::filesystem::create_directory(p); }, Status::folder, "", false},
    // No one writes into it: an open that waited would never come back.
    {"FifoWithoutAWriter", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, Status::not_regular,
     "", false},
    // Endless bytes: reading them all would fill the memory.
    {"LinkToDevZero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
     Status::not_regular, "", false},
    {"LinkToARegularFile",
     [](const auto& p) {
         write_text(p.string() + ".target", "through a link");
         // A relative target is resolved from the link's own folder, so the bare file name is
         // enough: "file" points to "file.target" beside it.
         std::filesystem::create_symlink(p.filename().string() + ".target", p);
     },
     Status::read, "through a link", false},
};

class ReadRegularFile : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRegularFile, ReadsOnlyARegularFileUpToItsLimitAndAtOnce)
{
    const ReadCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::filesystem::path path = folder / "file";
    // Done before the clock starts, so that only the read is timed.
    c.make(path);
    const auto start = std::chrono::steady_clock::now();
    const os::FileRead file = os::read_regular_file(path.string(), limit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(file.status, c.status) << file.reason;
    EXPECT_EQ(file.bytes, c.bytes);
    EXPECT_EQ(file.larger, c.larger);
    // A missing file is left out: the case asks for its status but makes no demand on the reason.
    if (c.status == Status::folder || c.status == Status::not_regular) {
        EXPECT_FALSE(file.reason.empty()) << "the player is told why the file is not read";
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Os, ReadRegularFile, testing::ValuesIn(read_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ReadRegularFile, AFileThatCannotBeOpenedGivesTheSystemsReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 0000";
    TempFolder folder;
    const std::filesystem::path path = folder / "locked";
    // Written before the chmod, since mode 0 would refuse this open too.
    write_text(path, "secret");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    const os::FileRead file = os::read_regular_file(path.string(), limit);
    EXPECT_EQ(file.status, Status::failed);
    EXPECT_EQ(file.reason, std::strerror(EACCES));
}

} // namespace
