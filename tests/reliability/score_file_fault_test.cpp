// Score-file faults on the built program: bad, missing, unreadable and unwritable files, and kills mid-save.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

using namespace reliability;
using Clock = std::chrono::steady_clock;

// A game lost at once: the left shift key parks the paddle at the wall. It ends
// with a score of a few hundred points by 15 virtual seconds; the name follows.
constexpr double game_over_ms = 15'500;
constexpr double name_typed_ms = 16'000;
constexpr double after_entry_ms = 17'000;
constexpr std::string_view typed_name = "ANNA";

std::string qualifying_game_script(std::string_view output_folder)
{
    const std::string out(output_folder);
    Script script;
    script.at(1000, "state " + out + "start.json");
    script.at(2000, "key a").at(3000, "key b").at(3100, "shift left");
    script.at(game_over_ms, "state " + out + "game_over.json");
    script.at(name_typed_ms, "text " + std::string(typed_name)).at(name_typed_ms, "key enter");
    script.at(after_entry_ms, "state " + out + "named.json");
    return script.str();
}

// An older table that the game's score passes in the middle: it goes in at row 3.
ScoreTable old_table()
{
    ScoreTable table = blank_score_table();
    for (size_t k = 0; k < table.size(); ++k) {
        const std::string name = "OLD ENTRY " + std::to_string(k);
        std::copy(name.begin(), name.end(), table[k].name.begin());
        table[k].score = k < 6 ? static_cast<uint32_t>(300 - 50 * k) : 0;
    }
    return table;
}

std::vector<uint8_t> garbage_bytes(size_t count, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// An unprivileged user for the cases that need permissions to mean something.
constexpr uid_t unprivileged_uid = 65534;
constexpr gid_t unprivileged_gid = 65534;

enum class Layout : uint8_t {
    missing,
    empty,
    short_file,
    garbage,
    garbage_names,
    longer,
    file_is_a_directory,
    unreadable_file,
    read_only_folder,
};

struct FaultCase {
    std::string name;
    Layout layout;
    bool save_succeeds;
};

std::ostream& operator<<(std::ostream& out, const FaultCase& fault)
{
    return out << fault.name;
}

class ScoreFileFaultTest : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        fs::create_directory(folder_ / "out");
    }

    void TearDown() override
    {
        if (HasFailure())
            folder_.keep();
    }

    fs::path score_file() const { return folder_ / high_score_file; }

    // Lays out the file (and its folder) for the case; returns the bytes as they stand, if a file.
    std::optional<std::vector<uint8_t>> lay_out(Layout layout)
    {
        const std::vector<uint8_t> old_bytes = scramble_score_table(old_table());
        std::optional<std::vector<uint8_t>> bytes;
        switch (layout) {
        case Layout::missing:
            break;
        case Layout::empty:
            bytes = std::vector<uint8_t>{};
            break;
        case Layout::short_file:
            // Four whole entries and the start of a fifth.
            bytes = std::vector<uint8_t>(old_bytes.begin(), old_bytes.begin() + 100);
            break;
        case Layout::garbage:
            bytes = garbage_bytes(high_score_file_bytes, 336);
            break;
        case Layout::garbage_names:
            // Garbage names (bytes the text glyphs cannot show) over low scores, so a save follows
            // and must carry those names over byte for byte.
            bytes = garbage_bytes(high_score_file_bytes, 20);
            for (size_t k = 0; k < high_score_count; ++k) {
                const uint16_t low_word = static_cast<uint16_t>((100 - k) ^ high_score_mask);
                (*bytes)[24 * k + 20] = static_cast<uint8_t>(high_score_mask & 0xFF);
                (*bytes)[24 * k + 21] = static_cast<uint8_t>(high_score_mask >> 8);
                (*bytes)[24 * k + 22] = static_cast<uint8_t>(low_word & 0xFF);
                (*bytes)[24 * k + 23] = static_cast<uint8_t>(low_word >> 8);
            }
            break;
        case Layout::longer: {
            bytes = old_bytes;
            const std::vector<uint8_t> tail = garbage_bytes(64, 64);
            bytes->insert(bytes->end(), tail.begin(), tail.end());
            break;
        }
        case Layout::file_is_a_directory:
            // Opens, reads nothing; and no file can be renamed over a folder that holds something.
            fs::create_directory(score_file());
            std::ofstream(score_file() / "keep") << "x";
            return std::nullopt;
        case Layout::unreadable_file:
        case Layout::read_only_folder:
            bytes = old_bytes;
            break;
        }
        if (bytes)
            write_bytes(score_file(), *bytes);
        if (layout == Layout::unreadable_file) {
            fs::permissions(score_file(), fs::perms::none);
            open_folder_to_everyone();
        }
        if (layout == Layout::read_only_folder) {
            // The file itself may be written; only the folder refuses the new one beside it.
            fs::permissions(score_file(), fs::perms::all);
            open_folder_to_everyone();
            fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
        }
        return bytes;
    }

    void open_folder_to_everyone()
    {
        fs::permissions(folder_.path(), fs::perms::all);
        fs::permissions(folder_ / "out", fs::perms::all);
    }

    // Permissions stop root from nothing; such cases run as an unprivileged user, or are skipped.
    bool needs_unprivileged_user(Layout layout) const
    {
        return geteuid() == 0 && (layout == Layout::unreadable_file || layout == Layout::read_only_folder);
    }

    ScratchFolder folder_{"scorefile"};
};

// What the game should have loaded from the file as the case laid it out.
ScoreTable expected_loaded_table(Layout layout, const std::optional<std::vector<uint8_t>>& bytes)
{
    if (layout == Layout::unreadable_file || !bytes)
        return blank_score_table();
    return unscramble_score_file(*bytes);
}

TEST_P(ScoreFileFaultTest, GameStartsPlaysAndNamesAndTheFileIsTheOldTableOrTheNewOne)
{
    const FaultCase& fault = GetParam();
    const auto bytes = lay_out(fault.layout);
    ProgramStart start{folder_.path()};
    if (needs_unprivileged_user(fault.layout)) {
        // Probe that the switch works here, and that such a user may run the program, before relying on it.
        const pid_t probe = fork();
        if (probe == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0 || setgroups(0, nullptr) != 0 ||
                setgid(unprivileged_gid) != 0 || setuid(unprivileged_uid) != 0)
                _exit(1);
            execl(KORVANTIS_BINARY, KORVANTIS_BINARY, "--version", static_cast<char*>(nullptr));
            _exit(1);
        }
        int status = 0;
        waitpid(probe, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            GTEST_SKIP() << "running as root, and no unprivileged user can run the program here, so "
                            "permissions cannot be tested (a folder named vostrum.dat still covers an "
                            "unreadable file and a failed save)";
        start.as_user = std::make_pair(unprivileged_uid, unprivileged_gid);
    }
    const ProgramOutcome outcome = run_program(start, qualifying_game_script("out/"));
    ASSERT_TRUE(outcome.clean()) << outcome;

    const std::string at_start = read_text(folder_ / "out/start.json");
    const std::string game_over = read_text(folder_ / "out/game_over.json");
    const std::string named = read_text(folder_ / "out/named.json");
    ASSERT_FALSE(game_over.empty()) << "the game did not start or reach its end";
    ASSERT_FALSE(named.empty());
    ASSERT_EQ(state_number(game_over, "balls_left"), 0) << "the game was not over in time";
    const auto score = state_number(game_over, "score");
    ASSERT_TRUE(score && *score > 0);

    const ScoreTable loaded = expected_loaded_table(fault.layout, bytes);
    EXPECT_EQ(state_high_scores(at_start), loaded) << "the table as loaded at start-up";
    const ScoreTable entered = insert_score(loaded, static_cast<uint32_t>(*score), typed_name);
    EXPECT_EQ(state_high_scores(named), entered) << "the table in play, saved or not";

    // On disk: the old bytes or the new table, never anything in between.
    if (fault.layout == Layout::file_is_a_directory) {
        EXPECT_TRUE(fs::is_directory(score_file()));
    } else if (fault.save_succeeds && entered != loaded) {
        EXPECT_EQ(read_bytes(score_file()), scramble_score_table(entered)) << "the new table, 336 bytes";
    } else if (bytes) {
        EXPECT_EQ(read_bytes(score_file()), *bytes) << "the old file, untouched";
    }
    if (!fault.save_succeeds)
        EXPECT_NE(outcome.stderr_text.find("cannot save vostrum.dat"), std::string::npos)
            << outcome.stderr_text;
    else
        EXPECT_EQ(outcome.stderr_text, "");
    // Nothing half-written is left beside it.
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().rfind("vostrum.dat.", 0), std::string::npos)
            << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ScoreFileFaultTest,
    ::testing::Values(FaultCase{"missing", Layout::missing, true}, FaultCase{"empty", Layout::empty, true},
                      FaultCase{"short", Layout::short_file, true},
                      FaultCase{"garbage", Layout::garbage, true},
                      FaultCase{"garbage_names", Layout::garbage_names, true},
                      FaultCase{"longer", Layout::longer, true},
                      FaultCase{"file_is_a_directory", Layout::file_is_a_directory, false},
                      FaultCase{"unreadable_file", Layout::unreadable_file, false},
                      FaultCase{"read_only_folder", Layout::read_only_folder, false}),
    [](const ::testing::TestParamInfo<FaultCase>& param_info) { return param_info.param.name; });

// ---- Killed part-way through a save ----

constexpr int kill_runs = 200;
constexpr uint64_t kill_seed = 0x4B494C4C;

// Watches the folder for the temporary file of a save and for its rename onto the real name.
class SaveWatch {
  public:
    explicit SaveWatch(const fs::path& folder)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~SaveWatch()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // Reads what happened so far; sets the times of the first create and rename seen.
    void poll()
    {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len ? event->name : "";
                if ((event->mask & IN_CREATE) && name.rfind("vostrum.dat.", 0) == 0 && !created)
                    created = Clock::now();
                if ((event->mask & IN_MOVED_TO) && name == high_score_file && !renamed)
                    renamed = Clock::now();
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    std::optional<Clock::time_point> created;
    std::optional<Clock::time_point> renamed;

  private:
    int fd_ = -1;
};

struct KillTally {
    int before_save = 0;
    int during_save = 0; // the temporary file stood, the rename had not happened
    int after_save = 0;
    int temporary_left = 0;
};

TEST(ScoreFileKillTest, KilledAtRandomPointsTheFileIsAlwaysTheOldTableOrTheNewOneAndTheGameStarts)
{
    const std::vector<uint8_t> old_bytes = scramble_score_table(old_table());
    const std::string script = qualifying_game_script("");

    // One whole run first: how long the run lasts and how long its save takes, in real time.
    std::vector<uint8_t> new_bytes;
    Clock::duration run_time{};
    Clock::duration save_time{};
    {
        ScratchFolder folder("kill-measure");
        ASSERT_TRUE(folder.ok());
        write_bytes(folder / high_score_file, old_bytes);
        std::ofstream(folder / "script.txt") << script;
        SaveWatch watch(folder.path());
        ASSERT_TRUE(watch.ok());
        const auto started = Clock::now();
        const pid_t pid = start_program({folder.path()});
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) != pid)
            watch.poll();
        run_time = Clock::now() - started;
        watch.poll();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text(folder / "stderr.txt");
        ASSERT_TRUE(watch.created && watch.renamed) << "the run saved no table";
        save_time = *watch.renamed - *watch.created;
        new_bytes = read_bytes(folder / high_score_file);
        const auto score = state_number(read_text(folder / "game_over.json"), "score");
        ASSERT_TRUE(score);
        ASSERT_EQ(new_bytes,
                  scramble_score_table(insert_score(old_table(), static_cast<uint32_t>(*score), typed_name)));
    }
    const auto save_window = std::max<Clock::duration>(3 * save_time, std::chrono::microseconds(300));

    std::mt19937_64 random(kill_seed);
    KillTally tally;
    for (int run = 0; run < kill_runs; ++run) {
        SCOPED_TRACE(::testing::Message() << "kill " << run << " of seed " << kill_seed);
        ScratchFolder folder("kill");
        ASSERT_TRUE(folder.ok());
        write_bytes(folder / high_score_file, old_bytes);
        std::ofstream(folder / "script.txt") << script;
        SaveWatch watch(folder.path());
        ASSERT_TRUE(watch.ok());

        // Half the kills anywhere in the run, half within the save's own moments.
        const bool aim_at_save = random() % 2 == 0;
        const auto delay = std::chrono::nanoseconds(
            random() % static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 aim_at_save ? save_window : run_time)
                                                 .count() +
                                             1));
        const auto started = Clock::now();
        const pid_t pid = start_program({folder.path()});
        bool killed = false;
        std::optional<Clock::time_point> kill_at =
            aim_at_save ? std::nullopt : std::optional(started + delay);
        for (;;) {
            watch.poll();
            if (aim_at_save && !kill_at && watch.created)
                kill_at = *watch.created + delay;
            if (kill_at && Clock::now() >= *kill_at) {
                kill(pid, SIGKILL);
                killed = true;
                break;
            }
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                break; // it finished first: the run ended, nothing to kill
        }
        if (killed) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
        watch.poll();
        if (!watch.created)
            ++tally.before_save;
        else if (!watch.renamed)
            ++tally.during_save;
        else
            ++tally.after_save;

        const std::vector<uint8_t> on_disk = read_bytes(folder / high_score_file);
        ASSERT_TRUE(on_disk == old_bytes || on_disk == new_bytes)
            << "the file is neither the old table nor the new one: " << on_disk.size() << " bytes";
        for (const auto& entry : fs::directory_iterator(folder.path()))
            tally.temporary_left += entry.path().filename().string().rfind("vostrum.dat.", 0) == 0 ? 1 : 0;

        // And the game starts on what the kill left, with the table the file holds.
        std::ofstream(folder / "start.txt") << "1000 state start.json\n";
        ProgramStart again{folder.path()};
        again.script_name = "start.txt";
        const ProgramOutcome restarted = wait_for_program(start_program(again), folder.path());
        ASSERT_TRUE(restarted.clean()) << restarted;
        ASSERT_EQ(state_high_scores(read_text(folder / "start.json")), unscramble_score_file(on_disk));
        if (HasFailure())
            folder.keep();
    }
    std::cout << kill_runs << " kills: " << tally.before_save << " before the save, " << tally.during_save
              << " during it, " << tally.after_save << " after it; " << tally.temporary_left
              << " temporary files left behind; a whole run takes "
              << std::chrono::duration<double, std::milli>(run_time).count() << " ms, a save "
              << std::chrono::duration<double, std::micro>(save_time).count() << " us\n";
    // The save writes an unnamed file and names it only when complete, so the
    // moment between its name and the rename is a few microseconds: kills in the
    // middle of the write itself are counted as before it here, and are aimed
    // at directly by the platform's own file test.
    EXPECT_GT(tally.before_save, 0) << "no kill landed before a save";
    EXPECT_GT(tally.during_save + tally.after_save, 0) << "no kill landed once a save had begun";
}

} // namespace
