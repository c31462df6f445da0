// Level-set files: the one reader, checker and writer for the built-in set, players' sets and the editor.
//
// A set is text: each level 20 rows of 20 cell codes, levels separated by
// blank lines, '#' lines are comments, and a first comment "# title: NAME"
// names the set. Nothing here draws or plays; it needs only the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/playfield.h"

using LevelRecord = std::array<uint8_t, level_cells>;

// 163 records of 400 bytes and the end mark still fit the 16-bit level_ptr.
inline constexpr int most_levels_in_a_set = 163;
inline constexpr size_t largest_level_set_bytes = most_levels_in_a_set * level_cells + 1;
static_assert(largest_level_set_bytes - 1 <= 0xFFFF, "the end mark's position fits level_ptr");
// The largest file a set can be: 163 levels with CRLF line ends and a blank
// line between them, and 16 KiB of title and comments besides. Anything larger
// is refused unread.
inline constexpr size_t largest_level_set_file_bytes =
    most_levels_in_a_set * (level_rows + 1) * (level_columns + 2) + 16 * 1024;

// The codes a cell may hold, besides the space and the 29 tile codes.
inline constexpr std::string_view wall_codes = "ABCDEFQR";
// Codes outside the tile list that still have a glyph: drawn, and as solid as a wall.
inline constexpr std::string_view glyph_wall_codes = "KNcdjklm";
inline constexpr std::string_view top_wall_row = "ACCCCCCCCCCCCCCCCCCB";

// Where a code stands in its tile: a tile is 1x1, 1x2 (a pair) or 2x2 (a block).
struct TileShape {
    int rows = 1;
    int columns = 1;
    int row = 0; // this code's place in the tile
    int column = 0;
    std::string_view codes; // the tile's codes row by row from its top left: "GH", "UVTS"
};
// The shape of any code a cell may hold; a 1x1 shape for the rest too.
TileShape tile_shape(uint8_t code);

// One mistake in a level, at a cell (row and column from 0), or about the whole
// level when row and column are -1. The editor marks these on its map.
struct LevelProblem {
    int row;
    int column;
    std::string message;
    friend bool operator==(const LevelProblem&, const LevelProblem&) = default;
};

// Every rule a level must keep to be played: a problem about the whole level
// first, then one per broken cell in row-major order. An empty list means the
// level can be played.
std::vector<LevelProblem> check_level(const LevelRecord& level);

struct Level {
    LevelRecord cells{};
    // The comment lines that stand before the level, '#' included.
    std::vector<std::string> comments;
    // Where its first row stood in the file it was read from (1 first); 0 for a new level.
    int first_line = 0;
};

struct LevelSet {
    std::string title; // empty: the set has none
    std::vector<Level> levels;
    // Comment lines after the last level.
    std::vector<std::string> closing_comments;
};

// A mistake in a set file, at a line and column counted from 1.
struct LevelFileProblem {
    int line;
    int column;
    std::string message;
    friend bool operator==(const LevelFileProblem&, const LevelFileProblem&) = default;
};

struct LevelSetReading {
    // As much of the set as the text gives, also when it has mistakes (so that
    // the editor can open it and mend it): a level with rows missing or cut
    // short is filled up with spaces.
    LevelSet set;
    // Empty when the game may play the set.
    std::vector<LevelFileProblem> problems;
};

// Reads a set from its text; LF or CRLF line ends.
LevelSetReading read_level_set(std::string_view text);
// The lines of a text, LF or CR LF between them; the views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The canonical text: the title line, then each level after a blank line with
// its comments, LF line ends, rows of exactly 20 codes. Reading it back gives
// the same set, unless a level's row 0 is all spaces: that line reads as the
// blank line between levels (a row of spaces further down is kept).
std::string write_level_set(const LevelSet& set);

// The problems of one level of a set, placed in the canonical text that
// write_level_set makes of the set.
std::vector<LevelFileProblem> place_level_problems(const LevelSet& set, size_t level,
                                                   const std::vector<LevelProblem>& problems);

// "FILE:LINE:COLUMN: message", as the game prints each mistake.
std::string describe_level_file_problem(std::string_view file, const LevelFileProblem& problem);

// The records one after another, then the end mark: what the game plays.
std::vector<uint8_t> level_set_records(const LevelSet& set);

// A hash of the records (end mark included), the same on every host: it tells
// one set from another for high scores and replays.
uint64_t level_set_hash(std::span<const uint8_t> records);
// Its first 8 hex digits, for file names.
std::string short_level_set_hash(std::span<const uint8_t> records);
// All 16 hex digits.
std::string full_level_set_hash(std::span<const uint8_t> records);

// The high-score file of a set, beside the built-in set's vostrum.dat: the
// set file's name without its folder and extension, kept to letters, digits,
// '-' and '_', then the short hash: "castles-1f0c93aa.dat".
std::string level_set_score_file(std::string_view set_file_name, std::span<const uint8_t> records);
