// The title and the level backdrops, built from the stored pictures and the palette.
#pragma once

// Unpacks backdrop picture `number` (1-4) into the interior of
// backdrop_buffer through the collision layer, then builds the ramp.
void unpack_backdrop(int number);
// Takes the next of the backdrop variants in turn and unpacks its picture.
void next_backdrop();
void show_title();
