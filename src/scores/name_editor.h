// Name entry: a 20-character overwrite editor with a block cursor.
#pragma once

#include <cstdint>

void edit_name();
// One key of the editor; returns true when the key ends the entry.
bool apply_name_key(uint16_t key);
