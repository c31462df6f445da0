// The level set in force and the working level map.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/playfield.h"
#include "level/level_file.h"

inline constexpr int builtin_level_count = 22;
inline constexpr int level_record_bytes = level_cells;
inline constexpr size_t builtin_level_set_bytes = builtin_level_count * level_record_bytes + 1;

// 22 records of 400 tile codes, then the end mark 0. Encoded at build time
// from assets/levels.txt.
extern const std::array<uint8_t, builtin_level_set_bytes> builtin_level_set;

// Plays a player's set from now on: its records and end mark, as
// level_set_records makes them from a set that check_level passes (1 to 163
// levels). Called before the game starts; the set stays for the whole run.
// False, and the set in force is kept, when the bytes are not such a set.
bool use_level_set(std::span<const uint8_t> records);
// Back to the built-in set (tests).
void use_builtin_level_set();
// The set in force: records and end mark.
std::span<const uint8_t> level_set_in_force();
// Its number of levels.
int levels_in_force();

void copy_level();
void draw_bricks();
bool level_cleared();
void next_level();
void previous_level();
