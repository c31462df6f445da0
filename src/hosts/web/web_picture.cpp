// The picture for the canvas: the frame buffer through the palette, redrawn only where it changed,
// and scaled to the page's device pixels when a whole multiple does not fit.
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
        scaler_palette_[3 * i] = palette[3 * i + 2];
        scaler_palette_[3 * i + 1] = palette[3 * i + 1];
        scaler_palette_[3 * i + 2] = palette[3 * i];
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

void WebPicture::scale_to(const PictureLayout& layout)
{
    const int w = layout.target.w;
    const int h = layout.target.h;
    scaled_ = w > 0 && h > 0;
    if (scaled_) {
        PictureLayout placed = layout;
        placed.target.x = 0;
        placed.target.y = 0;
        scaler_.set_layout(w, h, placed);
        scaled_pixels_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
    } else {
        scaled_pixels_ = {};
    }
    take_all_next();
}

const uint8_t* WebPicture::scaled_rgba() const
{
    return scaled_ ? reinterpret_cast<const uint8_t*>(scaled_pixels_.data()) : nullptr;
}

const PictureRuns* WebPicture::take_changes(Machine& machine)
{
    PictureScaler::SourceRows rows{};
    bool palette_is_new = false;
    machine.take_changes(rows, palette_is_new);
    const bool everything = !taken_once_ || (palette_is_new && machine.palette != last_palette_);
    PictureScaler::SourceRows changed{};
    if (everything) {
        take_palette(machine.palette);
        for (int row = 0; row < Machine::frame_rows; ++row)
            convert_row(machine.frame_buffer, row);
        taken_once_ = true;
        changed.fill(1);
    } else {
        for (int row = 0; row < Machine::frame_rows; ++row) {
            if (rows[static_cast<size_t>(row)] == 0)
                continue;
            const size_t first = static_cast<size_t>(row) * frame_width;
            // A row written with what it already held needs no drawing.
            if (std::memcmp(&machine.frame_buffer[first], &last_frame_[first], frame_width) == 0)
                continue;
            convert_row(machine.frame_buffer, row);
            changed[static_cast<size_t>(row)] = 1;
        }
    }

    runs_.count = 0;
    const auto add_run = [this](int first, int end) {
        runs_.runs[static_cast<size_t>(2 * runs_.count)] = first;
        runs_.runs[static_cast<size_t>(2 * runs_.count + 1)] = end - first;
        ++runs_.count;
    };
    if (scaled_) {
        scaler_.update(last_frame_.data(), scaler_palette_, changed, everything);
        const int width = scaler_.output_width();
        for (const RowSpan& span : scaler_.take_changed_rows()) {
            uint32_t* first_row =
                scaled_pixels_.data() + static_cast<size_t>(span.first) * static_cast<size_t>(width);
            scaler_.draw_rows(span.first, span.end, first_row, width * static_cast<int>(sizeof(uint32_t)));
            add_run(span.first, span.end);
        }
    } else {
        int run_start = -1;
        for (int row = 0; row <= Machine::frame_rows; ++row) {
            const bool is_changed = row < Machine::frame_rows && changed[static_cast<size_t>(row)] != 0;
            if (is_changed && run_start < 0)
                run_start = row;
            if (!is_changed && run_start >= 0) {
                add_run(run_start, row);
                run_start = -1;
            }
        }
    }
    return runs_.count > 0 ? &runs_ : nullptr;
}
