// The script's outputs on a full disk: the system's reason, exit code 1, and no empty file left behind.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"

namespace {

using namespace reliability;

// Runs the program once per output command, with its working folder on a tiny file system filled
// beforehand. Each table row pairs a command with the relative name it writes, and that name is
// then sought in the error text and on the disk. Mounting and filling must come before the start,
// or the write would find room.
struct OutputCase {
    const char* name;
    const char* command; // the script's command that writes `output`
    const char* output;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of its raw bytes.
void PrintTo(const OutputCase& c, std::ostream* out)
{
    *out << c.name;
}

const OutputCase output_cases[] = {
    {"Screenshot", "screenshot", "shot.png"},
    {"Dump", "dump", "screen.bin"},
    {"State", "state", "state.json"},
};

class FullDiskOutputTest : public testing::TestWithParam<OutputCase> {};

TEST_P(FullDiskOutputTest, SaysTheSystemsReasonAndLeavesNoFile)
{
    const OutputCase& c = GetParam();
    TempFolder folder("full-output", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    const fs::path disk_folder = folder / "disk";
    // Declared after folder, so it is destroyed first, before the folder that holds its mount
    // point.
    const PrivateTmpfs disk(disk_folder, "size=64k");
    if (!disk.ok())
        GTEST_SKIP() << "a file system of the test's own needs root and a mount namespace";
    fill_up(disk_folder);
    // The script goes into the outer folder, not the full disk, where it could not be written.
    std::ofstream(folder / "script.txt")
        << Script().at(1000, std::string(c.command) + " " + c.output).at(1100, "quit").str();
    ProgramStart start{folder.path()};
    // The output name is relative, so shot.png resolves to disk/shot.png.
    start.working_folder = disk_folder;
    const ProgramOutcome outcome =
        wait_for_program(start_program(start), folder.path(), {}, std::chrono::seconds(60));
    EXPECT_TRUE(outcome.exited && outcome.exit_code == 1) << outcome;
    EXPECT_NE(outcome.stderr_text.find(std::string("cannot write ") + c.output + ": No space left on device"),
              std::string::npos)
        << outcome.stderr_text;
    EXPECT_FALSE(fs::exists(disk_folder / c.output)) << "a failed write left its file";
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullDiskOutputTest, testing::ValuesIn(output_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
