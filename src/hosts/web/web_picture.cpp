// The picture for the canvas: the frame buffer through the palette, redrawn only where it changed.
#include "hosts/web/web_picture.h"

#include <algorithm>
#include <cstring>

#include "port/png_file.h"

namespace {
constexpr int frame_width = 320;
} // namespace

void WebPicture::take_palette(const std::array<uint8_t, 768>& palette)
{
    last_palette_ = palette;
    // The DAC's 6-bit components widened as the screenshots widen them, so the
    // canvas and a screenshot of the same moment agree pixel for pixel.
    for (size_t i = 0; i < colours_.size(); ++i) {
        const uint32_t red = vga_component_to_8bit(palette[3 * i]);
        const uint32_t green = vga_component_to_8bit(palette[3 * i + 1]);
        const uint32_t blue = vga_component_to_8bit(palette[3 * i + 2]);
        colours_[i] = red | green << 8 | blue << 16 | 0xFF000000u;
    }
}

void WebPicture::convert_row(const Layer& frame, int row)
{
    const size_t first = static_cast<size_t>(row) * frame_width;
    std::copy_n(frame.begin() + static_cast<long>(first), frame_width,
                last_frame_.begin() + static_cast<long>(first));
    for (size_t i = first; i < first + frame_width; ++i) {
        const uint32_t colour = colours_[frame[i]];
        std::memcpy(&rgba_[4 * i], &colour, sizeof colour); // little-endian: R, G, B, A
    }
}

const uint8_t* WebPicture::take(Machine& machine)
{
    std::array<uint8_t, Machine::frame_rows> rows{};
    bool palette_is_new = false;
    machine.take_changes(rows, palette_is_new);
    take_palette(machine.palette);
    for (int row = 0; row < Machine::frame_rows; ++row)
        convert_row(machine.frame_buffer, row);
    taken_once_ = true;
    return rgba_.data();
}

const PictureRuns* WebPicture::take_changes(Machine& machine)
{
    std::array<uint8_t, Machine::frame_rows> rows{};
    bool palette_is_new = false;
    machine.take_changes(rows, palette_is_new);
    const bool everything = !taken_once_ || (palette_is_new && machine.palette != last_palette_);
    if (everything) {
        take(machine);
        runs_.count = 1;
        runs_.runs[0] = 0;
        runs_.runs[1] = Machine::frame_rows;
        return &runs_;
    }
    runs_.count = 0;
    int run_start = -1;
    for (int row = 0; row <= Machine::frame_rows; ++row) {
        bool changed = false;
        if (row < Machine::frame_rows && rows[static_cast<size_t>(row)] != 0) {
            const size_t first = static_cast<size_t>(row) * frame_width;
            // A row written with what it already held needs no drawing.
            changed = std::memcmp(&machine.frame_buffer[first], &last_frame_[first], frame_width) != 0;
            if (changed)
                convert_row(machine.frame_buffer, row);
        }
        if (changed && run_start < 0)
            run_start = row;
        if (!changed && run_start >= 0) {
            runs_.runs[static_cast<size_t>(2 * runs_.count)] = run_start;
            runs_.runs[static_cast<size_t>(2 * runs_.count + 1)] = row - run_start;
            ++runs_.count;
            run_start = -1;
        }
    }
    return runs_.count > 0 ? &runs_ : nullptr;
}
