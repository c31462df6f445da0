// Where the 320x200 picture goes in a window, and how it is scaled there.
#pragma once

#include <ostream>

struct PictureRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

struct PictureLayout {
    PictureRect target;     // in output pixels
    int upscale_width = 0;  // the crisp nearest-neighbour copy, before the
    int upscale_height = 0; // linear step down to the target (0: none)
    friend bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

std::ostream& operator<<(std::ostream& out, const PictureRect& rect);
std::ostream& operator<<(std::ostream& out, const PictureLayout& layout);

inline constexpr int picture_width = 320;
inline constexpr int picture_height = 200;
// The picture is shown 4:3, as a monitor showed the 200 lines.
inline constexpr int display_aspect_height = 240;

// Default: the largest 4:3 area of the output, centred. The picture is first
// scaled by nearest neighbour to the whole multiple at or above that area,
// then linearly down to it, so pixels stay crisp at any size.
PictureLayout layout_smooth(int output_w, int output_h);
// --integer-scaling: whole-number factors across and down, as large as fit,
// with the picture as near to 4:3 as whole numbers allow (exactly 4:3 at 5
// across and 6 down). A 960x720 window shows 960x600: 3 across and 3 down,
// since 4 down does not fit and 2 across would be as far from 4:3.
PictureLayout layout_integer(int output_w, int output_h);
