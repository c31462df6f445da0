// A level tried from the editor with the real game: from its serve to its end, and back.
#pragma once

#include "level/level_file.h"

// Plays the level as the game would from its serve, with the backdrop it
// has at that place of the set. Returns when the level is cleared, the last
// ball is lost or Esc is pressed. No high-score table is entered, and the
// level advance never runs; the record is only read.
void try_level(const LevelRecord& level, int index_in_set);
