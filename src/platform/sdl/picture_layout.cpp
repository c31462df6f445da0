// Where the 320x200 picture goes in a window, and how it is scaled there.
#include "platform/sdl/picture_layout.h"

#include <algorithm>

namespace {

// Fits the picture into an output size in whole pixels and centres it. The smooth layout fills as
// much as the display shape allows and picks an intermediate size to scale from; the integer
// layout uses whole factors for width and height. An output smaller than the picture gives
// negative offsets here.
PictureRect centred(int output_w, int output_h, int w, int h)
{
    return PictureRect{(output_w - w) / 2, (output_h - h) / 2, w, h};
}

int vertical_factor_for(int n)
{
    // round(1.2 n) in whole numbers
    return (12 * n + 5) / 10;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const PictureRect& rect)
{
    return out << rect.w << 'x' << rect.h << '+' << rect.x << '+' << rect.y;
}

std::ostream& operator<<(std::ostream& out, const PictureLayout& layout)
{
    return out << "target " << layout.target << " upscale " << layout.upscale_width << 'x'
               << layout.upscale_height;
}

PictureLayout layout_smooth(int output_w, int output_h)
{
    PictureLayout layout;
    if (output_w <= 0 || output_h <= 0)
        return layout;
    int w = output_w;
    int h = w * display_aspect_height / picture_width;
    if (h > output_h) {
        h = output_h;
        w = h * picture_width / display_aspect_height;
    }
    // In a very narrow or flat window the division can give 0.
    w = std::max(w, 1);
    h = std::max(h, 1);
    layout.target = centred(output_w, output_h, w, h);
    // Rounds up so the upscaled picture covers the target both ways: 960x720 needs 3 across but 4
    // down, giving 1280x800.
    const int n =
        std::max((w + picture_width - 1) / picture_width, (h + picture_height - 1) / picture_height);
    layout.upscale_width = picture_width * n;
    layout.upscale_height = picture_height * n;
    return layout;
}

PictureLayout layout_integer(int output_w, int output_h)
{
    PictureLayout layout;
    // Factor 1 is the minimum, even when it does not fit.
    int n = 1;
    while (picture_width * (n + 1) <= output_w && picture_height * vertical_factor_for(n + 1) <= output_h)
        ++n;
    const int w = picture_width * n;
    const int h = picture_height * vertical_factor_for(n);
    layout.target = centred(output_w, output_h, w, h);
    layout.upscale_width = w;
    layout.upscale_height = h;
    return layout;
}
