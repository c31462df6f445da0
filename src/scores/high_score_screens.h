// The high-score screen and the entry of a new name.
#pragma once

void show_high_scores();
// Enters game.score if it makes the table: the name is typed on screen, then saved.
void enter_high_score();
// Lets the platform see the name editor's cursor while a name is entered
// (for the gamepad); the editor itself knows nothing of it.
void register_name_entry_reader();
