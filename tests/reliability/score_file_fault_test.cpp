// Score-file faults on the built program: odd, shared and unwritable files, hostile machines, kills.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>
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

// Every run of a test here ends well within this, or is killed and fails.
constexpr auto run_time_limit = std::chrono::seconds(120);

std::string losing_game(Script& script)
{
    script.at(2000, "key a").at(3000, "key b").at(3100, "shift left");
    return script.str();
}

// The losing game, named at the editor, with the state written at start-up, at
// the end of the game and after the entry (into `output_folder`).
std::string qualifying_game_script(std::string_view output_folder, std::string_view name = typed_name)
{
    const std::string out(output_folder);
    Script script;
    script.at(1000, "state " + out + "start.json");
    losing_game(script);
    script.at(game_over_ms, "state " + out + "game_over.json");
    script.at(name_typed_ms, "text " + std::string(name)).at(name_typed_ms, "key enter");
    script.at(after_entry_ms, "state " + out + "named.json");
    return script.str();
}

// The same game with no state written: for runs where no file may grow past a few bytes.
std::string quiet_qualifying_game_script()
{
    Script script;
    losing_game(script);
    script.at(name_typed_ms, "text " + std::string(typed_name)).at(name_typed_ms, "key enter");
    script.at(after_entry_ms, "quit");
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

// A group other than the tests' own, for the file's group to be kept.
gid_t other_group()
{
    if (const group* games = getgrnam("games"))
        return games->gr_gid;
    return unprivileged_gid;
}

// Files the tests put beside the score file themselves; anything else left there is litter.
const std::set<std::string> own_files = {"script.txt", "stdout.txt", "stderr.txt", "out",
                                         "shared",     "disk",       "fill"};

// What is in `folder` besides the score file, the tests' own files and `also_own`.
std::vector<std::string> litter_in(const fs::path& folder, const std::set<std::string>& also_own = {})
{
    std::vector<std::string> litter;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name != high_score_file && own_files.count(name) == 0 && also_own.count(name) == 0)
            litter.push_back(name);
    }
    std::sort(litter.begin(), litter.end());
    return litter;
}

bool is_a_fifo(const fs::path& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// ---- One game, one fault: the table in play, on screen and on disk ----

enum class Layout : uint8_t {
    missing,
    empty,
    short_file,
    garbage,
    garbage_names,
    longer,
    file_is_a_directory,
    fifo,
    unreadable_file,
    read_only_folder,          // a shared file in a folder the player may not write
    short_in_read_only_folder, // the same, shorter than a whole table
    private_file,              // mode 0600
    shared_group_file,         // mode 0664, of another group
    symlink_to_shared,         // a link to the file in another folder
    read_only_file,            // mode 0444, whoever runs the game
    full_disk,                 // a tiny file system with no room left
};

// The machine the game runs on.
struct Machine {
    bool other_user = false;             // as an unprivileged user, when the tests run as root
    bool no_proc = false;                // an empty /proc (root only)
    bool no_unnamed_files = false;       // a file system without O_TMPFILE
    bool size_limit = false;             // RLIMIT_FSIZE of 200 bytes: no file grows past that
    bool full_without_fallocate = false; // a full disk that reserves nothing: writes stop at the file's end
};

constexpr Machine as_is{};
constexpr Machine unprivileged{.other_user = true};
constexpr Machine no_proc{.no_proc = true};
constexpr Machine no_proc_unprivileged{.other_user = true, .no_proc = true};
constexpr Machine no_unnamed_files{.no_unnamed_files = true};
constexpr Machine size_limit{.size_limit = true};
constexpr Machine no_unnamed_files_size_limit{.no_unnamed_files = true, .size_limit = true};
constexpr Machine unprivileged_size_limit{.other_user = true, .size_limit = true};
constexpr Machine unprivileged_full_without_fallocate{.other_user = true, .full_without_fallocate = true};

enum class OnDisk : uint8_t {
    new_table, // the old table with the named entry in it
    old_bytes, // the file byte for byte as it was
    untouched, // what stands under the name is what stood there
};

struct FaultCase {
    std::string name;
    Layout layout;
    Machine machine;
    OnDisk on_disk;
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

    // Where the game runs: the scratch folder, or the tiny file system in it.
    fs::path game_folder() const
    {
        return GetParam().layout == Layout::full_disk ? folder_ / "disk" : folder_.path();
    }
    // The real file behind the name.
    fs::path score_file() const
    {
        return GetParam().layout == Layout::symlink_to_shared ? folder_ / "shared" / high_score_file
                                                              : game_folder() / high_score_file;
    }

    // Lays out the file (and its folder) for the case; returns the bytes as they stand, if a file.
    std::optional<std::vector<uint8_t>> lay_out(Layout layout)
    {
        const std::vector<uint8_t> old_bytes = scramble_score_table(old_table());
        std::optional<std::vector<uint8_t>> bytes = old_bytes;
        switch (layout) {
        case Layout::missing:
            return std::nullopt;
        case Layout::empty:
            bytes = std::vector<uint8_t>{};
            break;
        case Layout::short_file:
        case Layout::short_in_read_only_folder:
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
            const std::vector<uint8_t> tail = garbage_bytes(64, 64);
            bytes->insert(bytes->end(), tail.begin(), tail.end());
            break;
        }
        case Layout::file_is_a_directory:
            // Opens, reads nothing; and no file can be renamed over a folder that holds something.
            fs::create_directory(score_file());
            std::ofstream(score_file() / "keep") << "x";
            return std::nullopt;
        case Layout::fifo:
            // Opened as it stands, this would hold up the start-up for good.
            mkfifo(score_file().c_str(), 0644);
            return std::nullopt;
        case Layout::symlink_to_shared:
            fs::create_directory(folder_ / "shared");
            fs::create_symlink(fs::path("shared") / high_score_file, folder_ / high_score_file);
            break;
        case Layout::full_disk:
            disk_ = std::make_unique<PrivateTmpfs>(game_folder(), "size=64k");
            if (!disk_->ok())
                return std::nullopt;
            break;
        default:
            break;
        }
        write_bytes(score_file(), *bytes);
        switch (layout) {
        case Layout::unreadable_file:
            fs::permissions(score_file(), fs::perms::none);
            open_folder_to_everyone();
            break;
        case Layout::read_only_folder:
        case Layout::short_in_read_only_folder:
            // The file itself may be written; only the folder refuses the new one beside it.
            fs::permissions(score_file(), fs::perms::all);
            open_folder_to_everyone();
            // The test's own files are made while it still can; they may be written.
            for (const char* own : {"script.txt", "stdout.txt", "stderr.txt"}) {
                std::ofstream(folder_ / own).flush();
                fs::permissions(folder_ / own, fs::perms::all);
            }
            fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
            break;
        case Layout::private_file:
            chmod(score_file().c_str(), 0600);
            break;
        case Layout::shared_group_file:
            if (geteuid() == 0 && chown(score_file().c_str(), 0, other_group()) != 0)
                ADD_FAILURE() << "could not give the file another group";
            chmod(score_file().c_str(), 0664);
            break;
        case Layout::read_only_file:
            chmod(score_file().c_str(), 0444);
            break;
        case Layout::full_disk:
            fill_up(game_folder());
            break;
        default:
            break;
        }
        return bytes;
    }

    void open_folder_to_everyone()
    {
        fs::permissions(folder_.path(), fs::perms::all);
        fs::permissions(folder_ / "out", fs::perms::all);
    }

    // How the program is started for the case, or why it cannot be here.
    std::optional<ProgramStart> program_start(Machine machine, std::string& why_not)
    {
        ProgramStart start{folder_.path()};
        if (GetParam().layout == Layout::full_disk)
            start.working_folder = game_folder();
        const bool other_user = machine.other_user && geteuid() == 0;
        if (other_user)
            start.as_user = std::make_pair(unprivileged_uid, unprivileged_gid);
        if (machine.no_proc && machine.other_user) {
            // A folder and a file the other user may write, as a shared score file is to its players.
            open_folder_to_everyone();
            std::error_code ignored;
            fs::permissions(score_file(), fs::perms::all, ignored);
        }
        start.without_proc = machine.no_proc;
        start.without_unnamed_files = machine.no_unnamed_files;
        if (machine.size_limit)
            start.file_size_limit = 200;
        if (machine.full_without_fallocate)
            start.preload = KORVANTIS_FULL_DISK_SHIM;
        if (start.without_proc && geteuid() != 0) {
            why_not = "hiding /proc needs root (a mount namespace of the program's own)";
            return std::nullopt;
        }
        if (start.without_unnamed_files && !file_system_filter::available) {
            why_not = "no seccomp filter for this processor to take O_TMPFILE away";
            return std::nullopt;
        }
        if ((other_user || start.without_proc || start.without_unnamed_files) &&
            !program_starts_under(start)) {
            why_not = other_user ? "running as root, and no unprivileged user can run the program here"
                      : start.without_proc ? "no mount namespace with an empty /proc can be had here"
                                           : "no seccomp filter can be installed here";
            return std::nullopt;
        }
        return start;
    }

    TempFolder folder_{"scorefile", TempFolder::Use::apart};
    std::unique_ptr<PrivateTmpfs> disk_;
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
    if (fault.layout == Layout::full_disk && geteuid() != 0)
        GTEST_SKIP()
            << "a tiny file system needs root; the file-size limit row covers a write that does not fit";
    const auto bytes = lay_out(fault.layout);
    if (fault.layout == Layout::full_disk && !disk_->ok())
        GTEST_SKIP()
            << "no tmpfs can be mounted here; the file-size limit row covers a write that does not fit";
    std::string why_not;
    const std::optional<ProgramStart> start = program_start(fault.machine, why_not);
    if (!start)
        GTEST_SKIP() << why_not;
    struct stat before_name {};
    lstat((game_folder() / high_score_file).c_str(), &before_name);
    struct stat before {};
    stat(score_file().c_str(), &before);
    // Under a file-size limit no state can be written; the save's own report tells what happened.
    const bool with_states = !fault.machine.size_limit;
    const std::string out = start->working_folder ? (folder_ / "out").string() + "/" : "out/";
    const Clock::time_point started = Clock::now();
    const ProgramOutcome outcome = run_program(
        *start, with_states ? qualifying_game_script(out) : quiet_qualifying_game_script(), run_time_limit);
    const auto run_time = Clock::now() - started;
    ASSERT_TRUE(outcome.clean()) << outcome;
    if (fault.layout == Layout::fifo) {
        EXPECT_LT(run_time, std::chrono::seconds(10)) << "a FIFO under the name held up the run";
    }

    ScoreTable loaded = expected_loaded_table(fault.layout, bytes);
    std::optional<ScoreTable> entered;
    if (with_states) {
        const std::string at_start = read_text(folder_ / "out/start.json");
        const std::string game_over = read_text(folder_ / "out/game_over.json");
        const std::string named = read_text(folder_ / "out/named.json");
        ASSERT_FALSE(game_over.empty()) << "the game did not start or reach its end";
        ASSERT_FALSE(named.empty());
        ASSERT_EQ(state_number(game_over, "balls_left"), 0) << "the game was not over in time";
        const auto score = state_number(game_over, "score");
        ASSERT_TRUE(score && *score > 0);
        EXPECT_EQ(state_high_scores(at_start), loaded) << "the table as loaded at start-up";
        entered = insert_score(loaded, static_cast<uint32_t>(*score), typed_name);
        EXPECT_EQ(state_high_scores(named), *entered) << "the table in play, saved or not";
    }

    // Its kind, mode, owner and group are what they were, and a link stays a link to the same file.
    struct stat after {};
    ASSERT_EQ(lstat((game_folder() / high_score_file).c_str(), &after), 0);
    struct stat real_after {};
    ASSERT_EQ(stat(score_file().c_str(), &real_after), 0);
    if (fault.layout != Layout::missing) {
        EXPECT_EQ(after.st_mode & S_IFMT, before_name.st_mode & S_IFMT) << "the kind of file under the name";
        if (fault.layout == Layout::symlink_to_shared) {
            EXPECT_EQ(fs::read_symlink(folder_ / high_score_file), fs::path("shared") / high_score_file);
            EXPECT_EQ(litter_in(folder_ / "shared"), std::vector<std::string>{});
        }
        EXPECT_EQ(real_after.st_mode & 07777, before.st_mode & 07777) << std::oct << real_after.st_mode;
        // Owner and group stay where the saving user may set them: always as
        // root, and when the file is written in place.
        if (!start->as_user || fault.layout == Layout::read_only_folder) {
            EXPECT_EQ(real_after.st_gid, before.st_gid) << "the file's group";
            EXPECT_EQ(real_after.st_uid, before.st_uid) << "the file's owner";
        }
    }

    // On disk: the named entry among every entry that was there, or the file as it was.
    if (fault.layout == Layout::unreadable_file)
        fs::permissions(score_file(), fs::perms::owner_read, fs::perm_options::add);
    switch (fault.on_disk) {
    case OnDisk::new_table:
        ASSERT_TRUE(entered);
        ASSERT_NE(*entered, loaded) << "the game's score did not enter the table";
        EXPECT_EQ(read_bytes(score_file()), scramble_score_table(*entered)) << "the new table, 336 bytes";
        break;
    case OnDisk::old_bytes:
        ASSERT_TRUE(bytes);
        EXPECT_EQ(read_bytes(score_file()), *bytes) << "the old file, byte for byte";
        break;
    case OnDisk::untouched:
        break;
    }
    if (fault.layout == Layout::fifo) {
        EXPECT_TRUE(is_a_fifo(game_folder() / high_score_file)) << "the FIFO is still there, never written";
    }

    const bool saved = fault.on_disk == OnDisk::new_table || (entered && *entered == loaded);
    if (!saved)
        EXPECT_NE(outcome.stderr_text.find("cannot save vostrum.dat"), std::string::npos)
            << outcome.stderr_text;
    else
        EXPECT_EQ(outcome.stderr_text, "");
    EXPECT_EQ(litter_in(game_folder()), std::vector<std::string>{}) << "nothing but the score file is left";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, ScoreFileFaultTest,
    ::testing::Values(
        FaultCase{"missing",                     Layout::missing,             as_is,                       OnDisk::new_table},
        FaultCase{"empty",                       Layout::empty,               as_is,                       OnDisk::new_table},
        FaultCase{"short",                       Layout::short_file,          as_is,                       OnDisk::new_table},
        FaultCase{"garbage",                     Layout::garbage,             as_is,                       OnDisk::old_bytes},
        FaultCase{"garbage_names",               Layout::garbage_names,       as_is,                       OnDisk::new_table},
        FaultCase{"longer",                      Layout::longer,              as_is,                       OnDisk::new_table},
        FaultCase{"file_is_a_directory",         Layout::file_is_a_directory, as_is,                       OnDisk::untouched},
        FaultCase{"fifo",                        Layout::fifo,                as_is,                       OnDisk::untouched},
        FaultCase{"unreadable_file",             Layout::unreadable_file,     unprivileged,                OnDisk::old_bytes},
        // The unnamed file, named without /proc.
        FaultCase{"no_proc",                     Layout::missing,             no_proc,                     OnDisk::new_table},
        FaultCase{"no_proc_old_table",           Layout::garbage_names,       no_proc,                     OnDisk::new_table},
        FaultCase{"no_proc_unprivileged",        Layout::short_file,          no_proc_unprivileged,        OnDisk::new_table},
        // The named temporary file.
        FaultCase{"no_unnamed_files",            Layout::private_file,        no_unnamed_files,            OnDisk::new_table},
        // In place.
        FaultCase{"read_only_folder",            Layout::read_only_folder,    unprivileged,                OnDisk::new_table},
        FaultCase{"private_file",                Layout::private_file,        as_is,                       OnDisk::new_table},
        FaultCase{"shared_group_file",           Layout::shared_group_file,   as_is,                       OnDisk::new_table},
        FaultCase{"symlink_to_shared",           Layout::symlink_to_shared,   as_is,                       OnDisk::new_table},
        FaultCase{"read_only_file",              Layout::read_only_file,      as_is,                       OnDisk::old_bytes},
        // No room for the new table, whichever way it is written.
        FaultCase{"full_disk",                   Layout::full_disk,           as_is,                       OnDisk::old_bytes},
        FaultCase{"full_disk_no_unnamed_files",  Layout::full_disk,           no_unnamed_files,            OnDisk::old_bytes},
        FaultCase{"size_limit",                  Layout::short_file,          size_limit,                  OnDisk::old_bytes},
        FaultCase{"size_limit_no_unnamed_files", Layout::short_file,          no_unnamed_files_size_limit, OnDisk::old_bytes},
        FaultCase{"size_limit_in_place",         Layout::read_only_folder,    unprivileged_size_limit,     OnDisk::old_bytes},
        // In place on a full disk that reserves nothing: a short write, then no room.
        FaultCase{"full_disk_in_place_short_write", Layout::short_in_read_only_folder, unprivileged_full_without_fallocate, OnDisk::old_bytes}),
    [](const ::testing::TestParamInfo<FaultCase>& param_info) { return param_info.param.name; });
// clang-format on

// ---- A FIFO in the file's place ----

TEST(ScoreFileFifoTest, StartUpReachesTheTitleWithinASecond)
{
    TempFolder folder("fifo", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    ASSERT_EQ(mkfifo((folder / high_score_file).c_str(), 0644), 0);
    std::ofstream(folder / "script.txt") << Script().at(1000, "state title.json").at(1100, "quit").str();
    const Clock::time_point started = Clock::now();
    const ProgramOutcome outcome =
        wait_for_program(start_program({folder.path()}), folder.path(), {}, std::chrono::seconds(1));
    EXPECT_FALSE(outcome.timed_out) << "start-up did not reach the title within a second";
    ASSERT_TRUE(outcome.clean()) << outcome;
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
    const auto title = state_high_scores(read_text(folder / "title.json"));
    EXPECT_EQ(title, blank_score_table()) << "a FIFO reads as no file";
    EXPECT_TRUE(is_a_fifo(folder / high_score_file));
    if (HasFailure())
        folder.keep();
}

// ---- Two games in one folder ----

// Both tables a pair of saves can leave, in either order; equal scores go below.
std::vector<std::vector<uint8_t>> both_entries(const ScoreTable& old, uint32_t score_a,
                                               std::string_view name_a, uint32_t score_b,
                                               std::string_view name_b)
{
    return {scramble_score_table(insert_score(insert_score(old, score_a, name_a), score_b, name_b)),
            scramble_score_table(insert_score(insert_score(old, score_b, name_b), score_a, name_a))};
}

// Reads a FIFO whole once its writer comes, within `limit`; empty if none came.
std::string read_fifo(const fs::path& path, std::chrono::steady_clock::duration limit)
{
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return text;
    const Clock::time_point give_up = Clock::now() + limit;
    bool writer_seen = false;
    while (Clock::now() < give_up) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 10) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
            writer_seen = true;
        } else if (got == 0 && writer_seen) {
            break;
        } else if (got == 0) {
            // No writer yet: POLLHUP says so until one opens the FIFO.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    close(fd);
    return text;
}

TEST(ScoreFileTwoGamesTest, AGameThatSavesAfterAnotherKeepsTheOthersEntry)
{
    TempFolder folder("two-games", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    fs::create_directory(folder / "a");
    fs::create_directory(folder / "b");
    write_bytes(folder / high_score_file, scramble_score_table(old_table()));
    // B loads the table, then waits while A plays, names and saves; then B saves.
    // B waits in its state at 1000 ms, written into a FIFO that is read only once
    // A is done; the state just before it says that B has loaded the table.
    ASSERT_EQ(mkfifo((folder / "b/start.json").c_str(), 0644), 0);
    std::ofstream(folder / "a.txt") << qualifying_game_script("a/", "ANNA");
    std::ofstream(folder / "b.txt") << Script().at(900, "state b/loaded.json").str()
                                    << qualifying_game_script("b/", "BERT");
    const pid_t b = start_program({folder.path(), "b.txt"});
    const Clock::time_point give_up = Clock::now() + run_time_limit;
    while (!fs::exists(folder / "b/loaded.json") && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const ProgramOutcome a =
        wait_for_program(start_program({folder.path(), "a.txt"}), folder.path(), {}, run_time_limit);
    const std::string b_at_start = read_fifo(folder / "b/start.json", run_time_limit);
    const ProgramOutcome b_outcome = wait_for_program(b, folder.path(), {}, run_time_limit);
    EXPECT_EQ(state_high_scores(b_at_start), old_table()) << "B loaded the table before A saved";
    ASSERT_TRUE(a.clean()) << a;
    ASSERT_TRUE(b_outcome.clean()) << b_outcome;

    const auto score_a = state_number(read_text(folder / "a/game_over.json"), "score");
    const auto score_b = state_number(read_text(folder / "b/game_over.json"), "score");
    ASSERT_TRUE(score_a && score_b);
    const ScoreTable with_a = insert_score(old_table(), static_cast<uint32_t>(*score_a), "ANNA");
    EXPECT_EQ(read_bytes(folder / high_score_file),
              scramble_score_table(insert_score(with_a, static_cast<uint32_t>(*score_b), "BERT")))
        << "B's entry went into the table A left";
    EXPECT_EQ(state_high_scores(read_text(folder / "b/named.json")),
              insert_score(old_table(), static_cast<uint32_t>(*score_b), "BERT"))
        << "B's screen shows the table as B's player saw it";
    if (HasFailure())
        folder.keep();
}

TEST(ScoreFileTwoGamesTest, PairsStartedTogetherBothKeepTheirEntries)
{
    constexpr int pairs = 20;
    for (int pair = 0; pair < pairs; ++pair) {
        SCOPED_TRACE(::testing::Message() << "pair " << pair);
        TempFolder folder("pair", TempFolder::Use::apart);
        ASSERT_TRUE(folder.ok());
        fs::create_directory(folder / "a");
        fs::create_directory(folder / "b");
        write_bytes(folder / high_score_file, scramble_score_table(old_table()));
        std::ofstream(folder / "a.txt") << qualifying_game_script("a/", "ANNA");
        std::ofstream(folder / "b.txt") << qualifying_game_script("b/", "BERT");
        const pid_t a = start_program({folder.path(), "a.txt"});
        const pid_t b = start_program({folder.path(), "b.txt"});
        const ProgramOutcome a_outcome = wait_for_program(a, folder.path(), {}, run_time_limit);
        const ProgramOutcome b_outcome = wait_for_program(b, folder.path(), {}, run_time_limit);
        ASSERT_TRUE(a_outcome.clean()) << a_outcome;
        ASSERT_TRUE(b_outcome.clean()) << b_outcome;
        const auto score_a = state_number(read_text(folder / "a/game_over.json"), "score");
        const auto score_b = state_number(read_text(folder / "b/game_over.json"), "score");
        ASSERT_TRUE(score_a && score_b);
        const auto expected = both_entries(old_table(), static_cast<uint32_t>(*score_a), "ANNA",
                                           static_cast<uint32_t>(*score_b), "BERT");
        ASSERT_NE(std::find(expected.begin(), expected.end(), read_bytes(folder / high_score_file)),
                  expected.end())
            << "the file does not hold both names with every old entry: "
            << ::testing::PrintToString(unscramble_score_file(read_bytes(folder / high_score_file)));
        EXPECT_EQ(litter_in(folder.path(), {"a", "a.txt", "b", "b.txt"}), std::vector<std::string>{});
    }
}

// ---- A closed terminal at the name editor ----

TEST(ScoreFileHangUpTest, SighupAtTheNameEditorStoresTheNameTypedSoFar)
{
    TempFolder folder("hang-up", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    write_bytes(folder / high_score_file, scramble_score_table(old_table()));
    Script script;
    losing_game(script);
    script.at(game_over_ms, "state game_over.json");
    // At the editor with "AN" typed, the run waits in a state written into a
    // FIFO until the test reads it; the hang-up follows at once.
    script.at(name_typed_ms, "text AN").at(name_typed_ms + 500, "state editing.json");
    // Nothing more is typed; the run would go on for an hour of virtual time.
    script.at(3'600'000, "state late.json");
    std::ofstream(folder / "script.txt") << script.str();
    ASSERT_EQ(mkfifo((folder / "editing.json").c_str(), 0644), 0);
    const pid_t pid = start_program({folder.path()});
    const bool hung_up =
        !read_fifo(folder / "editing.json", run_time_limit).empty() && kill(pid, SIGHUP) == 0;
    const ProgramOutcome outcome = wait_for_program(pid, folder.path(), {}, run_time_limit);
    ASSERT_TRUE(hung_up) << "the run never reached the editor: " << outcome;
    ASSERT_TRUE(outcome.clean()) << "a hang-up ends the run as SIGTERM does: " << outcome;
    EXPECT_TRUE(read_text(folder / "late.json").empty()) << "the hang-up did not end the run";
    const auto score = state_number(read_text(folder / "game_over.json"), "score");
    ASSERT_TRUE(score);
    EXPECT_EQ(read_bytes(folder / high_score_file),
              scramble_score_table(insert_score(old_table(), static_cast<uint32_t>(*score), "AN")));
    EXPECT_EQ(litter_in(folder.path(), {"editing.json", "game_over.json"}), std::vector<std::string>{});
    if (HasFailure())
        folder.keep();
}

// ---- Another program holds the folder's lock ----

// `flock -x FOLDER sleep SECONDS`, as another program that keeps the lock; killed at the end.
class LockHolder {
  public:
    LockHolder(const fs::path& folder, int seconds)
    {
        const std::string folder_text = folder.string();
        const std::string seconds_text = std::to_string(seconds);
        pid_ = fork();
        if (pid_ == 0) {
            // A group of its own, so that its sleep goes with it.
            setpgid(0, 0);
            const int quiet = open("/dev/null", O_RDWR);
            if (quiet < 0 || dup2(quiet, 0) < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)
                _exit(126);
            execlp("flock", "flock", "-x", folder_text.c_str(), "sleep", seconds_text.c_str(), nullptr);
            _exit(127);
        }
        if (pid_ > 0)
            setpgid(pid_, pid_);
        // Held once a try of our own finds it taken.
        const int probe = open(folder_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const Clock::time_point give_up = Clock::now() + std::chrono::seconds(5);
        while (probe >= 0 && Clock::now() < give_up) {
            if (flock(probe, LOCK_EX | LOCK_NB) != 0) {
                holding_ = true;
                break;
            }
            flock(probe, LOCK_UN);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (probe >= 0)
            close(probe);
        started_ = Clock::now();
    }
    ~LockHolder()
    {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool holding() const { return holding_; }
    Clock::time_point started() const { return started_; }

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
    Clock::time_point started_{};
};

struct HeldLockCase {
    const char* name;
    int held_seconds;
    bool second_request; // SIGTERM while the end waits for the save
};

void PrintTo(const HeldLockCase& c, std::ostream* out)
{
    *out << c.name;
}

const HeldLockCase held_lock_cases[] = {
    // The game goes on; its end waits until the lock is let go, then saves.
    {"TheGameGoesOnAndItsEndWaitsForTheSave", 3, false},
    // Held past the lock's patience: the save goes on without it, and the end with it.
    {"ALockHeldPastItsPatienceIsSavedWithoutIt", 40, false},
    // A lock held for longer than anyone waits: a second request to end gives up.
    {"ASecondRequestToEndGivesUpAndNamesTheEntry", 60, true},
};

// How long a save waits for the lock, as the README gives it.
constexpr auto lock_patience = std::chrono::seconds(20);

class ScoreFileHeldLockTest : public testing::TestWithParam<HeldLockCase> {};

TEST_P(ScoreFileHeldLockTest, TheGameNeverFreezesAndTheEntryIsSavedOnceOrNamedAsNotSaved)
{
    const HeldLockCase& c = GetParam();
    TempFolder folder("held-lock", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    write_bytes(folder / high_score_file, scramble_score_table(old_table()));
    std::ofstream(folder / "script.txt") << qualifying_game_script("");
    const LockHolder holder(folder.path(), c.held_seconds);
    ASSERT_TRUE(holder.holding()) << "flock did not take the folder's lock";
    const pid_t pid = start_program({folder.path()});
    // Headless, the game runs free: the state after the entry follows the save at once, unless the save froze
    // it.
    bool named_in_time = false;
    bool asked_again = false;
    std::optional<Clock::time_point> asked_at;
    const ProgramOutcome outcome = wait_for_program(
        pid, folder.path(),
        [&] {
            if (!named_in_time && fs::exists(folder / "named.json"))
                named_in_time = Clock::now() - holder.started() < std::chrono::seconds(2);
            // A second after the end began to wait, it has said so; then the player asks again.
            if (c.second_request && !asked_again &&
                Clock::now() - holder.started() > std::chrono::seconds(4)) {
                asked_again = kill(pid, SIGTERM) == 0;
                asked_at = Clock::now();
            }
        },
        run_time_limit);
    const auto ended_after = Clock::now() - holder.started();
    ASSERT_TRUE(outcome.clean()) << outcome;
    EXPECT_TRUE(named_in_time) << "the game stood still while the save waited for the lock";
    const auto score = state_number(read_text(folder / "game_over.json"), "score");
    ASSERT_TRUE(score);
    EXPECT_NE(outcome.stderr_text.find("waiting to save the score " + std::to_string(*score) +
                                       " of ANNA in vostrum.dat"),
              std::string::npos)
        << "the end says what it waits for: " << outcome.stderr_text;
    if (c.second_request) {
        ASSERT_TRUE(asked_at);
        EXPECT_LT(Clock::now() - *asked_at, std::chrono::seconds(2)) << "the second request ended the wait";
        EXPECT_NE(outcome.stderr_text.find("the score " + std::to_string(*score) + " of ANNA was not saved"),
                  std::string::npos)
            << outcome.stderr_text;
        EXPECT_EQ(read_bytes(folder / high_score_file), scramble_score_table(old_table()));
    } else {
        const Clock::duration waited =
            std::min<Clock::duration>(std::chrono::seconds(c.held_seconds), lock_patience);
        EXPECT_GE(ended_after, waited - std::chrono::milliseconds(200))
            << "the end did not wait for the save";
        EXPECT_LT(ended_after, waited + std::chrono::seconds(3)) << "the end waited past the lock's patience";
        // Once, where the rule puts it: not lost, not twice.
        EXPECT_EQ(read_bytes(folder / high_score_file),
                  scramble_score_table(insert_score(old_table(), static_cast<uint32_t>(*score), "ANNA")));
    }
    EXPECT_EQ(litter_in(folder.path(), {"start.json", "game_over.json", "named.json"}),
              std::vector<std::string>{});
    if (HasFailure())
        folder.keep();
}

INSTANTIATE_TEST_SUITE_P(Lock, ScoreFileHeldLockTest, testing::ValuesIn(held_lock_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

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
                if ((event->mask & IN_CREATE) && name.rfind("vostrum.dat.", 0) == 0 && !created) {
                    created = Clock::now();
                    temporary = name;
                }
                if ((event->mask & IN_MOVED_TO) && name == high_score_file && !renamed)
                    renamed = Clock::now();
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    std::optional<Clock::time_point> created;
    std::optional<Clock::time_point> renamed;
    std::string temporary;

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
        TempFolder folder("kill-measure", TempFolder::Use::apart);
        ASSERT_TRUE(folder.ok());
        write_bytes(folder / high_score_file, old_bytes);
        std::ofstream(folder / "script.txt") << script;
        SaveWatch watch(folder.path());
        ASSERT_TRUE(watch.ok());
        const auto started = Clock::now();
        const ProgramOutcome outcome = wait_for_program(
            start_program({folder.path()}), folder.path(), [&] { watch.poll(); }, run_time_limit,
            Clock::duration::zero());
        run_time = Clock::now() - started;
        watch.poll();
        ASSERT_TRUE(outcome.clean()) << outcome;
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
        TempFolder folder("kill", TempFolder::Use::apart);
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
        std::optional<Clock::time_point> kill_at =
            aim_at_save ? std::nullopt : std::optional(started + delay);
        const ProgramOutcome outcome = wait_for_program(
            pid, folder.path(),
            [&] {
                watch.poll();
                if (aim_at_save && !kill_at && watch.created)
                    kill_at = *watch.created + delay;
                if (kill_at && Clock::now() >= *kill_at)
                    kill(pid, SIGKILL);
            },
            run_time_limit, Clock::duration::zero());
        ASSERT_FALSE(outcome.timed_out) << outcome;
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
        const ProgramOutcome restarted =
            wait_for_program(start_program(again), folder.path(), {}, run_time_limit);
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

// On a file system without unnamed files the save goes through a named
// temporary file. Killed while that file stands (at its flush), the save
// leaves it behind, and the old table as it was; the next save clears it away.
TEST(ScoreFileKillTest, KilledInTheNamedTemporaryFallbackTheNextSaveLeavesNoLitter)
{
    TempFolder folder("kill-fallback", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    ProgramStart start{folder.path()};
    start.without_unnamed_files = true;
    if (!file_system_filter::available || !program_starts_under(start))
        GTEST_SKIP() << "no seccomp filter can take O_TMPFILE away here";
    const std::vector<uint8_t> old_bytes = scramble_score_table(old_table());
    write_bytes(folder / high_score_file, old_bytes);

    start.killed_at_first_flush = true;
    const ProgramOutcome killed = run_program(start, qualifying_game_script(""), run_time_limit);
    ASSERT_FALSE(killed.exited) << killed;
    ASSERT_EQ(killed.signal, SIGSYS) << "killed by the filter at the flush";
    EXPECT_EQ(read_bytes(folder / high_score_file), old_bytes) << "a killed save leaves the old table";
    const std::set<std::string> states = {"start.json", "game_over.json", "named.json"};
    const std::vector<std::string> left_behind = litter_in(folder.path(), states);
    ASSERT_EQ(left_behind.size(), 1u) << "the temporary file the kill left";
    EXPECT_EQ(left_behind[0].rfind("vostrum.dat.", 0), 0u) << left_behind[0];

    start.killed_at_first_flush = false;
    const ProgramOutcome next = run_program(start, qualifying_game_script(""), run_time_limit);
    ASSERT_TRUE(next.clean()) << next;
    const auto score = state_number(read_text(folder / "game_over.json"), "score");
    ASSERT_TRUE(score);
    EXPECT_EQ(read_bytes(folder / high_score_file),
              scramble_score_table(insert_score(old_table(), static_cast<uint32_t>(*score), typed_name)));
    EXPECT_EQ(litter_in(folder.path(), states), std::vector<std::string>{})
        << "the dead save's temporary file is cleared away";
    if (HasFailure())
        folder.keep();
}

} // namespace
