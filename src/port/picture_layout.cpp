// Where the 320x200 picture goes in a window, and how it is scaled there.
#include "port/picture_layout.h"

#include <algorithm>
#include <cmath>

namespace {

PictureRect centred(int output_w, int output_h, int w, int h)
{
    return PictureRect{(output_w - w) / 2, (output_h - h) / 2, w, h};
}

struct Factors {
    int across = 1;
    int down = 1;
};

// How far a picture of these factors is from 4:3, as a ratio: 0 is exact.
double distance_from_4_to_3(Factors factors)
{
    const double aspect =
        static_cast<double>(picture_width * factors.across) / (picture_height * factors.down);
    return std::abs(std::log(aspect * 3.0 / 4.0));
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
    w = std::max(w, 1);
    h = std::max(h, 1);
    layout.target = centred(output_w, output_h, w, h);
    const int n =
        std::max((w + picture_width - 1) / picture_width, (h + picture_height - 1) / picture_height);
    layout.upscale_width = picture_width * n;
    layout.upscale_height = picture_height * n;
    return layout;
}

PictureLayout layout_integer(int output_w, int output_h)
{
    const int across_max = std::max(1, output_w / picture_width);
    const int down_max = std::max(1, output_h / picture_height);
    // One factor as large as the window allows, the other the whole number
    // nearest to 4:3 with it (halves round up), within the window. Of the two
    // ways round, the one nearer to 4:3; the larger when both are as near.
    const Factors by_height{std::clamp((5 * down_max + 3) / 6, 1, across_max), down_max};
    const Factors by_width{across_max, std::clamp((6 * across_max + 2) / 5, 1, down_max)};
    const double height_distance = distance_from_4_to_3(by_height);
    const double width_distance = distance_from_4_to_3(by_width);
    Factors chosen = height_distance < width_distance ? by_height : by_width;
    if (height_distance == width_distance &&
        by_height.across * by_height.down > by_width.across * by_width.down)
        chosen = by_height;
    const int w = picture_width * chosen.across;
    const int h = picture_height * chosen.down;
    PictureLayout layout;
    layout.target = centred(output_w, output_h, w, h);
    layout.upscale_width = w;
    layout.upscale_height = h;
    return layout;
}
