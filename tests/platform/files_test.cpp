// DOS file services: reading whole files and replacing them atomically, also where that fails.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "temp_folder.h"

namespace {

// Each test works in a fresh folder of its own as the current directory.
class FilesTest : public ::testing::Test {
  protected:
    // The folder is a member and so exists before this runs. A failed assertion here keeps the
    // test body from running in some other current directory.
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        ASSERT_TRUE(folder_.ok());
    }

    // Binary mode keeps the bytes as they are on disk. A missing file reads as empty text, so a
    // test that must tell the two apart also looks at folder_entries.
    static std::string read_text(const std::string& name)
    {
        std::ifstream file(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // Writes directly, past the save under test, to set up files in a known state. The stream is a
    // temporary, so the file is closed when the statement ends.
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
        // readdir promises no order; sorting lets the tests compare against a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    static bool save(const std::string& name, const std::string& text)
    {
        return platform_file_write(name.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    struct Outcome {
        // Stays false when the pipe cannot be made, so a save that never ran does not count as a
        // success.
        bool saved = false;
        std::string stderr_text;
    };

    // Saves in a child process that runs as an unprivileged user when we
    // are root, since root may write anywhere.
    static Outcome save_as_unprivileged(const std::string& name, const std::string& text)
    {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            return {};
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fds[0]);
            // What the save prints to stderr now goes into the pipe, for the parent to collect.
            dup2(pipe_fds[1], STDERR_FILENO);
            // The group goes first: once the user id is dropped, the process may no longer change
            // its group. Exit code 3 is kept for this failure, so that it is not mistaken for a
            // refused save, which is 1.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            // _exit skips destructors and exit handlers, so the child neither cleans up the folder
            // it shares with the parent nor goes on running tests.
            _exit(save(name, text) ? 0 : 1);
        }
        // The parent must give up its own write end, or the read loop below would never see the
        // end of the pipe.
        close(pipe_fds[1]);
        Outcome outcome;
        char buffer[512];
        ssize_t got;
        // Drains the pipe before waiting for the child; the other way round, a child blocked on a
        // full pipe would never exit.
        while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            outcome.stderr_text.append(buffer, static_cast<size_t>(got));
        close(pipe_fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
        outcome.saved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return outcome;
    }

    TempFolder folder_;
};

TEST_F(FilesTest, ReadsUpToCapacity)
{
    write_text("vostrum.dat", "0123456789");
    std::array<uint8_t, 4> small{};
    // Ten bytes in the file but room for four: the read stops at the capacity and returns what it
    // stored. With room for 336 it returns the file's own length, 10.
    EXPECT_EQ(platform_file_read("vostrum.dat", small.data(), small.size()), 4);
    EXPECT_EQ(small[3], '3');
    std::array<uint8_t, 336> large{};
    EXPECT_EQ(platform_file_read("vostrum.dat", large.data(), large.size()), 10);
}

TEST_F(FilesTest, ReadOfAMissingFileFails)
{
    std::array<uint8_t, 16> buffer{};
    // A failed read returns -1, which no byte count can be.
    EXPECT_EQ(platform_file_read("vostrum.dat", buffer.data(), buffer.size()), -1);
}

TEST_F(FilesTest, WriteCreatesAndReplacesWithoutLeavingATemporary)
{
    ASSERT_TRUE(save("vostrum.dat", "first"));
    EXPECT_EQ(read_text("vostrum.dat"), "first");
    // The lengths go from 5 to 14 to 1, so the file has to grow and then shrink.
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
    // Large, so that a kill is likely to land inside a write, and both of one length, so that a
    // mixture shows in the content and a torn file in the size.
    const std::string old_text(1 << 20, 'o');
    const std::string new_text(1 << 20, 'n');
    int old_seen = 0;
    int new_seen = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(save("vostrum.dat", old_text));
        const pid_t child = fork();
        if (child == 0) {
            // The child never leaves this loop by itself; the signal ends it.
            for (;;)
                save("vostrum.dat", new_text);
        }
        // Spreads the kills over 200 to 20199 microseconds: run 0 waits 200, run 1 8119, run 2
        // 16038 and run 3 3957.
        usleep(static_cast<useconds_t>(200 + run * 7919 % 20000));
        kill(child, SIGKILL);
        int status = 0;
        // Until it is reaped, the killed child still holds its process id, and the next save could
        // take its temporary for one in use.
        waitpid(child, &status, 0);
        const std::string on_disk = read_text("vostrum.dat");
        ASSERT_TRUE(on_disk == old_text || on_disk == new_text) << on_disk.size() << " bytes";
        (on_disk == old_text ? old_seen : new_seen) += 1;
        ASSERT_TRUE(save("vostrum.dat", old_text));
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"vostrum.dat"});
    }
    // The split depends on timing, so it is printed and not checked.
    std::cout << "40 kills while saving 1 MiB: " << old_seen << " left the old file, " << new_seen
              << " the new one\n";
}

TEST_F(FilesTest, ASaveClearsTheTemporaryOfADeadSaveButNotOfALiveOne)
{
    // A child that has exited and been reaped supplies the id of a process that is gone; the
    // parent of this test supplies one that still runs.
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
    // The saved file, the live temporary and the temporary of other.dat remain. The last carries
    // the dead id too, but belongs to another target.
    EXPECT_EQ(entries.size(), 3u);
}

TEST_F(FilesTest, WrittenFileIsReadableByOthersLikeAPlainCreate)
{
    // With the mask 022 a plain create gives 0666 less 022, which is 0644; a temporary made with
    // mode 0600 and renamed into place would fail here. The mask holds for the whole process, so
    // it is put back right after the save.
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
    // Write permission comes back before the checks, so that the folder can be emptied again
    // afterwards.
    ASSERT_EQ(chmod(".", 0755), 0);
    EXPECT_FALSE(outcome.saved);
    EXPECT_EQ(outcome.stderr_text, "korvantis: cannot save vostrum.dat: Permission denied\n");
    EXPECT_TRUE(folder_entries().empty());
}

TEST_F(FilesTest, ReadOnlyTargetStaysAsItWas)
{
    write_text("vostrum.dat", "old table");
    // A rename needs write permission on the folder, not on the file it replaces, so the save has
    // to look at the target's own mode to refuse.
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
    // The save runs in this process, since a file cannot be renamed over a folder even by root.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save("vostrum.dat", "data"));
    const std::string message = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 finds the prefix only at the very start. The reason
    // after it is left open, but the message must be a single line.
    EXPECT_EQ(message.rfind("korvantis: cannot save vostrum.dat: ", 0), 0u) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"vostrum.dat"});
}

} // namespace
