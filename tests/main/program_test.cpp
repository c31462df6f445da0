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
        dup2(out_pipe[1], STDOUT_FILENO);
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
    const ProgramRun result = run_at_home({"--use-data-folder", "--headless"});
    EXPECT_EQ(result.exit_code, 1) << result;
    EXPECT_NE(result.err.find("cannot use the data folder"), std::string::npos) << result;
}

} // namespace
