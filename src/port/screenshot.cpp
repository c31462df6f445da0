// Screenshots: one writer for the window's F12 and the script's screenshot command.
#include "port/screenshot.h"

#include <cstdio>

#include "os/os.h"

namespace {

// Turns a 320x200 frame of palette indices into an indexed PNG, enlarged if asked, under a file
// name that is still free. save_screenshot_in makes the folder, then tries names built from one
// local time and claims a name by creating its file before the picture is written there. The
// picture itself is built by screenshot_image and goes through write_screenshot to the PNG writer.
constexpr int frame_width = 320;
constexpr int frame_height = 200;
// More shots than this in one second would be a stuck key, not a player.
constexpr int most_names_per_second = 100;

} // namespace

IndexedImage screenshot_image(const Layer& frame, const std::array<uint8_t, 768>& palette, int scale)
{
    // A scale below 1 counts as 1, which also keeps the divisions by `factor` from dividing by
    // zero.
    const auto factor = static_cast<size_t>(scale < 1 ? 1 : scale);
    IndexedImage image;
    image.width = frame_width * static_cast<int>(factor);
    image.height = frame_height * static_cast<int>(factor);
    image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    const size_t out_width = static_cast<size_t>(image.width);
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        // Whole-number division repeats the source pixels: at factor 3, output rows 0 to 2 read
        // source row 0, and output column 7 reads source column 2.
        const uint8_t* source = &frame[(y / factor) * frame_width];
        uint8_t* row = &image.pixels[y * out_width];
        for (size_t x = 0; x < out_width; ++x)
            row[x] = source[x / factor];
    }
    for (size_t i = 0; i < palette.size(); ++i)
        image.palette_rgb8[i] = vga_component_to_8bit(palette[i]);
    return image;
}

bool write_screenshot(const std::string& path, const Layer& frame, const std::array<uint8_t, 768>& palette,
                      int scale, std::string& error)
{
    return write_indexed_png(path, screenshot_image(frame, palette, scale), error);
}

std::string screenshot_file_name(const std::tm& local_time, int attempt)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H%M%S", &local_time);
    std::string name = std::string("korvantis-") + stamp;
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name + ".png";
}

std::optional<std::string> save_screenshot_in(const std::string& folder, std::time_t when, const Layer& frame,
                                              const std::array<uint8_t, 768>& palette, int scale,
                                              std::string& error)
{
    if (!os::make_folders(folder, error))
        return std::nullopt;
    // Converted once, so the attempts share one time stamp and differ only in their suffix.
    const std::tm local_time = os::local_time(when);
    for (int attempt = 1; attempt <= most_names_per_second; ++attempt) {
        const std::string path = folder + "/" + screenshot_file_name(local_time, attempt);
        // Taking the name first means a file already there is never written over.
        std::string reason;
        const os::NewFile taken = os::make_new_file(path, reason);
        if (taken == os::NewFile::exists)
            continue;
        // Only a name already in use leads to another attempt; any other failure ends the search
        // with its reason.
        if (taken == os::NewFile::failed) {
            error = path + ": " + reason;
            return std::nullopt;
        }
        if (!write_screenshot(path, frame, palette, scale, error)) {
            // This call created the file, so it removes it again, and a failed write does not keep
            // the name occupied.
            os::remove_file(path);
            return std::nullopt;
        }
        return path;
    }
    error = "no free name for a screenshot in " + folder;
    return std::nullopt;
}
