// DOS file services: reading whole files and replacing them atomically, also where that fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "file_system_filter.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"
#include "temp_folder.h"

namespace {

// Each test works in a fresh folder of its own as the current directory.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        ASSERT_TRUE(folder_.ok());
    }

    static std::string read_text(const std::string& name)
    {
        std::ifstream file(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    static void write_text(const std::string& name, const std::string& text)
    {
        std::ofstream(name, std::ios::binary) << text;
    }

    // The names in the current folder, to see that no temporary is left.
    static std::vector<std::string> folder_entries()
    {
        std::vector<std::string> names;
        DIR* dir = opendir(".");
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    static bool save(const std::string& name, const std::string& text)
    {
        return platform_file_write(name.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                   "the test's text");
    }

    struct Outcome {
        bool saved = false;
        std::string stderr_text;
    };

    // What a child process finds before it saves.
    struct ChildMachine {
        bool unprivileged = false;     // as another user, when we are root (root may write anywhere)
        bool no_unnamed_files = false; // O_TMPFILE fails, as on a file system without it
        rlim_t file_size_limit = RLIM_INFINITY;
    };

    static constexpr int cannot_set_up_child = 3;

    // Runs `work` in a child process on `machine`; its result is the save's
    // result. The child is killed if it takes longer than a few seconds.
    static Outcome in_child(const ChildMachine& machine, const std::function<bool()>& work)
    {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return {};
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            dup2(pipe_fds[1], STDERR_FILENO);
            // As the program does: a file-size limit is a failed write, not a kill.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{machine.file_size_limit, machine.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(cannot_set_up_child);
            if (machine.unprivileged && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
                _exit(cannot_set_up_child);
            if (machine.no_unnamed_files && !file_system_filter::install(false))
                _exit(cannot_set_up_child);
            // As the program's end does: what is still being saved is waited for.
            const bool worked = work();
            _exit(finish_file_saves(nullptr) && worked ? 0 : 1);
        }
        close(pipe_fds[1]);
        Outcome outcome;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        pollfd readable{pipe_fds[0], POLLIN, 0};
        while (std::chrono::steady_clock::now() < give_up && poll(&readable, 1, 100) >= 0) {
            if (!(readable.revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[512];
            const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            outcome.stderr_text.append(buffer, static_cast<size_t>(got));
        }
        close(pipe_fds[0]);
        int status = 0;
        while (waitpid(child, &status, WNOHANG) != child) {
            if (std::chrono::steady_clock::now() >= give_up) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the child did not end in time";
                return outcome;
            }
            usleep(1000);
        }
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), cannot_set_up_child) << "could not set up the child's machine";
        outcome.saved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return outcome;
    }

    static Outcome save_as_unprivileged(const std::string& name, const std::string& text)
    {
        return in_child({.unprivileged = true}, [&] { return save(name, text); });
    }

    TempFolder folder_;
};

TEST_F(FilesTest, ReadsUpToCapacity)
{
    write_text("vostrum.dat", "0123456789");
    std::array<uint8_t, 4> small{};
    EXPECT_EQ(platform_file_read("vostrum.dat", small.data(), small.size()), 4);
    EXPECT_EQ(small[3], '3');
    std::array<uint8_t, 336> large{};
    EXPECT_EQ(platform_file_read("vostrum.dat", large.data(), large.size()), 10);
}

TEST_F(FilesTest, ReadOfAMissingFileFails)
{
    std::array<uint8_t, 16> buffer{};
    EXPECT_EQ(platform_file_read("vostrum.dat", buffer.data(), buffer.size()), -1);
}

TEST_F(FilesTest, WriteCreatesAndReplacesWithoutLeavingATemporary)
{
    ASSERT_TRUE(save("vostrum.dat", "first"));
    EXPECT_EQ(read_text("vostrum.dat"), "first");
    ASSERT_TRUE(save("vostrum.dat", "second, longer"));
    EXPECT_EQ(read_text("vostrum.dat"), "second, longer");
    ASSERT_TRUE(save("vostrum.dat", "3"));
    EXPECT_EQ(read_text("vostrum.dat"), "3") << "the old content is not kept beyond the new end";
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"vostrum.dat"});
}

// A save killed at any moment, most of them in the middle of its write: the
// file is whole, old or new, and after the next save nothing else is left.
TEST_F(FilesTest, KilledWhileWritingLeavesTheOldFileOrTheNewAndNoLitter)
{
    const std::string old_text(1 << 20, 'o');
    const std::string new_text(1 << 20, 'n');
    int old_seen = 0;
    int new_seen = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(save("vostrum.dat", old_text));
        const pid_t child = fork();
        if (child == 0) {
            for (;;)
                save("vostrum.dat", new_text);
        }
        usleep(static_cast<useconds_t>(200 + run * 7919 % 20000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::string on_disk = read_text("vostrum.dat");
        ASSERT_TRUE(on_disk == old_text || on_disk == new_text) << on_disk.size() << " bytes";
        (on_disk == old_text ? old_seen : new_seen) += 1;
        ASSERT_TRUE(save("vostrum.dat", old_text));
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"vostrum.dat"});
    }
    std::cout << "40 kills while saving 1 MiB: " << old_seen << " left the old file, " << new_seen
              << " the new one\n";
}

TEST_F(FilesTest, ASaveClearsTheTemporaryOfADeadSaveButNotOfALiveOne)
{
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string dead_temporary = "vostrum.dat.tmp-" + std::to_string(dead) + "-0";
    const std::string live_temporary = "vostrum.dat.tmp-" + std::to_string(getppid()) + "-0";
    write_text(dead_temporary, "half");
    write_text(live_temporary, "busy");
    write_text("other.dat.tmp-" + std::to_string(dead) + "-0", "not ours");
    ASSERT_TRUE(save("vostrum.dat", "whole"));
    const std::vector<std::string> entries = folder_entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), dead_temporary), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), live_temporary), 1);
    EXPECT_EQ(entries.size(), 3u);
}

TEST_F(FilesTest, WrittenFileIsReadableByOthersLikeAPlainCreate)
{
    const mode_t old_mask = umask(022);
    ASSERT_TRUE(save("level.dat", std::string(64000, 'x')));
    umask(old_mask);
    struct stat info {};
    ASSERT_EQ(stat("level.dat", &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(info.st_size, 64000);
}

TEST_F(FilesTest, ReadOnlyFolderFailsWithOneLineAndLeavesNothing)
{
    ASSERT_EQ(chmod(".", 0555), 0);
    const Outcome outcome = save_as_unprivileged("vostrum.dat", "data");
    ASSERT_EQ(chmod(".", 0755), 0);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.stderr_text, "korvantis: cannot save vostrum.dat: Permission denied\n");
    EXPECT_TRUE(folder_entries().empty());
}

TEST_F(FilesTest, ReadOnlyTargetStaysAsItWas)
{
    write_text("vostrum.dat", "old table");
    ASSERT_EQ(chmod("vostrum.dat", 0444), 0);
    ASSERT_EQ(chmod(".", 0777), 0); // the folder itself would let a rename through
    const Outcome outcome = save_as_unprivileged("vostrum.dat", "new table");
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.stderr_text, "korvantis: cannot save vostrum.dat: the file is read-only\n");
    EXPECT_EQ(read_text("vostrum.dat"), "old table");
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"vostrum.dat"});
}

TEST_F(FilesTest, TargetThatIsAFolderFailsAndLeavesNoTemporary)
{
    ASSERT_EQ(mkdir("vostrum.dat", 0755), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save("vostrum.dat", "data"));
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.rfind("korvantis: cannot save vostrum.dat: ", 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"vostrum.dat"});
}

// ---- The three ways of writing, each where the one before cannot work ----

enum class Way : uint8_t {
    unnamed_file, // the folder takes unnamed files
    named_file,   // a file system without them
    in_place,     // a folder in which no file can be made, holding a file that may be written
};

struct WayCase {
    const char* name;
    Way way;
    bool room; // false: a file-size limit leaves no room for the new contents
};

void PrintTo(const WayCase& c, std::ostream* out)
{
    *out << c.name;
}

class WaysOfWritingTest : public FilesTest, public ::testing::WithParamInterface<WayCase> {};

TEST_P(WaysOfWritingTest, ReplaceTheContentsKeepTheModeAndLeaveNothingElseOrLeaveTheOldFile)
{
    const WayCase& c = GetParam();
    if (c.way == Way::named_file && !file_system_filter::available)
        GTEST_SKIP() << "no seccomp filter for this processor to take O_TMPFILE away";
    const std::string old_text(336, 'o');
    write_text("vostrum.dat", old_text);
    ChildMachine machine;
    machine.no_unnamed_files = c.way == Way::named_file;
    if (!c.room)
        machine.file_size_limit = 200;
    if (c.way == Way::in_place) {
        // Anyone may write the file; no one may make a file beside it.
        ASSERT_EQ(chmod("vostrum.dat", 0666), 0);
        ASSERT_EQ(chmod(".", 0555), 0);
        machine.unprivileged = true;
    } else {
        ASSERT_EQ(chmod("vostrum.dat", 0640), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat("vostrum.dat", &before), 0);

    const std::string new_text(336, 'n');
    const Outcome outcome = in_child(machine, [&] { return save("vostrum.dat", new_text); });
    ASSERT_EQ(chmod(".", 0755), 0);

    EXPECT_EQ(outcome.saved, c.room) << outcome.stderr_text;
    EXPECT_EQ(read_text("vostrum.dat"), c.room ? new_text : old_text);
    if (!c.room) {
        EXPECT_EQ(outcome.stderr_text, "korvantis: cannot save vostrum.dat: File too large\n");
    }
    struct stat after {};
    ASSERT_EQ(stat("vostrum.dat", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777) << std::oct << after.st_mode;
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"vostrum.dat"});
}

const WayCase way_cases[] = {
    {"UnnamedFile", Way::unnamed_file, true},
    {"NamedFile", Way::named_file, true},
    {"InPlace", Way::in_place, true},
    {"UnnamedFileWithoutRoom", Way::unnamed_file, false},
    {"NamedFileWithoutRoom", Way::named_file, false},
    {"InPlaceWithoutRoom", Way::in_place, false},
};

INSTANTIATE_TEST_SUITE_P(Files, WaysOfWritingTest, ::testing::ValuesIn(way_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The rewrite: what the file holds at the moment of the save ----

// Counts saves in the file itself: each rewrite adds one to what it finds.
size_t count_one_more(const uint8_t*, const uint8_t* current, long count, uint8_t* replacement,
                      size_t capacity)
{
    uint32_t saves = 0;
    if (count >= 4)
        std::memcpy(&saves, current, 4);
    ++saves;
    if (capacity < 4)
        return 0;
    std::memcpy(replacement, &saves, 4);
    return 4;
}

bool rewrite_count(const char* name)
{
    return platform_file_rewrite(name, 4, count_one_more, nullptr, 0, "the count");
}

uint32_t saves_counted(const std::string& text)
{
    uint32_t saves = 0;
    if (text.size() >= 4)
        std::memcpy(&saves, text.data(), 4);
    return saves;
}

TEST_F(FilesTest, RewriteSeesNoFileThenWhatTheLastSaveLeft)
{
    ASSERT_TRUE(rewrite_count("vostrum.dat"));
    ASSERT_TRUE(rewrite_count("vostrum.dat"));
    EXPECT_EQ(saves_counted(read_text("vostrum.dat")), 2u);
}

// Two processes saving into one folder at the same moments: under the lock
// each sees what the other left, so no save is lost. (Each pauses a moment
// between its saves, as games do; one that saved in a tight loop could keep
// the other waiting past its patience.)
TEST_F(FilesTest, RewritesOfTwoProcessesAtOnceLoseNone)
{
    constexpr int saves_each = 50;
    const auto saver = [] {
        for (int i = 0; i < saves_each; ++i) {
            if (!rewrite_count("vostrum.dat"))
                return false;
            usleep(200);
        }
        return true;
    };
    const pid_t first = fork();
    if (first == 0)
        _exit(saver() && finish_file_saves(nullptr) ? 0 : 1);
    const Outcome second = in_child({}, saver);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(first, &status, WNOHANG) != first) {
        if (std::chrono::steady_clock::now() >= give_up) {
            kill(first, SIGKILL);
            waitpid(first, &status, 0);
            FAIL() << "the first saver did not end in time";
        }
        usleep(1000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(second.saved) << second.stderr_text;
    EXPECT_EQ(saves_counted(read_text("vostrum.dat")), 2u * saves_each);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"vostrum.dat"});
}

// ---- Links, and what is not a file ----

TEST_F(FilesTest, SaveThroughALinkReplacesItsTargetBesideIt)
{
    ASSERT_EQ(mkdir("shared", 0755), 0);
    write_text("shared/vostrum.dat", "old");
    ASSERT_EQ(symlink("shared/vostrum.dat", "link.dat"), 0);
    ASSERT_EQ(symlink("link.dat", "vostrum.dat"), 0);
    ASSERT_TRUE(save("vostrum.dat", "new"));
    EXPECT_EQ(read_text("shared/vostrum.dat"), "new");
    char target[64] = {};
    ASSERT_GT(readlink("vostrum.dat", target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "link.dat") << "the links stay links";
    DIR* shared = opendir("shared");
    int entries = 0;
    while (const dirent* entry = readdir(shared))
        entries += entry->d_name[0] == '.' ? 0 : 1;
    closedir(shared);
    EXPECT_EQ(entries, 1) << "nothing is left beside the target";
}

TEST_F(FilesTest, LinkToNothingYetMakesItsTarget)
{
    ASSERT_EQ(mkdir("shared", 0755), 0);
    ASSERT_EQ(symlink("shared/vostrum.dat", "vostrum.dat"), 0);
    ASSERT_TRUE(save("vostrum.dat", "first"));
    EXPECT_EQ(read_text("shared/vostrum.dat"), "first");
}

TEST_F(FilesTest, FifoReadsAsNoFileAtOnceAndIsNeverWritten)
{
    ASSERT_EQ(mkfifo("vostrum.dat", 0644), 0);
    std::array<uint8_t, 16> buffer{};
    EXPECT_EQ(platform_file_read("vostrum.dat", buffer.data(), buffer.size()), -1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save("vostrum.dat", "data"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvantis: cannot save vostrum.dat: not a regular file\n");
    struct stat info {};
    ASSERT_EQ(lstat("vostrum.dat", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(FilesTest, FileNoOneMayWriteStaysAsItWasEvenForRoot)
{
    write_text("vostrum.dat", "old table");
    ASSERT_EQ(chmod("vostrum.dat", 0444), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save("vostrum.dat", "new table"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "korvantis: cannot save vostrum.dat: the file is read-only\n");
    EXPECT_EQ(read_text("vostrum.dat"), "old table");
}

} // namespace
