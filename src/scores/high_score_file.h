// The high-score file: the scrambled table as it is stored, and its load and save.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The built-in level set's table; a player's set keeps its own beside it.
inline constexpr const char* high_score_file = "vostrum.dat";
inline constexpr size_t longest_high_score_file_name = 63;
inline constexpr size_t high_score_file_bytes = 336;
inline constexpr uint16_t high_score_mask = 0x5A3C;

// Which file load_high_scores and save_high_scores use from now on, in the
// current directory; chosen at start-up with the level set. False, and the
// file in force is kept, for a name longer than longest_high_score_file_name
// or one with a folder in it.
bool use_high_score_file(std::string_view name);
const char* high_score_file_in_force();

void load_high_scores();
// Saves the table, with the entry just named placed into the file as it now stands.
void save_high_scores();
// The slot a score would take, 0-13, or 14 when it does not enter.
int find_high_score_slot(uint32_t score);
// The table as the file holds it (scrambled), and back.
std::array<uint8_t, high_score_file_bytes> encode_high_scores();
void decode_high_scores(const uint8_t* bytes, size_t count);
