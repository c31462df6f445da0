// The built program in a scratch folder: start it headless, wait or kill, and read what it leaves.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/game_state.h"
#include "file_system_filter.h"
#include "score_file.h"
#include "scores/high_score_file.h"
#include "temp_folder.h"

// Score entries compare and print here; the game itself never needs either.
inline bool operator==(const HighScoreEntry& a, const HighScoreEntry& b)
{
    return a.name == b.name && a.score == b.score;
}

inline std::ostream& operator<<(std::ostream& out, const HighScoreEntry& entry)
{
    out << '"';
    for (const uint8_t c : entry.name) {
        if (c >= 0x20 && c < 0x7F)
            out << static_cast<char>(c);
        else
            out << "\\x"
                << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
    }
    return out << "\" " << entry.score;
}

namespace reliability {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> read_bytes(const fs::path& path)
{
    const std::string text = read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct ProgramOutcome {
    bool exited = false;
    int exit_code = -1;
    int signal = 0;
    bool timed_out = false; // killed by the wait after its time limit
    std::string stderr_text;

    bool clean() const { return exited && exit_code == 0 && !timed_out && !has_sanitizer_report(); }
    bool has_sanitizer_report() const
    {
        return stderr_text.find("Sanitizer") != std::string::npos ||
               stderr_text.find("runtime error:") != std::string::npos;
    }
};

inline std::ostream& operator<<(std::ostream& out, const ProgramOutcome& outcome)
{
    if (outcome.exited)
        out << "exit code " << outcome.exit_code;
    else
        out << "killed by signal " << outcome.signal;
    if (outcome.timed_out)
        out << " after the wait's time limit";
    if (!outcome.stderr_text.empty())
        out << ", stderr:\n" << outcome.stderr_text;
    return out;
}

#ifdef KORVANTIS_BINARY
// How to start the program: its folder, the script, and the machine it finds.
struct ProgramStart {
    fs::path folder; // holds the script, stdout.txt and stderr.txt; the current directory
    std::string script_name = "script.txt";
    std::optional<std::pair<uid_t, gid_t>> as_user = std::nullopt;
    std::string audio_name = {}; // not empty: the speaker's WAV is written there
    // Another current directory (the script is then named by its full path).
    std::optional<fs::path> working_folder = std::nullopt;
    // An empty /proc, in a mount namespace of the program's own (root only).
    bool without_proc = false;
    // RLIMIT_FSIZE for the program, in bytes.
    std::optional<rlim_t> file_size_limit = std::nullopt;
    // A file system with no unnamed files (O_TMPFILE fails), and a kill at the
    // program's first fsync (file_system_filter.h).
    bool without_unnamed_files = false;
    bool killed_at_first_flush = false;
    // Not empty: the level set the run plays (--levels).
    std::string levels_path = {};
    // A library preloaded into the program (LD_PRELOAD), to bend what the system answers.
    std::string preload = {};
};

// Exit codes of the child when it could not set up what `start` asks for.
constexpr int cannot_set_up_streams = 126;
constexpr int cannot_switch_user = 125;
constexpr int cannot_change_folder = 124;
constexpr int cannot_hide_proc = 123;
constexpr int cannot_limit_file_size = 122;
constexpr int cannot_filter_system_calls = 121;

// The child after fork: sets up what `start` asks for and execs the program with `args`.
[[noreturn]] inline void exec_program_child(const ProgramStart& start, const char* const* args,
                                            char* const* environment = nullptr)
{
    // Nothing but async-signal-safe calls up to exec; every string was made before the fork.
    if (start.without_proc) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, "size=16k") != 0)
            _exit(cannot_hide_proc);
    }
    if (start.file_size_limit) {
        const rlimit limit{*start.file_size_limit, *start.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(cannot_limit_file_size);
    }
    // The program's own handling of these is what the tests look at, whatever the test run inherited.
    signal(SIGHUP, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (start.as_user) {
        if (setgroups(0, nullptr) != 0 || setgid(start.as_user->second) != 0 ||
            setuid(start.as_user->first) != 0)
            _exit(cannot_switch_user);
    }
    if (start.without_unnamed_files && !file_system_filter::install(start.killed_at_first_flush))
        _exit(cannot_filter_system_calls);
    execve(KORVANTIS_BINARY, const_cast<char* const*>(args), environment ? environment : environ);
    _exit(127);
}

// Forks and execs the program headless on the script in `start.folder`; returns the child's pid.
inline pid_t start_program(const ProgramStart& start)
{
    const std::string folder = start.working_folder ? start.working_folder->string() : start.folder.string();
    const std::string stderr_path = (start.folder / "stderr.txt").string();
    const std::string stdout_path = (start.folder / "stdout.txt").string();
    const std::string script =
        start.working_folder ? (start.folder / start.script_name).string() : start.script_name;
    std::array<const char*, 9> args = {KORVANTIS_BINARY, "--headless", "--script", script.c_str(), nullptr};
    size_t next_arg = 4;
    if (!start.audio_name.empty()) {
        args[next_arg++] = "--audio";
        args[next_arg++] = start.audio_name.c_str();
    }
    if (!start.levels_path.empty()) {
        args[next_arg++] = "--levels";
        args[next_arg++] = start.levels_path.c_str();
    }
    // The environment with the preloaded library, made before the fork.
    std::vector<std::string> environment_text;
    std::vector<char*> environment;
    if (!start.preload.empty()) {
        environment_text.push_back("LD_PRELOAD=" + start.preload);
        // A sanitizer build would refuse to start with a library ahead of its runtime.
        const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
        environment_text.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
                                   (sanitizer_options ? std::string(":") + sanitizer_options : ""));
        for (char** entry = environ; *entry; ++entry)
            environment_text.emplace_back(*entry);
        for (std::string& entry : environment_text)
            environment.push_back(entry.data());
        environment.push_back(nullptr);
    }
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    const int out = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(cannot_set_up_streams);
    if (chdir(folder.c_str()) != 0)
        _exit(cannot_change_folder);
    exec_program_child(start, args.data(), environment.empty() ? nullptr : environment.data());
}

// Whether the program starts at all under what `start` asks for (another
// user, no /proc, ...): runs `--version` that way, quietly.
inline bool program_starts_under(const ProgramStart& start)
{
    const std::array<const char*, 3> args = {KORVANTIS_BINARY, "--version", nullptr};
    const pid_t probe = fork();
    if (probe == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)
            _exit(cannot_set_up_streams);
        exec_program_child(start, args.data());
    }
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(probe, &status, WNOHANG) != probe) {
        if (std::chrono::steady_clock::now() >= give_up) {
            kill(probe, SIGKILL);
            waitpid(probe, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Long enough for the longest run of a sanitizer build, short of ctest's own limit.
constexpr auto default_program_time_limit = std::chrono::minutes(14);

// Waits for the child, calling `while_running` every few milliseconds until it
// ends; past `limit` it is killed, and the outcome says so.
// `poll_interval` zero watches without pause, for a moment that lasts microseconds.
inline ProgramOutcome
wait_for_program(pid_t pid, const fs::path& folder, const std::function<void()>& while_running = {},
                 std::chrono::steady_clock::duration limit = default_program_time_limit,
                 std::chrono::steady_clock::duration poll_interval = std::chrono::milliseconds(5))
{
    ProgramOutcome outcome;
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return outcome;
        if (std::chrono::steady_clock::now() >= give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            outcome.timed_out = true;
            break;
        }
        if (while_running)
            while_running();
        if (poll_interval > std::chrono::steady_clock::duration::zero())
            std::this_thread::sleep_for(while_running ? poll_interval : std::chrono::milliseconds(1));
    }
    outcome.exited = WIFEXITED(status);
    outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    outcome.stderr_text = read_text(folder / "stderr.txt");
    return outcome;
}

inline ProgramOutcome run_program(const ProgramStart& start, const std::string& script,
                                  std::chrono::steady_clock::duration limit = default_program_time_limit)
{
    std::ofstream(start.folder / start.script_name) << script;
    return wait_for_program(start_program(start), start.folder, {}, limit);
}

#endif

// A mount of this test process's own, gone when the process ends however it ends.
class PrivateTmpfs {
  public:
    PrivateTmpfs(const fs::path& where, std::string_view options) : where_(where)
    {
        if (geteuid() != 0 || !in_own_mount_namespace())
            return;
        fs::create_directory(where);
        mounted_ = mount("none", where.c_str(), "tmpfs", 0, std::string(options).c_str()) == 0;
    }
    ~PrivateTmpfs()
    {
        if (mounted_)
            umount2(where_.c_str(), MNT_DETACH);
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;
    bool ok() const { return mounted_; }

  private:
    static bool in_own_mount_namespace()
    {
        static const bool own =
            unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return own;
    }

    fs::path where_;
    bool mounted_ = false;
};

// Fills the file system under `folder` until a write no longer fits.
inline void fill_up(const fs::path& folder)
{
    const int fd = open((folder / "fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<char> block(4096, 'f');
    for (int i = 0; fd >= 0 && i < 100000; ++i) {
        if (write(fd, block.data(), block.size()) <= 0)
            break;
    }
    if (fd >= 0)
        close(fd);
}

// Builds a script line by line: "TIME COMMAND", TIME in virtual milliseconds.
class Script {
  public:
    Script& at(double ms, std::string_view command)
    {
        text_ << std::fixed;
        text_.precision(3);
        text_ << ms << ' ' << command << '\n';
        return *this;
    }
    std::string str() const { return text_.str(); }

  private:
    std::ostringstream text_;
};

// ---- The state file of the script's `state` command ----

// The first plain number under `name`; nullopt when there is none.
inline std::optional<long long> state_number(std::string_view json, std::string_view name)
{
    std::string key = "\"";
    key.append(name);
    key.append("\":");
    const size_t at = json.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    size_t i = at + key.size();
    while (i < json.size() && json[i] == ' ')
        ++i;
    size_t end = i;
    if (end < json.size() && json[end] == '-')
        ++end;
    while (end < json.size() && json[end] >= '0' && json[end] <= '9')
        ++end;
    if (end == i)
        return std::nullopt;
    return std::stoll(std::string(json.substr(i, end - i)));
}

// The `high_scores` array of a state file.
inline std::optional<ScoreTable> state_high_scores(std::string_view json)
{
    size_t at = json.find("\"high_scores\":");
    if (at == std::string_view::npos)
        return std::nullopt;
    ScoreTable table{};
    auto next_number = [&json, &at]() -> std::optional<uint64_t> {
        while (at < json.size() && (json[at] < '0' || json[at] > '9'))
            ++at;
        if (at >= json.size())
            return std::nullopt;
        uint64_t value = 0;
        while (at < json.size() && json[at] >= '0' && json[at] <= '9')
            value = value * 10 + static_cast<uint64_t>(json[at++] - '0');
        return value;
    };
    for (HighScoreEntry& entry : table) {
        at = json.find("\"name\":", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        at += 7;
        for (uint8_t& c : entry.name) {
            const auto value = next_number();
            if (!value || *value > 255)
                return std::nullopt;
            c = static_cast<uint8_t>(*value);
        }
        at = json.find("\"score\":", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        const auto score = next_number();
        if (!score || *score > UINT32_MAX)
            return std::nullopt;
        entry.score = static_cast<uint32_t>(*score);
    }
    return table;
}

// The table after a new entry: below every equal or higher score; nothing when it does not pass the last.
inline ScoreTable insert_score(ScoreTable table, uint32_t score, std::string_view name)
{
    size_t slot = table.size();
    while (slot > 0 && table[slot - 1].score < score)
        --slot;
    if (slot == table.size())
        return table;
    for (size_t k = table.size() - 1; k > slot; --k)
        table[k] = table[k - 1];
    table[slot] = blank_score_entry();
    std::copy(name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), 20)),
              table[slot].name.begin());
    table[slot].score = score;
    return table;
}

} // namespace reliability
