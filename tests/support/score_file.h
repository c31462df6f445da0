// The score file scrambled and unscrambled here, without the game's own code, to check it by.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/game_state.h"
#include "scores/high_score_file.h"

using ScoreTable = std::array<HighScoreEntry, high_score_count>;

// Names are padded with spaces, not zero bytes; unscramble_score_file leaves such entries wherever
// the file has no whole record.
inline HighScoreEntry blank_score_entry()
{
    HighScoreEntry entry{};
    entry.name.fill(' ');
    return entry;
}

inline ScoreTable blank_score_table()
{
    ScoreTable table{};
    table.fill(blank_score_entry());
    return table;
}

inline std::vector<uint8_t> scramble_score_table(const ScoreTable& table)
{
    std::vector<uint8_t> bytes;
    // The mask goes on before the word is split, low byte first. XOR undoes itself, so reading
    // applies the same mask.
    auto put = [&bytes](uint16_t word) {
        word ^= high_score_mask;
        bytes.push_back(static_cast<uint8_t>(word & 0xFF));
        bytes.push_back(static_cast<uint8_t>(word >> 8));
    };
    for (const HighScoreEntry& entry : table) {
        for (size_t i = 0; i < 20; i += 2)
            put(static_cast<uint16_t>(entry.name[i] | entry.name[i + 1] << 8));
        // The high word precedes the low one although each word is stored low byte first: before
        // masking, 0x00012345 becomes 01 00 45 23.
        put(static_cast<uint16_t>(entry.score >> 16));
        put(static_cast<uint16_t>(entry.score & 0xFFFF));
    }
    return bytes;
}

// What the game should load from a file of these bytes: whole entries from it, blank ones after.
inline ScoreTable unscramble_score_file(const std::vector<uint8_t>& bytes)
{
    ScoreTable table = blank_score_table();
    auto word = [&bytes](size_t at) {
        return static_cast<uint16_t>((bytes[at] | bytes[at + 1] << 8) ^ high_score_mask);
    };
    // An entry is 24 bytes: 20 of name, 4 of score. The division drops a partial entry, so 50
    // bytes give two, and the cap ignores anything beyond the table's size.
    const size_t whole_entries = std::min<size_t>(bytes.size(), high_score_file_bytes) / 24;
    for (size_t k = 0; k < whole_entries; ++k) {
        const size_t at = 24 * k;
        for (size_t i = 0; i < 20; i += 2) {
            table[k].name[i] = static_cast<uint8_t>(word(at + i) & 0xFF);
            table[k].name[i + 1] = static_cast<uint8_t>(word(at + i) >> 8);
        }
        table[k].score = static_cast<uint32_t>(word(at + 20)) << 16 | word(at + 22);
    }
    return table;
}
