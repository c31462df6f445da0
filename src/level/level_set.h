// The built-in level set and the working level map.
#pragma once

#include <array>
#include <cstdint>

#include "core/playfield.h"

inline constexpr int level_count = 22;
inline constexpr int level_record_bytes = level_cells;

// 22 records of 400 tile codes, then the end mark 0. Encoded at build time
// from assets/levels/.
extern const std::array<uint8_t, level_count * level_record_bytes + 1> level_set;

void copy_level();
void draw_bricks();
bool level_cleared();
void next_level();
void previous_level();
