// Prints a high-score file's table, one "NAME SCORE" a line, best first, for the
// window test under Wine to read what the game stored.
//
//   korvantis-score-names FILE
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "scores/high_score_file.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvantis-score-names FILE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "korvantis-score-names: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    reset_game_state();
    decode_high_scores(bytes.data(), bytes.size());
    for (const HighScoreEntry& entry : game.high_scores) {
        std::string name(entry.name.begin(), entry.name.end());
        name.erase(name.find_last_not_of(' ') + 1);
        std::printf("%s %u\n", name.c_str(), static_cast<unsigned>(entry.score));
    }
    return 0;
}
