// Where the window opens and how large.
#include "hosts/window/window_placement.h"

#include <SDL.h>

#include <algorithm>

#include "port/picture_layout.h"

// Picks a display by the mouse pointer and a whole scale by counting up from 1 while the next step
// still fits. On a usable area of 1920x1040, scale 4 needs 960 rows: a request for 4 stands, but
// the default stops at 3, because nine tenths of the height is 936.
int starting_window_scale(int usable_w, int usable_h, int requested)
{
    const auto fits = [&](int scale, int share_of_ten) {
        return picture_width * scale * 10 <= usable_w * share_of_ten &&
               display_aspect_height * scale * 10 <= usable_h * share_of_ten;
    };
    int largest_whole = 1;
    while (fits(largest_whole + 1, 10))
        ++largest_whole;
    if (requested > 0)
        return std::min(requested, largest_whole);
    int scale = 1;
    while (fits(scale + 1, 9))
        ++scale;
    return scale;
}

int display_for_new_window()
{
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    const SDL_Point pointer{x, y};
    const int displays = SDL_GetNumVideoDisplays();
    for (int display = 0; display < displays; ++display) {
        SDL_Rect bounds;
        // SDL leaves a rectangle's right and bottom edges out, so a pointer on the seam of two
        // adjoining displays belongs to one of them.
        if (SDL_GetDisplayBounds(display, &bounds) == 0 && SDL_PointInRect(&pointer, &bounds))
            return display;
    }
    return 0;
}
