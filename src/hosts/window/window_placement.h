// Where the window opens and how large: on the display the player is at, scaled to fit it.
#pragma once

// The window's starting scale, in steps of 320x240, for a display whose usable
// area is usable_w x usable_h. With `requested` 0: the largest that leaves a
// tenth of the area free. A requested scale is kept where it fits whole, and
// is otherwise made as large as does fit; never below 1.
int starting_window_scale(int usable_w, int usable_h, int requested);

// The display under the mouse pointer, where the player looks; 0 when none is known.
int display_for_new_window();
