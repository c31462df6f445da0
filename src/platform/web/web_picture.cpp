// The picture for the canvas: the frame buffer through the palette, redrawn only when it changed.
#include "platform/web/web_picture.h"

#include "platform/png_file.h"

const uint8_t* WebPicture::take_if_changed(const Layer& frame, const std::array<uint8_t, 768>& palette)
{
    if (taken_once_ && frame == last_frame_ && palette == last_palette_)
        return nullptr;
    return take(frame, palette);
}

const uint8_t* WebPicture::take(const Layer& frame, const std::array<uint8_t, 768>& palette)
{
    last_frame_ = frame;
    last_palette_ = palette;
    taken_once_ = true;
    ++pictures_taken_;
    // The DAC's 6-bit components widened as the screenshots widen them, so the
    // canvas and a screenshot of the same moment agree pixel for pixel.
    std::array<uint32_t, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint32_t red = vga_component_to_8bit(palette[3 * i]);
        const uint32_t green = vga_component_to_8bit(palette[3 * i + 1]);
        const uint32_t blue = vga_component_to_8bit(palette[3 * i + 2]);
        colours[i] = red | green << 8 | blue << 16 | 0xFF000000u;
    }
    for (size_t i = 0; i < frame.size(); ++i) {
        const uint32_t colour = colours[frame[i]];
        rgba_[4 * i] = static_cast<uint8_t>(colour);
        rgba_[4 * i + 1] = static_cast<uint8_t>(colour >> 8);
        rgba_[4 * i + 2] = static_cast<uint8_t>(colour >> 16);
        rgba_[4 * i + 3] = 0xFF;
    }
    return rgba_.data();
}
