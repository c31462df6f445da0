// The high-score file "vostrum.dat": its scrambled format, and the load and the save.
#include "scores/high_score_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/game_state.h"
#include "pc/platform.h"

namespace {

constexpr size_t entry_bytes = 24;
constexpr size_t name_bytes = 20;
// The file of the level set in force: constant for the run, like the set.
std::array<char, longest_high_score_file_name + 1> file_in_force = [] {
    std::array<char, longest_high_score_file_name + 1> name{};
    std::copy_n(high_score_file, std::string_view(high_score_file).size(), name.begin());
    return name;
}();

HighScoreEntry blank_entry()
{
    HighScoreEntry entry{};
    entry.name.fill(' ');
    entry.score = 0;
    return entry;
}

void put_word(uint8_t* bytes, uint16_t word)
{
    bytes[0] = static_cast<uint8_t>(word ^ high_score_mask);
    bytes[1] = static_cast<uint8_t>((word ^ high_score_mask) >> 8);
}

uint16_t get_word(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] | (bytes[1] << 8)) ^ high_score_mask);
}

using ScoreTable = std::array<HighScoreEntry, high_score_count>;

void encode_table(const ScoreTable& table, uint8_t* bytes)
{
    for (size_t k = 0; k < high_score_count; ++k) {
        const HighScoreEntry& entry = table[k];
        uint8_t* at = bytes + entry_bytes * k;
        // The name's bytes go through the same word-wise scrambling as the score.
        for (size_t i = 0; i < name_bytes; i += 2)
            put_word(at + i, static_cast<uint16_t>(entry.name[i] | (entry.name[i + 1] << 8)));
        put_word(at + 20, static_cast<uint16_t>(entry.score >> 16));
        put_word(at + 22, static_cast<uint16_t>(entry.score & 0xFFFF));
    }
}

void decode_table(const uint8_t* bytes, size_t count, ScoreTable& table)
{
    // Only whole entries count; whatever a short file does not supply stays a
    // built-in entry, so the table always holds 14 valid entries.
    const size_t supplied = std::min(count, high_score_file_bytes) / entry_bytes;
    for (size_t k = 0; k < high_score_count; ++k) {
        HighScoreEntry entry = blank_entry();
        if (k < supplied) {
            const uint8_t* at = bytes + entry_bytes * k;
            for (size_t i = 0; i < name_bytes; i += 2) {
                const uint16_t word = get_word(at + i);
                entry.name[i] = static_cast<uint8_t>(word & 0xFF);
                entry.name[i + 1] = static_cast<uint8_t>(word >> 8);
            }
            entry.score = static_cast<uint32_t>(get_word(at + 20)) << 16 | get_word(at + 22);
        }
        table[k] = entry;
    }
}

int find_slot_in(const ScoreTable& table, uint32_t score)
{
    size_t slot = high_score_count;
    // A tie does not pass, so an equal score goes below the ones already there.
    while (slot > 0 && table[slot - 1].score < score)
        --slot;
    return static_cast<int>(slot);
}

// What a save adds, copied when it is handed over: the game goes on meanwhile.
struct SaveRequest {
    ScoreTable table;
    HighScoreEntry entry;
};

// The table to save, made from the file as it is at the moment of the save:
// another game in the same folder may have added its own entry since this
// one loaded the table. The entry just named (name_buffer and score, as
// enter_high_score stored them) goes into that table by the same rule as on
// screen; the table on screen stays as the player saw it. With no file to
// read, the table in memory is saved as it is.
size_t rewrite_high_score_file(const uint8_t* request_bytes, const uint8_t* current, long count,
                               uint8_t* replacement, size_t capacity)
{
    if (capacity < high_score_file_bytes)
        return 0;
    SaveRequest request;
    std::memcpy(&request, request_bytes, sizeof request);
    ScoreTable table = request.table;
    if (count >= 0) {
        decode_table(current, static_cast<size_t>(count), table);
        const auto slot = static_cast<size_t>(find_slot_in(table, request.entry.score));
        if (slot < high_score_count) {
            for (size_t k = high_score_count - 1; k > slot; --k)
                table[k] = table[k - 1];
            table[slot] = request.entry;
        }
    }
    encode_table(table, replacement);
    return high_score_file_bytes;
}

// "the score 12345 of ANNA", for a save that never came to be.
std::string describe_entry(const HighScoreEntry& entry)
{
    size_t length = entry.name.size();
    while (length > 0 && (entry.name[length - 1] == ' ' || entry.name[length - 1] == 0))
        --length;
    return "the score " + std::to_string(entry.score) + " of " +
           std::string(reinterpret_cast<const char*>(entry.name.data()), length);
}

} // namespace

std::array<uint8_t, high_score_file_bytes> encode_high_scores()
{
    std::array<uint8_t, high_score_file_bytes> bytes{};
    encode_table(game.high_scores, bytes.data());
    return bytes;
}

void decode_high_scores(const uint8_t* bytes, size_t count)
{
    decode_table(bytes, count, game.high_scores);
}

bool use_high_score_file(std::string_view name)
{
    if (name.empty() || name.size() > longest_high_score_file_name ||
        name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    file_in_force.fill('\0');
    std::copy(name.begin(), name.end(), file_in_force.begin());
    return true;
}

const char* high_score_file_in_force()
{
    return file_in_force.data();
}

void load_high_scores()
{
    std::array<uint8_t, high_score_file_bytes> bytes{};
    const long count = platform_file_read(high_score_file_in_force(), bytes.data(), bytes.size());
    if (count < 0)
        return;
    decode_high_scores(bytes.data(), static_cast<size_t>(count));
}

void save_high_scores()
{
    // A failed save goes unnoticed by the player: the table in memory stays right
    // and the game goes on (the platform has already said why on stderr).
    const SaveRequest request{game.high_scores, HighScoreEntry{game.name_buffer, game.score}};
    platform_file_rewrite(high_score_file_in_force(), high_score_file_bytes, rewrite_high_score_file,
                          &request, sizeof request, describe_entry(request.entry).c_str());
}

int find_high_score_slot(uint32_t score)
{
    return find_slot_in(game.high_scores, score);
}
