// The picture in a real window under Xvfb, on each presenter, against the title scaled as the window always
// scaled it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/png_file.h"
#include "platform/sdl/picture_layout.h"

// Has the headless program draw the title once, starts one Xvfb server, then runs the windowed
// program for each case and compares its captured window, pixel by pixel, with a scaling of that
// title computed here. The suite's set-up fills the static members the cases share and sets
// `ready` only when the server's socket is there, so a failure in it makes the tests skip rather
// than fail. Each test owns one game child, which is ended after the test, before the suite's
// tear-down stops the server and removes the scratch directory.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int screen_width = 1280;
constexpr int screen_height = 1024;
// A blended seam may differ by rounding, in GL and here alike.
constexpr int seam_tolerance = 4;

std::string with_number(const char* text, long number)
{
    std::string result(text);
    result += std::to_string(number);
    return result;
}

bool have_tool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns -1 when the program cannot be started. The argument and environment arrays only borrow
// their strings, which must live until posix_spawnp returns.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {})
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The extra entries go ahead of the inherited ones, so a getenv that takes the first match
    // finds this DISPLAY and not one the test was itself started with.
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e)
        env_strings.emplace_back(*e);
    // Pointers are taken only once env_strings is complete; growing it afterwards could move the
    // strings and leave them dangling.
    std::vector<char*> envp;
    for (std::string& entry : env_strings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Polls without blocking. The body runs before the limit is tested, so a limit of 0ms still checks
// once. A death by signal gives 128 plus its number, as a shell does: SIGKILL gives 137. A status
// found here also reaps the child, so it can be had only once; nullopt means no exit was seen in
// time.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

void end_child(pid_t pid)
{
    // -1 stands for a child that never started. It must not get as far as kill, where it would
    // signal every process the user may signal.
    if (pid <= 0 || wait_for_exit(pid, 0ms))
        return;
    kill(pid, SIGTERM);
    if (!wait_for_exit(pid, 5000ms)) {
        kill(pid, SIGKILL);
        wait_for_exit(pid, 2000ms);
    }
}

std::string run_output(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        pclose(pipe);
    }
    // The window id is pasted into later shell commands, where a trailing newline would end the
    // command early.
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

// Matches any part of a mapped file's path, so "libGL" also finds libGLX or libGLdispatch. A
// process whose maps cannot be read gives false.
bool maps_name(pid_t pid, const std::string& name)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Where one output pixel samples the picture along one axis: nearest neighbour
// up to `upscale` (a whole multiple of `picture`), then linear to `target` at
// pixel centres, the edges held. `fraction` is the share of `next`.
struct Sample {
    int source = 0;
    int next = 0;
    double fraction = 0;
    // Two neighbouring upscaled texels may come from the same picture pixel; blending them changes
    // nothing, so that counts as whole too.
    bool whole() const { return source == next || fraction == 0; }
};

// With picture 2, upscale 4 and target 6, each picture pixel covers two texels. Output 1 falls at
// 1.5 * 4 / 6 - 0.5 = 0.5, between texels 0 and 1, both from source 0: whole. Output 2 falls at
// about 1.17, between texels 1 and 2, so it is a seam with 17% of source 1.
Sample sample_at(int output, int picture, int upscale, int target)
{
    const int multiple = upscale / picture;
    if (upscale == target) {
        // No linear step is needed here. From 320 to 960, outputs 3, 4 and 5 all give source 1.
        const int source = static_cast<int>(std::floor((output + 0.5) * picture / target));
        return Sample{source, source, 0};
    }
    // Outputs near the edges can fall outside the texel centres; in the example above output 0
    // gives -0.17 and is held at 0, and output 5 gives 3.17 and is held at 3.
    const double position = std::clamp((output + 0.5) * upscale / target - 0.5, 0.0, upscale - 1.0);
    const int texel = static_cast<int>(std::floor(position));
    const int next_texel = std::min(texel + 1, upscale - 1);
    return Sample{texel / multiple, next_texel / multiple, position - texel};
}

struct PictureCase {
    // Serves as the test's name suffix and as the capture's file name, so it must be unique and
    // hold only letters, digits and underscores.
    const char* name;
    const char* renderer;
    bool whole_screen; // the window resized to the whole 1280x1024 screen, as fullscreen shows it
    // The size the capture must have. Without whole_screen the window is not resized, so this is
    // the size the program opens it at.
    int width;
    int height;
};

// Lets GoogleTest print a parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const PictureCase& c)
{
    return out << c.name;
}

// clang-format off
const PictureCase picture_cases[] = {
    {"Software960x720",        "software", false,  960,  720},
    {"Gl960x720",              "gl",       false,  960,  720},
    {"SoftwareWhole1280x1024", "software", true,  1280, 1024},
    {"GlWhole1280x1024",       "gl",       true,  1280, 1024},
};
// clang-format on

class WindowPicture : public testing::TestWithParam<PictureCase> {
  protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"})
            if (!have_tool(tool))
                return;
        // The process id keeps test processes running at the same time out of each other's files.
        scratch = fs::temp_directory_path() / with_number("korvantis-window-picture-", getpid());
        fs::create_directories(scratch);
        // The title as the game draws it, from the headless back end.
        {
            std::ofstream(scratch / "title.script") << "1000 screenshot title.png\n1001 quit\n";
        }
        const std::string cwd = fs::current_path().string();
        // The child inherits this directory, where it finds the script and leaves title.png.
        // KORVANTIS_BINARY therefore cannot be a path relative to the old directory, which is
        // restored as soon as the child has started.
        fs::current_path(scratch);
        const pid_t headless = spawn({KORVANTIS_BINARY, "--headless", "--script", "title.script"});
        fs::current_path(cwd);
        // An empty optional is unequal to 0, so a timeout counts as a failure just like a bad exit
        // code.
        if (headless <= 0 || wait_for_exit(headless, 20000ms) != 0)
            return;
        std::string error;
        if (!read_indexed_png((scratch / "title.png").string(), title, error))
            return;
        // The first number tried is between 170 and 269 depending on the process id, which spreads
        // parallel runs out. A number is passed over if either its socket or its lock file exists.
        for (int number = 170 + getpid() % 100; number < 500; ++number) {
            if (!fs::exists(with_number("/tmp/.X11-unix/X", number)) &&
                !fs::exists(with_number("/tmp/.X", number) + "-lock")) {
                display = with_number(":", number);
                xvfb = spawn({"Xvfb", display, "-screen", "0",
                              std::to_string(screen_width) + "x" + std::to_string(screen_height) + "x24",
                              "-nolisten", "tcp"});
                const fs::path socket = with_number("/tmp/.X11-unix/X", number);
                // Xvfb is ready for clients only once its socket appears; this waits up to about
                // five seconds. Only one free number is tried, whatever comes of it.
                for (int i = 0; i < 100 && xvfb > 0 && !fs::exists(socket); ++i)
                    std::this_thread::sleep_for(50ms);
                ready = xvfb > 0 && fs::exists(socket);
                return;
            }
        }
    }

    static void TearDownTestSuite()
    {
        end_child(xvfb);
        if (!scratch.empty())
            fs::remove_all(scratch);
    }

    void SetUp() override
    {
        if (!ready)
            GTEST_SKIP() << "no Xvfb, xdotool or ImageMagick's import, or no title from the headless run";
    }

    void TearDown() override { end_child(game); }

    // The assignment holds for the first command of a pipeline only, which is the one that talks
    // to the server.
    std::string on_display(const std::string& command) const { return "DISPLAY=" + display + " " + command; }

    // The window's pixels as 8-bit RGB, or nothing.
    std::vector<uint8_t> capture(const std::string& window, const std::string& name) const
    {
        // The rgb: format has no header, just three bytes a pixel, row by row. If import fails
        // there is no file and the result is empty, which the caller's size check catches.
        const fs::path raw = scratch / (name + ".rgb");
        std::system(on_display("import -window " + window + " -depth 8 rgb:" + raw.string()).c_str());
        // Kept as PNG as well, to look at.
        std::system(
            on_display("import -window " + window + " " + (scratch / (name + ".png")).string()).c_str());
        std::ifstream in(raw, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The title pixel (x, y) in 8-bit RGB.
    Rgb title_pixel(int x, int y) const
    {
        const uint8_t index = title.pixels[static_cast<size_t>(y * picture_width + x)];
        return Rgb{title.palette_rgb8[3u * index], title.palette_rgb8[3u * index + 1],
                   title.palette_rgb8[3u * index + 2]};
    }

    static inline fs::path scratch;
    static inline std::string display;
    static inline pid_t xvfb = -1;
    static inline bool ready = false;
    static inline IndexedImage title;
    pid_t game = -1;
};

TEST_P(WindowPicture, ShowsTheTitleInTheSameRectangleWithTheSameRunsOfWholePixels)
{
    const PictureCase& c = GetParam();
    // The dummy driver needs no sound device, and a sanitizer build will not turn leaks into a bad
    // exit.
    game = spawn({KORVANTIS_BINARY, "--renderer", c.renderer},
                 {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(game, 0);
    std::string window;
    // Allows at least ten seconds for the window, but checks the child in each round, so an early
    // crash fails at once.
    for (int i = 0; i < 200 && window.empty(); ++i) {
        std::this_thread::sleep_for(50ms);
        window = run_output(on_display("xdotool search --name '^KORVANTIS$' 2>/dev/null | head -n 1"));
        ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended before opening its window";
    }
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    if (c.whole_screen)
        std::system(on_display("xdotool windowmove " + window + " 0 0 windowsize " + window + " " +
                               std::to_string(c.width) + " " + std::to_string(c.height))
                        .c_str());
    // The title stays for eight seconds; this is well inside them.
    std::this_thread::sleep_for(1200ms);
    const std::vector<uint8_t> shot = capture(window, c.name);
    const auto width = static_cast<size_t>(c.width);
    // Must stop the test here on a mismatch, since the loop below indexes the capture by the
    // expected size.
    ASSERT_EQ(shot.size(), width * static_cast<size_t>(c.height) * 3)
        << "the window is not " << c.width << "x" << c.height;
    if (std::string(c.renderer) == "software") {
        EXPECT_FALSE(maps_name(game, "libGL")) << "the software path loaded GL";
    }

    const PictureLayout layout = layout_smooth(c.width, c.height);
    const PictureRect& target = layout.target;
    int wrong = 0;
    long whole_pixels = 0;
    long seam_pixels = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* got = &shot[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3];
            const bool inside =
                x >= target.x && x < target.x + target.w && y >= target.y && y < target.y + target.h;
            Rgb want;
            int tolerance = 0;
            if (inside) {
                const Sample across = sample_at(x - target.x, picture_width, layout.upscale_width, target.w);
                const Sample down = sample_at(y - target.y, picture_height, layout.upscale_height, target.h);
                // Blends along x in the upper and lower source rows, then between the two rows,
                // and rounds only at the end. With 200 and 100 side by side and a fraction of
                // 0.25, a row gives 175.
                const auto mix = [&](auto channel) {
                    const auto at = [&](int sx, int sy) {
                        return static_cast<double>(channel(title_pixel(sx, sy)));
                    };
                    const double upper = at(across.source, down.source) * (1 - across.fraction) +
                                         at(across.next, down.source) * across.fraction;
                    const double lower = at(across.source, down.next) * (1 - across.fraction) +
                                         at(across.next, down.next) * across.fraction;
                    return static_cast<int>(std::lround(upper * (1 - down.fraction) + lower * down.fraction));
                };
                want = Rgb{mix([](Rgb p) { return p.r; }), mix([](Rgb p) { return p.g; }),
                           mix([](Rgb p) { return p.b; })};
                const bool whole = across.whole() && down.whole();
                tolerance = whole ? 0 : seam_tolerance;
                ++(whole ? whole_pixels : seam_pixels);
            }
            // Outside the target rectangle `want` is still its default black and the tolerance 0,
            // so the border must be exactly black.
            const bool close = std::abs(got[0] - want.r) <= tolerance &&
                               std::abs(got[1] - want.g) <= tolerance &&
                               std::abs(got[2] - want.b) <= tolerance;
            // Every wrong pixel is counted, but only the first eight are printed.
            if (!close && ++wrong <= 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int{got[0]} << "," << int{got[1]}
                              << "," << int{got[2]} << ", not " << want.r << "," << want.g << "," << want.b
                              << (inside ? (tolerance == 0 ? " (a whole pixel)" : " (a seam)")
                                         : " (the border)");
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels off; the capture is " << (scratch / (std::string(c.name) + ".png"));
    // Guards the exact comparison itself: if most pixels were seams, the tolerance would hide
    // small errors.
    EXPECT_GT(whole_pixels, 3 * seam_pixels) << "the picture is made of whole pixels, seams between";
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowPicture, testing::ValuesIn(picture_cases),
                         [](const testing::TestParamInfo<PictureCase>& param_info) {
                             return param_info.param.name;
                         });

} // namespace
