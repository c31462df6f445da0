// The built program: options, the display error path without a display, and headless script runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Input { dev_null, closed };

struct ProgramRun {
    bool finished = false; // false: killed after the time limit
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::ostream& operator<<(std::ostream& out, const ProgramRun& run)
{
    return out << "{finished " << run.finished << ", exit " << run.exit_code << ", stderr \"" << run.err
               << "\"}";
}

// The display variables removed, so no window can be had; with `dummy_audio`,
// no sound device is needed either.
std::vector<std::string> environment_without_display(bool dummy_audio = true)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" &&
            name != "SDL_AUDIODRIVER" && name != "LSAN_OPTIONS")
            env.push_back(entry);
    }
    if (dummy_audio)
        env.push_back("SDL_AUDIODRIVER=dummy");
    // Under the leak checker, what the system libraries keep is not ours.
    // The list of suppressions used would land on standard error, which the tests read.
    env.push_back(std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") +
                  KORVANTIS_LSAN_SUPPRESSIONS);
    return env;
}

// How a run is started besides its arguments.
struct RunSettings {
    bool dummy_audio = true;
    std::vector<std::string> wrapper;       // a command the program runs under (strace, say)
    rlim_t file_size_limit = RLIM_INFINITY; // RLIMIT_FSIZE for the program
    std::vector<std::string> extra_env;     // NAME=value, over the test's own environment
    std::string output_file;                // standard output goes here instead of to the run's `out`
};

// Runs the program in `folder` and collects its output, killing it after `limit`.
ProgramRun run_program(const std::vector<std::string>& args, const std::string& folder, Input input,
                       std::chrono::milliseconds limit = std::chrono::seconds(60),
                       const RunSettings& settings = {})
{
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {};
    // The run's own variables first: the first of a name is the one that counts.
    std::vector<std::string> env = settings.extra_env;
    for (std::string& entry : environment_without_display(settings.dummy_audio))
        env.push_back(std::move(entry));
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        if (settings.file_size_limit != RLIM_INFINITY) {
            const rlimit size_limit{settings.file_size_limit, settings.file_size_limit};
            // The program itself must keep SIGXFSZ from killing it.
            signal(SIGXFSZ, SIG_DFL);
            if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0)
                _exit(125);
        }
        const int out_fd =
            settings.output_file.empty() ? out_pipe[1] : open(settings.output_file.c_str(), O_WRONLY);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        if (input == Input::dev_null) {
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, STDIN_FILENO);
        } else {
            close(STDIN_FILENO);
        }
        std::vector<char*> argv;
        std::vector<std::string> wrapper = settings.wrapper;
        for (std::string& w : wrapper)
            argv.push_back(w.data());
        std::string binary = KORVANTIS_BINARY;
        argv.push_back(binary.data());
        std::vector<std::string> arg_copies = args;
        for (std::string& a : arg_copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProgramRun run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_pipes = 2;
    while (open_pipes > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(got));
            }
        }
    }
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) {
            run.finished = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    if (run.finished && WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    return run;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvantis-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        if (std::system(("rm -rf '" + folder_ + "'").c_str()) != 0)
            ADD_FAILURE() << "could not remove " << folder_;
    }

    std::string path_of(const std::string& name) const { return folder_ + "/" + name; }

    void write_file(const std::string& name, const std::string& text) const
    {
        std::ofstream(path_of(name), std::ios::binary) << text;
    }

    std::string read_file(const std::string& name) const
    {
        std::ifstream file(path_of(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    ProgramRun run(const std::vector<std::string>& args, Input input = Input::dev_null,
                   std::chrono::milliseconds limit = std::chrono::seconds(60),
                   const RunSettings& settings = {}) const
    {
        return run_program(args, folder_, input, limit, settings);
    }

    // A run with the XDG folders in the test's folder and HOME there too.
    ProgramRun run_at_home(const std::vector<std::string>& args) const
    {
        RunSettings settings;
        settings.extra_env = {"HOME=" + folder_, "XDG_CONFIG_HOME=" + path_of("config"),
                              "XDG_DATA_HOME=" + path_of("data")};
        return run_program(args, folder_, Input::dev_null, std::chrono::seconds(60), settings);
    }

    void write_settings(const std::string& text) const
    {
        std::filesystem::create_directories(path_of("config/korvantis"));
        write_file("config/korvantis/korvantis.conf", text);
    }

    std::string folder_;
};

// The message in code page 437, each line ended by line feed and carriage return.
const std::string display_error_message = "Valdrimo 0.5 gestoppt : FEHLER ##3125## \n\r"
                                          "\n\r"
                                          "Videomodus &h13 kann nicht eingeschaltet werden.\n\r"
                                          "Es wird eine VGA oder eine MCGA Grafikkarte ben\x94tigt.\n\r"
                                          "Bitte eine Taste dr\x81"
                                          "cken.\n\r";

TEST_F(ProgramTest, WithoutADisplayPrintsTheMessageAndEndsWithCodeZero)
{
    for (Input input : {Input::dev_null, Input::closed}) {
        SCOPED_TRACE(input == Input::dev_null ? "stdin /dev/null" : "stdin closed");
        const ProgramRun result = run({}, input, std::chrono::seconds(15));
        ASSERT_TRUE(result.finished) << "the key wait must not hang at the end of input";
        EXPECT_EQ(result.exit_code, 0) << result;
        ASSERT_EQ(result.out.size(), 176u);
        EXPECT_EQ(result.out, display_error_message);
        // SDL's reason, on one line of its own.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result;
        EXPECT_EQ(result.err.rfind("korvantis: no display: ", 0), 0u) << result;
        // The high-score file is not touched on this path.
        EXPECT_TRUE(read_file("vostrum.dat").empty());
    }
}

// Where the sound system would show itself when started: its configuration,
// its devices and its servers.
bool is_sound_system_path(const std::string& line)
{
    for (const char* part : {"/usr/share/alsa/", "/etc/alsa", "/etc/pulse", "/dev/snd/", "/dev/dsp",
                             "pulse/native", "pipewire-0", "alsa-lib/", "libpipewire", "libjack"}) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(ProgramTest, WithoutADisplayTheSoundSystemIsNeverStarted)
{
    // The SDL library of the system loads the ALSA and Pulse libraries with
    // itself; what must not happen is their start: a configuration read, a
    // device opened, a sound server called, a plugin loaded.
    const char* strace = "/usr/bin/strace";
    if (access(strace, X_OK) != 0 || std::system("/usr/bin/strace -o /dev/null true 2>/dev/null") != 0)
        GTEST_SKIP() << "strace cannot trace here";
    const std::string trace = path_of("calls.txt");
    RunSettings settings;
    settings.dummy_audio = false;
    settings.wrapper = {strace, "-f", "-qq", "-e", "trace=open,openat,connect", "-o", trace};
    // The leak checker cannot run under a tracer.
    settings.extra_env = {"ASAN_OPTIONS=detect_leaks=0"};
    const ProgramRun result = run({}, Input::dev_null, std::chrono::seconds(30), settings);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0) << result;
    EXPECT_EQ(result.out, display_error_message);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result;
    const std::string calls = read_file("calls.txt");
    ASSERT_NE(calls.find("openat"), std::string::npos) << "strace wrote no trace";
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);)
        EXPECT_FALSE(is_sound_system_path(line)) << line;
}

TEST_F(ProgramTest, MalformedScriptLineStopsTheRunBeforeItStarts)
{
    write_file("bad.txt", "# keys\n100 key enter\n200 kye esc\n300 quit\n");
    const ProgramRun result = run({"--headless", "--script", "bad.txt"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err.rfind("script:3: ", 0), 0u) << result;
    EXPECT_TRUE(result.out.empty());
}

// A set of one level in the Q/R style, with `row` as its row 2 (line 5 of the file) and
// `last_row` as its row 19 (line 22).
std::string one_level_set(const std::string& row, const std::string& last_row = "Q                  R")
{
    std::string text = "# title: One\n\nACCCCCCCCCCCCCCCCCCB\n";
    for (int r = 1; r < 20; ++r)
        text += (r == 2    ? row
                 : r == 19 ? last_row
                 : r == 5  ? "Q     GHGH         R"
                           : "Q                  R") +
                std::string("\n");
    return text;
}

// What a usage case finds in its folder before the run.
enum class Prepared : uint8_t {
    nothing,
    quit_script,         // quit.txt: a script that ends at once
    fifo_script,         // fifo.txt: a FIFO that no one writes
    bad_output_script,   // out.txt: a screenshot into a folder that is not there
    script_and_a_folder, // quit.txt, and a folder named shot.png that it writes to
    broken_levels,       // quit.txt, and levels.txt: a set whose level lacks a brick's half
    fifo_levels,         // quit.txt, and levels.txt: a FIFO that no one writes
    huge_levels,         // quit.txt, and levels.txt: larger than any set can be
    other_set_script,    // other.txt: a script recorded with another level set
    good_levels,         // quit.txt, shot.txt (a screenshot into levels.txt), and levels.txt: a set
};

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message_part;
    Prepared prepared = Prepared::nothing;
};

void PrintTo(const UsageCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsageTest : public ProgramTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, EndsWithCodeTwoAndSaysWhy)
{
    switch (GetParam().prepared) {
    case Prepared::nothing:
        break;
    case Prepared::quit_script:
        write_file("quit.txt", "100 quit\n");
        break;
    case Prepared::fifo_script:
        ASSERT_EQ(mkfifo(path_of("fifo.txt").c_str(), 0644), 0);
        break;
    case Prepared::bad_output_script:
        write_file("out.txt", "100 quit\n900000 screenshot no/such/folder/shot.png\n");
        break;
    case Prepared::script_and_a_folder:
        write_file("quit.txt", "100 state shot.png\n200 quit\n");
        ASSERT_EQ(mkdir(path_of("shot.png").c_str(), 0755), 0);
        break;
    case Prepared::broken_levels:
        write_file("quit.txt", "100 quit\n");
        write_file("levels.txt", one_level_set("Q  GH G            R"));
        break;
    case Prepared::fifo_levels:
        write_file("quit.txt", "100 quit\n");
        ASSERT_EQ(mkfifo(path_of("levels.txt").c_str(), 0644), 0);
        break;
    case Prepared::huge_levels:
        write_file("quit.txt", "100 quit\n");
        write_file("levels.txt", std::string(200'000, '#'));
        break;
    case Prepared::good_levels:
        write_file("quit.txt", "100 quit\n");
        write_file("shot.txt", "100 screenshot levels.txt\n200 quit\n");
        write_file("levels.txt", one_level_set("Q  GH              R"));
        break;
    case Prepared::other_set_script:
        write_file("other.txt", "# recorded elsewhere\n0 levels 0123456789abcdef Elsewhere\n100 quit\n");
        break;
    }
    // Refused at the start: at once, before any of the game has run.
    const ProgramRun result = run(GetParam().args, Input::dev_null, std::chrono::seconds(10));
    ASSERT_TRUE(result.finished) << "the run did not end by itself";
    EXPECT_EQ(result.exit_code, 2) << result;
    EXPECT_NE(result.err.find(GetParam().message_part), std::string::npos) << result;
}

const UsageCase usage_cases[] = {
    {"UnknownOption", {"--fast"}, "unknown option '--fast'\nUsage: korvantis"},
    {"StrayArgument", {"game.txt"}, "unknown option 'game.txt'"},
    {"ScriptNeedsAFile", {"--headless", "--script"}, "'--script' needs a file name\nUsage"},
    {"ScriptNeedsHeadless", {"--script", "x.txt"}, "--script needs --headless"},
    {"MissingScriptFile", {"--headless", "--script", "missing.txt"}, "missing.txt"},
    {"ScriptIsAFolder", {"--headless", "--script", "."}, "cannot read script .: Is a directory"},
    {"ScriptIsAFifo",
     {"--headless", "--script", "fifo.txt"},
     "cannot read script fifo.txt: not a regular file",
     Prepared::fifo_script},
    {"ScriptWritesIntoAMissingFolder",
     {"--headless", "--script", "out.txt"},
     "script:2: cannot write no/such/folder/shot.png: No such file or directory",
     Prepared::bad_output_script},
    {"ScriptWritesOverAFolder",
     {"--headless", "--script", "quit.txt"},
     "script:1: cannot write shot.png: Is a directory",
     Prepared::script_and_a_folder},
    {"RecordWithHeadless",
     {"--headless", "--script", "quit.txt", "--record", "input.txt"},
     "--record needs the window",
     Prepared::quit_script},
    {"AudioToAFullDevice",
     {"--headless", "--script", "quit.txt", "--audio", "/dev/full"},
     "cannot write /dev/full: No space left on device",
     Prepared::quit_script},
    {"AudioIntoAMissingFolder",
     {"--headless", "--script", "quit.txt", "--audio", "no/such/run.wav"},
     "cannot write no/such/run.wav",
     Prepared::quit_script},
    // In the window the files are opened before the display is, so no display is needed to see it.
    {"WindowAudioToAFullDevice", {"--audio", "/dev/full"}, "cannot write /dev/full: No space left on device"},
    {"WindowRecordToAFullDevice",
     {"--record", "/dev/full"},
     "cannot record: /dev/full: No space left on device"},
    {"BadVolume", {"--volume", "loud"}, "option '--volume' must be a whole number from 0 to 100, not 'loud'"},
    {"SwitchWithAValue", {"--fullscreen=no"}, "option '--fullscreen' takes no value"},
    {"NamedSettingsFileMissing", {"--config", "absent.conf"}, "cannot read the settings file absent.conf"},
    {"LevelsNeedAFile", {"--levels"}, "option '--levels' needs a file name\nUsage"},
    {"LevelSetMissing", {"--levels", "absent.txt"}, "cannot read the level set absent.txt: No such file"},
    {"LevelSetIsAFifo",
     {"--headless", "--script", "quit.txt", "--levels", "levels.txt"},
     "cannot read the level set levels.txt: not a regular file",
     Prepared::fifo_levels},
    {"LevelSetLargerThanAnySet",
     {"--headless", "--script", "quit.txt", "--levels", "levels.txt"},
     "cannot read the level set levels.txt: larger than",
     Prepared::huge_levels},
    {"LevelSetWithAMistake",
     {"--headless", "--script", "quit.txt", "--levels", "levels.txt"},
     "levels.txt:5:7: 'G' is the left half of a pair",
     Prepared::broken_levels},
    // The same in the window: the set is checked before the display opens.
    {"WindowLevelSetWithAMistake", {"--levels", "levels.txt"}, "levels.txt:5:7: ", Prepared::broken_levels},
    // The set and its high-score file are the program's own: no output may be either.
    {"AudioOverTheLevelSet",
     {"--headless", "--script", "quit.txt", "--levels", "levels.txt", "--audio", "levels.txt"},
     "--audio levels.txt would write over the level set levels.txt",
     Prepared::good_levels},
    {"AudioOverTheSetsHighScoreFile",
     {"--headless", "--script", "quit.txt", "--levels", "levels.txt", "--audio", "levels-72272962.dat"},
     "would write over the level set's high-score file levels-",
     Prepared::good_levels},
    {"ScreenshotOverTheLevelSet",
     {"--headless", "--script", "shot.txt", "--levels", "levels.txt"},
     "script:1 levels.txt would write over the level set levels.txt",
     Prepared::good_levels},
    {"RecordOverTheLevelSet",
     {"--levels", "levels.txt", "--record", "levels.txt"},
     "--record levels.txt would write over the level set levels.txt",
     Prepared::good_levels},
    {"ScriptOfAnotherLevelSet",
     {"--headless", "--script", "other.txt"},
     "script:2: recorded with the level set \"Elsewhere\" (0123456789abcdef), but this run plays "
     "\"built-in\"",
     Prepared::other_set_script},
};

INSTANTIATE_TEST_SUITE_P(Options, UsageTest, ::testing::ValuesIn(usage_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ProgramTest, EachMistakeOfALevelSetIsOneLineWithItsPlaceAndTheSetIsNotPlayed)
{
    write_file("quit.txt", "100 screenshot title.png\n200 quit\n");
    write_file("levels.txt", one_level_set("Q  GH G            R", "Q                  D"));
    const ProgramRun result = run({"--headless", "--script", "quit.txt", "--levels", "levels.txt"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              "levels.txt:5:7: 'G' is the left half of a pair: 'H' must stand to its right, inside the "
              "walls\n"
              "levels.txt:22:20: the border is in the Q/R style: 'R' here, not 'D'\n");
    EXPECT_TRUE(result.out.empty());
    EXPECT_FALSE(std::filesystem::exists(path_of("title.png"))) << "nothing of the game ran";
}

TEST_F(ProgramTest, HelpAndVersionEndWithCodeZero)
{
    const ProgramRun help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--script FILE"), std::string::npos);
    const ProgramRun version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("korvantis ", 0), 0u);
}

TEST_F(ProgramTest, HeadlessScriptEndsOnQuitWithCodeZero)
{
    write_file("quit.txt", "1500 screenshot title.png\n1600 quit\n");
    const ProgramRun result = run({"--headless", "--script", "quit.txt", "--audio", "run.wav"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0) << result;
    const std::string png = read_file("title.png");
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const std::string wav = read_file("run.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // 1.6 virtual seconds at 48 kHz, 16 bits.
    EXPECT_NEAR(static_cast<double>(wav.size() - 44), 1.6 * 48000 * 2, 2 * 48.0);
}

// A write that fails once the game runs is said once, and the run ends with code 1.
TEST_F(ProgramTest, AudioThatOutgrowsAFileSizeLimitEndsWithCodeOneAndOneLine)
{
    write_file("quit.txt", "2000 state end.json\n3000 quit\n");
    // Room for the WAV header and the state, not for three seconds of sound.
    RunSettings settings;
    settings.file_size_limit = 64 * 1024;
    const ProgramRun result = run({"--headless", "--script", "quit.txt", "--audio", "run.wav"},
                                  Input::dev_null, std::chrono::seconds(60), settings);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 1) << result;
    EXPECT_EQ(result.err, "korvantis: cannot write run.wav: File too large\n");
    EXPECT_FALSE(read_file("end.json").empty()) << "the run went on after the failed write";
}

// A FIFO is written only when something reads it; with no reader the start
// is refused at once instead of waiting for ever.
TEST_F(ProgramTest, AFifoThatNothingReadsIsRefusedWithinASecond)
{
    write_file("quit.txt", "1600 quit\n");
    ASSERT_EQ(mkfifo(path_of("unread").c_str(), 0600), 0);
    const std::vector<std::string> rows[] = {
        {"--headless", "--script", "quit.txt", "--audio", "unread"},
        {"--audio", "unread"},
        {"--record", "unread"},
    };
    for (const std::vector<std::string>& args : rows) {
        SCOPED_TRACE(args[args.size() - 2]);
        const auto start = std::chrono::steady_clock::now();
        const ProgramRun result = run(args, Input::dev_null, std::chrono::seconds(10));
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_TRUE(result.finished) << "the start waited on the FIFO";
        EXPECT_EQ(result.exit_code, 2) << result;
        EXPECT_NE(result.err.find("unread: nothing reads the FIFO\n"), std::string::npos) << result;
        EXPECT_LT(took, std::chrono::seconds(1));
    }
}

// Into a pipe that is read, the WAV is a stream: the same samples as in a
// file, with the sizes of a WAV whose length is not known at its start.
TEST_F(ProgramTest, AudioIntoAPipeIsAStreamOfUnknownLength)
{
    write_file("quit.txt", "1600 quit\n");
    const ProgramRun to_file = run({"--headless", "--script", "quit.txt", "--audio", "run.wav"});
    ASSERT_EQ(to_file.exit_code, 0) << to_file;
    std::string expected = read_file("run.wav");
    ASSERT_GT(expected.size(), 44u);
    for (const size_t at : {size_t{4}, size_t{40}})
        expected.replace(at, 4, "\xFF\xFF\xFF\xFF");

    const ProgramRun to_pipe = run({"--headless", "--script", "quit.txt", "--audio", "/dev/stdout"});
    EXPECT_EQ(to_pipe.exit_code, 0) << to_pipe;
    EXPECT_TRUE(to_pipe.out == expected) << to_pipe.out.size() << " bytes, not " << expected.size();

    // The shell's process substitution: a pipe under /dev/fd.
    RunSettings settings;
    settings.wrapper = {"/bin/bash", "-c", "\"$0\" \"$@\" --audio >(wc -c)"};
    const ProgramRun substituted =
        run({"--headless", "--script", "quit.txt"}, Input::dev_null, std::chrono::seconds(60), settings);
    EXPECT_EQ(substituted.exit_code, 0) << substituted;
    EXPECT_EQ(substituted.out, std::to_string(expected.size()) + "\n") << substituted;
}

// Title, legend page, then a player's game: "s" switches the sound off, Esc ends the program.
TEST_F(ProgramTest, SoundKeyInPlayIsSeenInTheStateAndEscEndsTheRun)
{
    write_file("play.txt", "# the title, then the legend page, then a game\n"
                           "1500 key space\n"
                           "2500 key space\n"
                           "3500 key s\n"
                           "3700 state play.json\n"
                           "4000 key esc\n"
                           "# Esc must end the run before this\n"
                           "60000 state late.json\n");
    const ProgramRun result = run({"--headless", "--script", "play.txt"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0) << result;
    const std::string json = read_file("play.json");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(json, match, std::regex("\"sound_enabled\":([0-9]+)")))
        << json.substr(0, 200);
    EXPECT_EQ(match[1].str(), "254");
    EXPECT_TRUE(read_file("late.json").empty()) << "the run went on after Esc";
}

TEST_F(ProgramTest, ShortHelpIsHelp)
{
    const ProgramRun help = run({"-h"});
    EXPECT_EQ(help.exit_code, 0) << help;
    EXPECT_EQ(help.out.rfind("Usage: korvantis", 0), 0u);
}

TEST_F(ProgramTest, MistakesInTheSettingsFileAreWarningsAndTheGameRuns)
{
    write_file("mine.conf", "volume = loud\n# fine\nloudness = 3\ncapture-scale = 2\n");
    write_file("quit.txt", "1500 screenshot title.png\n1600 quit\n");
    const ProgramRun result = run({"--headless", "--config", "mine.conf", "--script", "quit.txt"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0) << result;
    EXPECT_NE(
        result.err.find("korvantis: mine.conf:1: volume must be a whole number from 0 to 100, not 'loud'; "
                        "using the default 50\n"),
        std::string::npos)
        << result;
    EXPECT_NE(result.err.find("korvantis: mine.conf:3: unknown key 'loudness'; ignored\n"), std::string::npos)
        << result;
    // The good line counts: the screenshot is enlarged.
    const std::string png = read_file("title.png");
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(static_cast<uint8_t>(png[18]) << 8 | static_cast<uint8_t>(png[19]), 640);
}

TEST_F(ProgramTest, TheCommandLineWinsOverTheFileAndPrintConfigShowsTheResult)
{
    write_settings("volume = 20\ncapture-scale = 3\nfullscreen = yes\n");
    const ProgramRun result = run_at_home({"--print-config", "--volume=70", "--no-fullscreen"});
    ASSERT_EQ(result.exit_code, 0) << result;
    EXPECT_TRUE(result.err.empty()) << result;
    EXPECT_NE(result.out.find(path_of("config/korvantis/korvantis.conf")), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nvolume = 70\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\ncapture-scale = 3\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\nfullscreen = no\n"), std::string::npos) << result.out;

    // What it prints is a settings file that reads back as the same settings.
    write_file("printed.conf", result.out);
    const ProgramRun again = run_at_home({"--config", "printed.conf", "--print-config"});
    ASSERT_EQ(again.exit_code, 0) << again;
    EXPECT_TRUE(again.err.empty()) << again;
    EXPECT_EQ(again.out.substr(again.out.find("\n\n")), result.out.substr(result.out.find("\n\n")));
}

// The README's command for a first settings file, on a HOME that has none.
TEST_F(ProgramTest, TheReadmesCommandWritesAFirstSettingsFile)
{
    RunSettings settings;
    settings.extra_env = {"HOME=" + folder_, "XDG_CONFIG_HOME=" + path_of(".config")};
    // A clean environment: of two entries of one name the shell takes the last,
    // and the HOME of whoever runs the tests must never be written into.
    settings.wrapper = {
        "/usr/bin/env",
        "-i",
        "PATH=/usr/bin:/bin",
        "HOME=" + folder_,
        "XDG_CONFIG_HOME=" + path_of(".config"),
        "/bin/sh",
        "-c",
        "mkdir -p ~/.config/korvantis && \"$0\" --print-config > ~/.config/korvantis/korvantis.conf"};
    const ProgramRun first = run({}, Input::dev_null, std::chrono::seconds(20), settings);
    ASSERT_EQ(first.exit_code, 0) << first;
    const std::string path = path_of(".config/korvantis/korvantis.conf");
    const std::string written = read_file(".config/korvantis/korvantis.conf");
    // The shell made the file, empty, before the game read it.
    EXPECT_EQ(written.rfind("# KORVANTIS settings: " + path + " was empty, so these are the defaults.\n", 0),
              0u)
        << written;
    settings.wrapper.clear();
    const ProgramRun again = run({"--print-config"}, Input::dev_null, std::chrono::seconds(20), settings);
    EXPECT_TRUE(again.err.empty()) << again;
    EXPECT_EQ(again.out.rfind("# KORVANTIS settings, read at start from ", 0), 0u) << again.out;
}

TEST_F(ProgramTest, ASettingsFileThatCannotBeReadIsAWarning)
{
    std::filesystem::create_directories(path_of("config/korvantis/korvantis.conf"));
    const ProgramRun result = run_at_home({"--print-config"});
    EXPECT_EQ(result.exit_code, 0) << result;
    EXPECT_NE(result.err.find("korvantis.conf: not a regular file; the defaults are used"), std::string::npos)
        << result;
}

TEST_F(ProgramTest, AHeadlessRunReadsThePlayersSettingsOnlyWhenAskedTo)
{
    write_settings("capture-scale = 2\n");
    write_file("shot.txt", "1500 screenshot title.png\n1600 quit\n");
    const auto width_of_shot = [&](const std::vector<std::string>& args) {
        const ProgramRun result = run_at_home(args);
        EXPECT_EQ(result.exit_code, 0) << result;
        const std::string png = read_file("title.png");
        return png.size() > 24 ? static_cast<uint8_t>(png[18]) << 8 | static_cast<uint8_t>(png[19]) : 0;
    };
    EXPECT_EQ(width_of_shot({"--headless", "--script", "shot.txt"}), 320);
    EXPECT_EQ(width_of_shot({"--headless", "--config", path_of("config/korvantis/korvantis.conf"), "--script",
                             "shot.txt"}),
              640);
}

TEST_F(ProgramTest, TheDataFolderHoldsTheGamesFilesAndNamedFilesStayWhereThePlayerIs)
{
    write_file("run.txt", "1500 screenshot inside.png\n1600 quit\n");
    write_file("mine.txt", one_level_set("Q  GH              R"));
    const ProgramRun result = run_at_home({"--use-data-folder", "--headless", "--script", "run.txt",
                                           "--audio=sound.wav", "--levels", "mine.txt"});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0) << result;
    // Files named inside the script are the game's own, in its folder.
    EXPECT_TRUE(std::filesystem::exists(path_of("data/korvantis/inside.png")));
    EXPECT_FALSE(std::filesystem::exists(path_of("inside.png")));
    EXPECT_EQ(read_file("sound.wav").substr(0, 4), "RIFF");
}

TEST_F(ProgramTest, ADataFolderThatCannotBeMadeStopsTheStart)
{
    write_file("data", "a file where the folder should be");
    write_file("quit.txt", "100 quit\n");
    const ProgramRun result = run_at_home({"--use-data-folder", "--headless", "--script", "quit.txt"});
    EXPECT_EQ(result.exit_code, 1) << result;
    EXPECT_NE(result.err.find("cannot use the data folder"), std::string::npos) << result;
}

// Each message says what is true of the case, and the exit code goes with it.
struct MessageCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env; // NAME=value; "@" stands for the test's folder
    const char* output_file;      // standard output, when not the test's pipe
    int exit_code;
    const char* err_part; // on standard error, or null
    const char* out_part; // on standard output, or null; "@" stands for the test's folder
};

void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

class MessageTest : public ProgramTest, public ::testing::WithParamInterface<MessageCase> {
  protected:
    std::string in_folder(std::string text) const
    {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder_.size()))
            text.replace(at, 1, folder_);
        return text;
    }
};

TEST_P(MessageTest, SaysWhatIsTrue)
{
    const MessageCase& c = GetParam();
    write_file("quit.txt", "100 quit\n");
    RunSettings settings;
    for (const std::string& entry : c.env)
        settings.extra_env.push_back(in_folder(entry));
    settings.output_file = c.output_file ? c.output_file : "";
    const ProgramRun result = run(c.args, Input::dev_null, std::chrono::seconds(20), settings);
    ASSERT_TRUE(result.finished) << result;
    EXPECT_EQ(result.exit_code, c.exit_code) << result;
    if (c.err_part) {
        EXPECT_NE(result.err.find(c.err_part), std::string::npos) << result;
    }
    if (c.out_part) {
        EXPECT_NE(result.out.find(in_folder(c.out_part)), std::string::npos) << result.out;
    }
}

const std::vector<std::string> relative_home = {"HOME=home/p", "XDG_DATA_HOME="};
const std::vector<std::string> empty_home = {"HOME=", "XDG_DATA_HOME="};
const std::vector<std::string> fresh_home = {"HOME=@", "XDG_CONFIG_HOME=@/config"};
const std::vector<std::string> in_data_folder = {"--use-data-folder", "--headless", "--script", "quit.txt"};

const MessageCase message_cases[] = {
    {"HelpWithAValue", {"--help=yes"}, {}, nullptr, 2, "option '--help' takes no value", nullptr},
    {"RelativeHome", in_data_folder, relative_home, nullptr, 1,
     "there is no data folder: XDG_DATA_HOME is empty and HOME is not an absolute path ('home/p')", nullptr},
    {"EmptyHome", in_data_folder, empty_home, nullptr, 1, "and HOME is empty\n", nullptr},
    {"PrintConfigWithNoFile",
     {"--print-config"},
     fresh_home,
     nullptr,
     0,
     nullptr,
     "# KORVANTIS settings: there was no file at @/config/korvantis/korvantis.conf, so these are the "
     "defaults."},
    {"HelpIntoAFullDisk",
     {"--help"},
     {},
     "/dev/full",
     1,
     "korvantis: cannot write the standard output: No space left on device\n",
     nullptr},
    {"VersionIntoAFullDisk", {"--version"}, {}, "/dev/full", 1, "No space left on device", nullptr},
    {"PrintConfigIntoAFullDisk",
     {"--print-config"},
     fresh_home,
     "/dev/full",
     1,
     "No space left on device",
     nullptr},
    {"HeadlessWithoutAScript",
     {"--headless", "--audio", "endless.wav"},
     {},
     nullptr,
     2,
     "korvantis: --headless needs --script FILE",
     nullptr},
};

// An output that names a file the run reads, or the game keeps, or another
// output writes, stops the run before anything is written.
struct SameFileCase {
    const char* name;
    std::vector<std::string> args;
    const char* message_part; // null: the run goes ahead
};

void PrintTo(const SameFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class SameFileTest : public ProgramTest, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFileTest, IsRefusedAndTheInputsStayAsTheyWere)
{
    write_file("s.script", "100 quit\n");
    write_file("self.script", "50 screenshot self.script\n100 quit\n");
    write_file("both.script", "50 state out.wav\n100 quit\n");
    write_file("twice.script", "50 screenshot twice.png\n60 screenshot ./twice.png\n100 quit\n");
    write_file("null.script", "50 screenshot /dev/null\n60 dump /dev/null\n100 quit\n");
    write_file("vostrum.dat", std::string(336, '\x5A'));
    write_file("my.conf", "volume = 40\n");
    std::filesystem::create_directories(path_of("data/korvantis"));
    write_file("data/korvantis/vostrum.dat", std::string(336, '\x3C'));
    std::filesystem::create_directories(path_of("sub"));
    std::filesystem::create_symlink("s.script", path_of("link.wav"));
    const std::vector<std::string> kept = {
        "s.script",    "self.script", "both.script", "twice.script",
        "null.script", "vostrum.dat", "my.conf",     "data/korvantis/vostrum.dat"};
    std::vector<std::string> before;
    for (const std::string& name : kept)
        before.push_back(read_file(name));

    RunSettings settings;
    settings.extra_env = {"HOME=" + folder_, "XDG_CONFIG_HOME=" + path_of("config"),
                          "XDG_DATA_HOME=" + path_of("data")};
    const ProgramRun result = run(GetParam().args, Input::dev_null, std::chrono::seconds(20), settings);
    ASSERT_TRUE(result.finished) << result;
    if (!GetParam().message_part) {
        EXPECT_EQ(result.exit_code, 0) << result;
        return;
    }
    EXPECT_EQ(result.exit_code, 2) << result;
    EXPECT_NE(result.err.find(GetParam().message_part), std::string::npos) << result;
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(read_file(kept[i]), before[i]) << kept[i] << " was written over";
    EXPECT_FALSE(std::filesystem::exists(path_of("level.dat")));
}

const std::vector<std::string> headless_run = {"--headless", "--script", "s.script"};

std::vector<std::string> headless_with(std::vector<std::string> more)
{
    std::vector<std::string> args = headless_run;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

const SameFileCase same_file_cases[] = {
    {"AudioOverTheScript", headless_with({"--audio", "s.script"}),
     "korvantis: --audio s.script would write over the script s.script\n"},
    {"AudioOverTheScriptByAnotherPath", headless_with({"--audio", "sub/../s.script"}),
     "would write over the script s.script"},
    {"AudioOverALinkToTheScript", headless_with({"--audio", "link.wav"}),
     "would write over the script s.script"},
    {"ScreenshotOverItsOwnScript",
     {"--headless", "--script", "self.script"},
     "korvantis: script:1 self.script would write over the script self.script"},
    {"AudioOverTheHighScores", headless_with({"--audio", "vostrum.dat"}),
     "--audio vostrum.dat would write over the high-score file vostrum.dat"},
    {"AudioOverTheScreenDump", headless_with({"--audio", "level.dat"}),
     "would write over the screen dump level.dat"},
    {"AudioOverTheSettingsFile", headless_with({"--config", "my.conf", "--audio", "my.conf"}),
     "--audio my.conf would write over the settings file my.conf"},
    {"AudioOverTheDataFoldersHighScores",
     {"--use-data-folder", "--headless", "--script", "s.script", "--audio", "data/korvantis/vostrum.dat"},
     "would write over the high-score file vostrum.dat"},
    {"ScriptOutputOverTheAudio",
     {"--headless", "--script", "both.script", "--audio", "out.wav"},
     "--audio out.wav would write over script:1 out.wav"},
    // In the window the check comes before the display, so none is needed to see it.
    {"RecordOverTheHighScores",
     {"--record", "vostrum.dat"},
     "--record vostrum.dat would write over the high-score file"},
    {"RecordAndAudioIntoOneFile",
     {"--record", "run.txt", "--audio", "./run.txt"},
     "--record run.txt would write over --audio ./run.txt"},
    {"OneScriptWritingOneFileTwice", {"--headless", "--script", "twice.script"}, nullptr},
    {"DevicesAreNoOnesInput", {"--headless", "--script", "null.script", "--audio", "/dev/null"}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Outputs, SameFileTest, ::testing::ValuesIn(same_file_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

INSTANTIATE_TEST_SUITE_P(Messages, MessageTest, ::testing::ValuesIn(message_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
