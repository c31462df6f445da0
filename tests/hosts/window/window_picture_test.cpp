// The picture in a real window under Xvfb, on each presenter, against the title scaled as the window always
// scaled it.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "port/picture_layout.h"
#include "port/png_file.h"
#include "real_window.h"

namespace {

using namespace real_window;

// A blended seam may differ by rounding, in GL and here alike.
constexpr int seam_tolerance = 4;

// Linux lists every file mapped into a process in /proc/<pid>/maps, shared libraries included. The
// name matches anywhere in a line, so "libGL" also finds libGLX. If the list cannot be opened, the
// result is false.
bool maps_name(pid_t pid, const std::string& name)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

// Plain ints, so that subtracting two channels can go below zero without wrapping.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Where one output pixel samples the picture along one axis: nearest neighbour
// up to `upscale` (a whole multiple of `picture`), then linear to `target` at
// pixel centres, the edges held. `fraction` is the share of `next`.
struct Sample {
    // Both are pixels of the original picture, not of the upscaled one.
    int source = 0;
    int next = 0;
    double fraction = 0;
    // True if the sample shows a single picture pixel unmixed: either both neighbours come from
    // the same pixel, or the second one has no weight.
    bool whole() const { return source == next || fraction == 0; }
};

// With picture 2, upscale 4 and target 3, output 1 lies at 1.5 * 4 / 3 - 0.5 = 1.5. That is
// halfway between texels 1 and 2, which belong to pixels 0 and 1: a seam with fraction 0.5. Output
// 0 lies between texels 0 and 1, both from pixel 0, and so is whole.
Sample sample_at(int output, int picture, int upscale, int target)
{
    const int multiple = upscale / picture;
    if (upscale == target) {
        // No linear step is needed when the sizes agree. From 320 to 960, output 2 gives
        // floor(0.83) = 0 and output 3 gives floor(1.17) = 1, so each pixel is three wide.
        const int source = static_cast<int>(std::floor((output + 0.5) * picture / target));
        return Sample{source, source, 0};
    }
    // Near the borders the position can fall outside the texels: from 4 to 5, output 0 gives -0.1
    // and output 4 gives 3.1. Clamping to 0 and 3 repeats the edge pixel instead of reading beyond
    // it.
    const double position = std::clamp((output + 0.5) * upscale / target - 0.5, 0.0, upscale - 1.0);
    const int texel = static_cast<int>(std::floor(position));
    const int next_texel = std::min(texel + 1, upscale - 1);
    return Sample{texel / multiple, next_texel / multiple, position - texel};
}

struct PictureCase {
    const char* name;
    const char* renderer;
    bool fullscreen; // on the whole 1280x1024 screen, no window manager there to ask
    // The size the window must turn out to have. It is not passed to the game, only compared with
    // the capture.
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& out, const PictureCase& c)
{
    return out << c.name;
}

// clang-format off
const PictureCase picture_cases[] = {
    {"Software960x720",             "software", false,  960,  720},
    {"Gl960x720",                   "gl",       false,  960,  720},
    {"SoftwareFullscreen1280x1024", "software", true,  1280, 1024},
    {"GlFullscreen1280x1024",       "gl",       true,  1280, 1024},
};
// clang-format on

class WindowPicture : public RealWindow, public testing::WithParamInterface<PictureCase> {
  protected:
    std::vector<const char*> tools() const override { return {"xdotool", "import"}; }
    // A 960x720 window fits 90 % of it.
    std::string screen_size() const override { return "1280x1024x24"; }

    void SetUp() override
    {
        RealWindow::SetUp();
        // An ASSERT or a skip in the base class only returns from the base SetUp(), so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The title as the game draws it, from the headless back end.
        {
            // The inner block closes the file, so the script is completely written before the game
            // is started.
            std::ofstream(scratch / "title.script") << "1000 screenshot title.png\n1001 quit\n";
        }
        const fs::path cwd = fs::current_path();
        // The script names title.png without a path, and the child inherits the working directory.
        // It is put back right after the spawn, before any ASSERT can leave the function.
        fs::current_path(scratch);
        pid_t headless = spawn({KORVANTIS_BINARY, "--headless", "--script", "title.script"});
        fs::current_path(cwd);
        // The PNG is read only after the process has ended, when it is sure to be complete.
        ASSERT_EQ(wait_for_exit(headless, 20000ms), 0) << "the headless run for the title failed";
        std::string error;
        ASSERT_TRUE(read_indexed_png((scratch / "title.png").string(), title, error)) << error;
    }

    // The window's pixels as 8-bit RGB, or nothing; kept as PNG as well, to look at.
    std::vector<uint8_t> capture(const std::string& window, const std::string& name) const
    {
        const fs::path raw = scratch / (name + ".rgb");
        // Raw RGB has no header, just three bytes per pixel. If the command fails there is no
        // file, the vector comes back empty, and the size check in the test catches it.
        std::system(on_display("import -window " + window + " -depth 8 rgb:" + raw.string()).c_str());
        std::system(
            on_display("import -window " + window + " " + (scratch / (name + ".png")).string()).c_str());
        std::ifstream in(raw, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The title pixel (x, y) in 8-bit RGB.
    Rgb title_pixel(int x, int y) const
    {
        // Pixels are stored row by row as palette indices, and the palette has three bytes per
        // entry: index 5 uses bytes 15 to 17. x and y must lie inside the picture; nothing checks
        // them here.
        const uint8_t index = title.pixels[static_cast<size_t>(y * picture_width + x)];
        return Rgb{title.palette_rgb8[3u * index], title.palette_rgb8[3u * index + 1],
                   title.palette_rgb8[3u * index + 2]};
    }

    IndexedImage title;
};

TEST_P(WindowPicture, ShowsTheTitleInTheSameRectangleWithTheSameRunsOfWholePixels)
{
    const PictureCase& c = GetParam();
    std::vector<std::string> options{"--renderer", c.renderer};
    if (c.fullscreen)
        options.push_back("--fullscreen");
    start_game(options);
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    // The title stays for eight seconds; this is well inside them.
    std::this_thread::sleep_for(1200ms);
    const std::vector<uint8_t> shot = capture(window, c.name);
    const auto width = static_cast<size_t>(c.width);
    // Must stop the test, because the loop below indexes the capture by the size of the case.
    ASSERT_EQ(shot.size(), width * static_cast<size_t>(c.height) * 3)
        << "the window is not " << c.width << "x" << c.height;
    if (std::string(c.renderer) == "software") {
        EXPECT_FALSE(maps_name(game, "libGL")) << "the software path loaded GL";
    }

    // Rectangle and upscale size come from the port's own layout code; the colours inside are
    // worked out here independently.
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
            // Stays black with no tolerance outside the rectangle, so the border has to be exactly
            // black.
            Rgb want;
            int tolerance = 0;
            if (inside) {
                const Sample across = sample_at(x - target.x, picture_width, layout.upscale_width, target.w);
                const Sample down = sample_at(y - target.y, picture_height, layout.upscale_height, target.h);
                // Mixes one channel of the four neighbouring pixels, first across in both rows and
                // then down between them. It rounds only once, at the end: 0 and 255 at a fraction
                // of 0.25 give 63.75, hence 64.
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
                // Both axes must be unmixed for an exact match; a blend in either one makes the
                // pixel a seam.
                const bool whole = across.whole() && down.whole();
                tolerance = whole ? 0 : seam_tolerance;
                ++(whole ? whole_pixels : seam_pixels);
            }
            const bool close = std::abs(got[0] - want.r) <= tolerance &&
                               std::abs(got[1] - want.g) <= tolerance &&
                               std::abs(got[2] - want.b) <= tolerance;
            // Every wrong pixel is counted but only the first eight are printed, so a shifted
            // picture does not flood the log.
            if (!close && ++wrong <= 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << int{got[0]} << "," << int{got[1]}
                              << "," << int{got[2]} << ", not " << want.r << "," << want.g << "," << want.b
                              << (inside ? (tolerance == 0 ? " (a whole pixel)" : " (a seam)")
                                         : " (the border)");
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels off; the capture is kept in " << scratch;
    // At least three quarters of the rectangle must be unblended. This guards the exact comparison
    // above, which would mean little if nearly every pixel had the seam tolerance.
    EXPECT_GT(whole_pixels, 3 * seam_pixels) << "the picture is made of whole pixels, seams between";
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowPicture, testing::ValuesIn(picture_cases),
                         [](const testing::TestParamInfo<PictureCase>& param_info) {
                             return param_info.param.name;
                         });

} // namespace
