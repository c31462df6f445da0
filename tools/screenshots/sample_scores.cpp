// Writes a high-score file with a sample table, so that the README's picture of the high-score
// screen shows a table as players fill it.
//
//   korvantis-sample-scores FILE
#include <array>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "core/game_state.h"
#include "scores/high_score_file.h"

namespace {

struct SampleEntry {
    std::string_view name;
    uint32_t score;
};

// clang-format off
constexpr std::array<SampleEntry, high_score_count> sample_table{{
    {"JUTTA",  61870}, {"RALF",   48215}, {"PETRA",  40990}, {"UWE",    33405},
    {"SABINE", 27160}, {"HOLGER", 21735}, {"ANKE",   18420}, {"DIRK",   14095},
    {"MONIKA", 11550}, {"JENS",    9030}, {"KARIN",   6645}, {"OLAF",    4495},
    {"BIRGIT",  2310}, {"THOMAS",   975},
}};
// clang-format on

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvantis-sample-scores FILE\n");
        return 2;
    }
    reset_game_state();
    for (size_t i = 0; i < sample_table.size(); ++i) {
        HighScoreEntry& entry = game.high_scores[i];
        entry.name.fill(' ');
        sample_table[i].name.copy(reinterpret_cast<char*>(entry.name.data()), entry.name.size());
        entry.score = sample_table[i].score;
    }
    const std::array<uint8_t, high_score_file_bytes> bytes = encode_high_scores();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "korvantis-sample-scores: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
