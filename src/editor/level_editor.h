// The level editor: a level set drawn, checked, tried and saved, inside the game.
#pragma once

#include <string>

#include "level/level_file.h"

// Opens the set file at `path` (a missing file is a new set) and edits it
// until the player leaves with Esc. The file is written only by F2.
void run_level_editor(const std::string& path);

// ---- The steps the keys, the mouse and the buttons take (tests call them) ----
// Puts the set into the editor's record: at most 163 levels, at least one.
void open_in_editor(const LevelSet& set);
// The set as the editor holds it, with the comments of the set it was opened with.
LevelSet set_in_editor();
// The pointer at cell (row, column) with the buttons held: paints, erases, or ends the stroke.
void paint_in_editor(int row, int column, bool left, bool right);
void end_stroke();
bool undo_in_editor();
bool redo_in_editor();
bool add_level_in_editor();
bool copy_level_in_editor();
bool delete_level_in_editor();
// -1 earlier, +1 later.
bool move_level_in_editor(int direction);
void switch_border_in_editor();
// Writes the set in its canonical text, as the score file is written: whole or not at all.
bool save_editor_set(const std::string& path);
