// Shared helpers of the high-score tests: a scratch working directory and named tables.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "temp_folder.h"

inline std::ostream& operator<<(std::ostream& out, const HighScoreEntry& entry)
{
    out << '"';
    for (uint8_t c : entry.name)
        out << (c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
    return out << "\" " << entry.score;
}

inline bool operator==(const HighScoreEntry& a, const HighScoreEntry& b)
{
    return a.name == b.name && a.score == b.score;
}

inline std::array<uint8_t, 20> padded_name(const std::string& text)
{
    std::array<uint8_t, 20> name{};
    name.fill(' ');
    for (size_t i = 0; i < text.size() && i < name.size(); ++i)
        name[i] = static_cast<uint8_t>(text[i]);
    return name;
}

inline HighScoreEntry entry_of(const std::string& name, uint32_t score)
{
    return HighScoreEntry{padded_name(name), score};
}

// Fills the table from the top with the given scores, naming them A, B, C...
inline void set_table_scores(std::initializer_list<uint32_t> scores)
{
    size_t k = 0;
    for (uint32_t score : scores) {
        game.high_scores[k] = entry_of(std::string(1, static_cast<char>('A' + k)), score);
        ++k;
    }
}

inline std::vector<uint8_t> read_whole_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_whole_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every test runs in a fresh directory of its own, since the game's files live in the current one.
class ScoresTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        ASSERT_TRUE(folder_.ok());
    }

    void push_keys(std::initializer_list<uint16_t> keys)
    {
        for (uint16_t key : keys)
            machine().push_key(key);
    }

    void push_text(const std::string& text)
    {
        for (char c : text)
            machine().push_key(static_cast<uint8_t>(c));
    }

    TempFolder folder_;
};
