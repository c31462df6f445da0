// Level-set files: reading the text, checking each level by the record and tile rules, writing it back.
#include "level/level_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "level/tiles.h"

namespace {

// clang-format off
constexpr std::array<std::string_view, 8> pair_tiles = {"GH", "OP", "[\\", "]^", "WX", "YZ", "_`", "ab"};
// Codes run row by row from the top left: U V over T S, f g over h i. tile_shape works out a
// code's place from its position in the string, so the order of the letters is the tile's
// geometry.
constexpr std::array<std::string_view, 2> block_tiles = {"UVTS", "fghi"};
// clang-format on

// Every code below 128 once, so that a 1x1 shape can name its code as a view.
constexpr std::array<char, 128> every_code = [] {
    std::array<char, 128> codes{};
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<char>(i);
    return codes;
}();

constexpr int last_row = level_rows - 1;
constexpr int last_column = level_columns - 1;
constexpr std::string_view title_key = "title:";

bool contains(std::string_view codes, uint8_t code)
{
    return code != 0 && codes.find(static_cast<char>(code)) != std::string_view::npos;
}

bool is_tile_code(uint8_t code)
{
    return contains(tile_list, code);
}

bool is_wall_like(uint8_t code)
{
    return contains(wall_codes, code) || contains(glyph_wall_codes, code);
}

std::string quoted(uint8_t code)
{
    if (code >= 0x21 && code < 0x7F)
        return std::string("'") + static_cast<char>(code) + "'";
    if (code == ' ')
        return "a space";
    char text[16];
    std::snprintf(text, sizeof text, "byte 0x%02X", code);
    return text;
}

// Cells lie row after row, so row 2, column 3 is cell 20 * 2 + 3 = 43. Nothing checks the range
// here: callers must stay within rows 0-19 and columns 0-19.
uint8_t cell_at(const LevelRecord& level, int row, int column)
{
    return level[static_cast<size_t>(level_columns * row + column)];
}

// What the border asks for at a cell of rows 1-19 in columns 0 or 19.
uint8_t border_code(bool style_q_r, int row, int column)
{
    if (style_q_r)
        return column == 0 ? 'Q' : 'R';
    if (row == last_row)
        return column == 0 ? 'E' : 'F';
    return 'D';
}

std::string border_message(bool style_q_r, uint8_t wanted, uint8_t found)
{
    const std::string style = style_q_r ? "Q/R" : "D/E/F";
    if (is_tile_code(found))
        return quoted(found) + " is a tile, and tiles stand only inside the walls; the " + style +
               " border wants " + quoted(wanted) + " here";
    return "the border is in the " + style + " style: " + quoted(wanted) + " here, not " + quoted(found);
}

// Empty when the tile of the code at (row, column) stands whole and in order.
std::string check_tile_at(const LevelRecord& level, int row, int column)
{
    const uint8_t code = cell_at(level, row, column);
    const TileShape shape = tile_shape(code);
    // Steps back from this code to the tile's top left cell. S is the last code of UVTS, at row 1,
    // column 1 of its block, so an S at (5, 7) puts the block's corner at (4, 6).
    const int top = row - shape.row;
    const int left = column - shape.column;
    // A tile must lie in rows 1-19 and columns 1-18; row 19 is open to tiles because the border
    // takes just its two end cells. This has to come before the loop: once `whole` is false no
    // cell is read, which keeps cell_at inside the level.
    bool whole = top >= 1 && left >= 1 && top + shape.rows - 1 <= last_row &&
                 left + shape.columns - 1 <= last_column - 1;
    for (int r = 0; whole && r < shape.rows; ++r)
        for (int c = 0; whole && c < shape.columns; ++c)
            whole = cell_at(level, top + r, left + c) ==
                    static_cast<uint8_t>(shape.codes[static_cast<size_t>(shape.columns * r + c)]);
    if (whole)
        return {};
    const std::string name = quoted(code);
    // A 1x1 tile is whole wherever check_level asks about it, so what gets this far is a pair or a
    // block, and the codes read below exist.
    if (shape.rows == 1) {
        const uint8_t partner = static_cast<uint8_t>(shape.codes[shape.column == 0 ? 1 : 0]);
        return shape.column == 0
                   ? name + " is the left half of a pair: " + quoted(partner) +
                         " must stand to its right, inside the walls"
                   : name + " is the right half of a pair: " + quoted(partner) + " must stand to its left";
    }
    static constexpr std::array<std::string_view, 4> corners = {"top left", "top right", "bottom left",
                                                                "bottom right"};
    const std::string_view codes = shape.codes;
    return name + " is the " + std::string(corners[static_cast<size_t>(2 * shape.row + shape.column)]) +
           " of a block: " + quoted(static_cast<uint8_t>(codes[0])) + quoted(static_cast<uint8_t>(codes[1])) +
           " over " + quoted(static_cast<uint8_t>(codes[2])) + quoted(static_cast<uint8_t>(codes[3])) +
           ", all four inside the walls";
}

bool is_blank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Within a level, a row of 20 spaces is a row, not the blank line that ends it.
bool is_row_of_spaces(std::string_view line, size_t rows_so_far)
{
    // The count must lie between 1 and 19. Before the first row and after the twentieth, 20 spaces
    // are an ordinary blank line, so a level still ends there when its separator holds spaces.
    return rows_so_far > 0 && rows_so_far < static_cast<size_t>(level_rows) &&
           line.size() == static_cast<size_t>(level_columns) &&
           line.find_first_not_of(' ') == std::string_view::npos;
}

bool is_comment(std::string_view line)
{
    return line.starts_with('#');
}

// The name in "# title: NAME", or nothing when the line is another comment.
std::optional<std::string> title_of(std::string_view comment)
{
    std::string_view rest = comment.substr(1);
    // When nothing but spaces is left, find_first_not_of gives npos, and the min turns that into
    // the whole length, so `rest` becomes empty instead of being cut past its end.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    if (!rest.starts_with(title_key))
        return std::nullopt;
    rest.remove_prefix(title_key.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    while (rest.ends_with(' '))
        rest.remove_suffix(1);
    // May be empty: "# title:" alone still counts as the title line, unlike nullopt, which leaves
    // the line a plain comment. "#title:  My set " gives "My set".
    return std::string(rest);
}

// Writes all 16 digits from the top four bits down, leading zeros included, then keeps the front:
// with 8 digits, 0x1f0c93aa00000000 gives 1f0c93aa.
std::string hex_digits(uint64_t value, int digits)
{
    std::string text;
    for (int shift = 60; shift >= 0; shift -= 4)
        text += "0123456789abcdef"[(value >> shift) & 0xF];
    return text.substr(0, static_cast<size_t>(digits));
}

// The rows of one level as the file gave them: where each stood, and its text.
struct RowLine {
    int line;
    std::string_view text;
};

} // namespace

// A line break ends a line and does not begin another: "a\n\nb\n" gives a, an empty line and b.
// Empty lines have to stay in, as read_level_set takes its line numbers from the positions in this
// list.
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Looks the code up in the pairs, then in the blocks; its position in the string found gives its
// row and column. V is at 1 in UVTS: row 1 / 2 = 0, column 1 % 2 = 1. The views in the result
// point to constants, so they stay valid.
TileShape tile_shape(uint8_t code)
{
    if (code != 0) {
        for (const std::string_view pair : pair_tiles) {
            const size_t place = pair.find(static_cast<char>(code));
            if (place != std::string_view::npos)
                return TileShape{1, 2, 0, static_cast<int>(place), pair};
        }
        for (const std::string_view block : block_tiles) {
            const size_t place = block.find(static_cast<char>(code));
            if (place != std::string_view::npos)
                return TileShape{2, 2, static_cast<int>(place / 2), static_cast<int>(place % 2), block};
        }
    }
    // Codes of no larger tile end here, 0 among them. From 128 up `codes` comes back empty, so a
    // caller must not index it unasked.
    if (code < every_code.size())
        return TileShape{1, 1, 0, 0, std::string_view(&every_code[code], 1)};
    return TileShape{};
}

// Judges the top wall, settles the border's style, then goes through the remaining cells in
// reading order. A cell adds at most one problem, so a broken tile shows up once for each of its
// cells that fails to find the others.
std::vector<LevelProblem> check_level(const LevelRecord& level)
{
    std::vector<LevelProblem> problems;
    const auto add = [&problems](int row, int column, std::string message) {
        problems.push_back(LevelProblem{row, column, std::move(message)});
    };

    for (int column = 0; column < level_columns; ++column) {
        const uint8_t wanted = static_cast<uint8_t>(top_wall_row[static_cast<size_t>(column)]);
        const uint8_t found = cell_at(level, 0, column);
        if (found != wanted)
            add(0, column,
                "row 0 is the top wall, " + std::string(top_wall_row) + ": " + quoted(wanted) +
                    " here, not " + quoted(found));
    }

    // The first row of the left border chooses the style; failing that, the right border's.
    const uint8_t left = cell_at(level, 1, 0);
    const uint8_t right = cell_at(level, 1, last_column);
    const bool style_known = left == 'Q' || left == 'D' || right == 'R' || right == 'D';
    // Row 1 alone is looked at. A Q or D on the left decides by itself, so D on the left with R on
    // the right means D/E/F, and the R is reported. With a strange code on the left the right side
    // decides; with neither known, Q/R is assumed so that the rows below can still be judged.
    const bool style_q_r = left == 'Q' || (left != 'D' && right == 'R') || !style_known;

    for (int row = 1; row < level_rows; ++row) {
        for (int column = 0; column < level_columns; ++column) {
            const uint8_t code = cell_at(level, row, column);
            if (column == 0 || column == last_column) {
                const uint8_t wanted = border_code(style_q_r, row, column);
                if (code == wanted)
                    continue;
                if (!style_known && row == 1 && column == 0)
                    add(row, column,
                        "the border is Q down the left and R down the right, or D down both sides "
                        "with E and F in row 19; " +
                            quoted(code) + " begins neither");
                else
                    add(row, column, border_message(style_q_r, wanted, code));
                continue;
            }
            if (code == tile_space || is_wall_like(code))
                continue;
            if (!is_tile_code(code)) {
                add(row, column,
                    quoted(code) + " is no cell code: a cell holds a space, a wall (A-F, Q, R, or K N c d "
                                   "j k l m), or a tile");
                continue;
            }
            // Each tile cell is asked for itself. In G G H the first G is broken, since a G stands
            // in the place of its H, while the second G and the H make a whole pair.
            std::string broken = check_tile_at(level, row, column);
            if (!broken.empty())
                add(row, column, std::move(broken));
        }
    }

    // Only bricks count for completion; without one the level would end at its first ball step.
    const bool has_brick = std::find(level.begin(), level.end(), tile_brick_left) != level.end() ||
                           std::find(level.begin(), level.end(), tile_brick_right) != level.end();
    // About the whole level, so it comes first.
    if (!has_brick)
        problems.insert(problems.begin(),
                        LevelProblem{-1, -1,
                                     "the level has no brick (G H), so it would be over at the "
                                     "ball's first step"});
    return problems;
}

// Goes on after mistakes, so that one reading lists them together. Lines gather in `rows` until a
// blank line, a comment after 20 rows or the end of the text calls finish_level, which turns them
// into a level.
LevelSetReading read_level_set(std::string_view text)
{
    LevelSetReading reading;
    LevelSet& set = reading.set;
    const auto problem = [&reading](int line, int column, std::string message) {
        reading.problems.push_back(LevelFileProblem{line, column, std::move(message)});
    };
    if (text.size() > largest_level_set_file_bytes) {
        problem(1, 1,
                "the file has " + std::to_string(text.size()) + " bytes, more than a set of " +
                    std::to_string(most_levels_in_a_set) + " levels can be (" +
                    std::to_string(largest_level_set_file_bytes) + ")");
        return reading;
    }

    const std::vector<std::string_view> lines = split_lines(text);
    std::vector<std::string> comments;
    bool comment_seen = false;
    std::vector<RowLine> rows;

    // Without rows it does nothing and leaves the waiting comments alone, so several blank lines
    // in a row, or a blank line between a comment and its level, change nothing.
    const auto finish_level = [&]() {
        if (rows.empty())
            return;
        const int number = static_cast<int>(set.levels.size()) + 1;
        Level level;
        level.cells.fill(tile_space);
        level.comments = std::move(comments);
        comments.clear();
        level.first_line = rows.front().line;
        // Equality makes this one message at level 164 instead of one for each level after it; the
        // surplus levels are still kept in the set.
        if (number == most_levels_in_a_set + 1)
            problem(rows.front().line, 1,
                    "a set holds at most " + std::to_string(most_levels_in_a_set) +
                        " levels; this is level " + std::to_string(number));
        // A wrong count of rows or codes is told once; the cells of that row or level are not judged.
        std::array<bool, level_rows> row_judged{};
        const bool rows_right = rows.size() == static_cast<size_t>(level_rows);
        if (!rows_right) {
            // Points at the first surplus row, or else at the last row there is: with 22 rows the
            // twenty-first, with 18 the eighteenth.
            const RowLine& at = rows.size() > static_cast<size_t>(level_rows)
                                    ? rows[static_cast<size_t>(level_rows)]
                                    : rows.back();
            problem(at.line, 1,
                    "a level has " + std::to_string(level_rows) + " rows, this one has " +
                        std::to_string(rows.size()) + " (a blank line ends a level)");
        }
        for (size_t r = 0; r < rows.size() && r < static_cast<size_t>(level_rows); ++r) {
            const std::string_view row = rows[r].text;
            std::copy_n(row.begin(), std::min(row.size(), static_cast<size_t>(level_columns)),
                        level.cells.begin() + static_cast<long>(r * level_columns));
            // The column is that of the first missing or surplus code: 18 for a row of 17 codes,
            // 21 for a row of 23.
            if (row.size() != static_cast<size_t>(level_columns))
                problem(rows[r].line,
                        static_cast<int>(std::min(row.size(), static_cast<size_t>(level_columns))) + 1,
                        "a row has " + std::to_string(level_columns) + " cell codes, this one has " +
                            std::to_string(row.size()));
            else
                row_judged[r] = true;
        }
        // With a wrong number of rows the cells may stand in the wrong row, and judging them would
        // bury the one real mistake under others.
        if (rows_right) {
            for (const LevelProblem& found : check_level(level.cells)) {
                if (found.row < 0)
                    problem(level.first_line, 1, found.message);
                else if (row_judged[static_cast<size_t>(found.row)])
                    problem(rows[static_cast<size_t>(found.row)].line, found.column + 1, found.message);
            }
        }
        set.levels.push_back(std::move(level));
        rows.clear();
    };

    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string_view line = lines[n];
        const int line_number = static_cast<int>(n) + 1;
        // A comment after a whole level ends it; one amid its rows stays with it.
        if (is_comment(line) && rows.size() >= static_cast<size_t>(level_rows))
            finish_level();
        if (is_comment(line)) {
            // The first comment of the file alone can be the title, and it must come ahead of the
            // rows; a later "# title:" line is an ordinary comment.
            if (!comment_seen && set.levels.empty() && rows.empty()) {
                comment_seen = true;
                if (std::optional<std::string> title = title_of(line)) {
                    set.title = std::move(*title);
                    // The title line is not kept as a comment, because write_level_set makes it
                    // anew from set.title and would otherwise write it twice.
                    continue;
                }
            }
            comment_seen = true;
            // Taken up by the next finish_level, so a comment amid a level's rows is written back
            // ahead of them.
            comments.emplace_back(line);
        } else if (is_blank(line) && !is_row_of_spaces(line, rows.size())) {
            finish_level();
        } else {
            rows.push_back(RowLine{line_number, line});
        }
    }
    finish_level();
    set.closing_comments = std::move(comments);
    if (set.levels.empty())
        problem(static_cast<int>(lines.size()) + 1, 1, "the file holds no level");
    // finish_level tells a wrong row count before the mistakes in the rows above that place, so
    // the list is not yet in file order. Being stable, the sort keeps messages for the same place
    // in the order they were found.
    std::stable_sort(reading.problems.begin(), reading.problems.end(),
                     [](const LevelFileProblem& a, const LevelFileProblem& b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    return reading;
}

std::string write_level_set(const LevelSet& set)
{
    std::string text;
    if (!set.title.empty())
        text += "# title: " + set.title + "\n";
    for (const Level& level : set.levels) {
        if (!text.empty())
            text += '\n';
        for (const std::string& comment : level.comments)
            text += comment + '\n';
        for (int row = 0; row < level_rows; ++row) {
            text.append(level.cells.begin() + row * level_columns,
                        level.cells.begin() + (row + 1) * level_columns);
            text += '\n';
        }
    }
    if (!set.closing_comments.empty() && !text.empty())
        text += '\n';
    for (const std::string& comment : set.closing_comments)
        text += comment + '\n';
    return text;
}

std::vector<LevelFileProblem> place_level_problems(const LevelSet& set, size_t level,
                                                   const std::vector<LevelProblem>& problems)
{
    // The line of the level's first row in the canonical text.
    int line = set.title.empty() ? 1 : 2;
    for (size_t k = 0; k <= level && k < set.levels.size(); ++k) {
        if (line > 1)
            ++line; // the blank line before it
        line += static_cast<int>(set.levels[k].comments.size());
        if (k < level)
            line += level_rows;
    }
    std::vector<LevelFileProblem> placed;
    for (const LevelProblem& problem : problems)
        placed.push_back(problem.row < 0
                             ? LevelFileProblem{line, 1, problem.message}
                             : LevelFileProblem{line + problem.row, problem.column + 1, problem.message});
    return placed;
}

std::string describe_level_file_problem(std::string_view file, const LevelFileProblem& problem)
{
    return std::string(file) + ":" + std::to_string(problem.line) + ":" + std::to_string(problem.column) +
           ": " + problem.message;
}

std::vector<uint8_t> level_set_records(const LevelSet& set)
{
    std::vector<uint8_t> records;
    records.reserve(set.levels.size() * level_cells + 1);
    for (const Level& level : set.levels)
        records.insert(records.end(), level.cells.begin(), level.cells.end());
    records.push_back(0); // the end mark where the next record would begin
    return records;
}

// The multiplication wraps at 64 bits, as unsigned arithmetic does. level_set_score_file puts
// digits of this value into a file name, so another hash would send each set to a different score
// file.
uint64_t level_set_hash(std::span<const uint8_t> records)
{
    // FNV-1a: simple, the same everywhere, and plenty to tell sets apart.
    uint64_t hash = 0xcbf29ce484222325u;
    for (const uint8_t byte : records) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    }
    return hash;
}

std::string short_level_set_hash(std::span<const uint8_t> records)
{
    return hex_digits(level_set_hash(records), 8);
}

std::string full_level_set_hash(std::span<const uint8_t> records)
{
    return hex_digits(level_set_hash(records), 16);
}

// "sets/My castle.v2.txt" loses its folder and last extension and becomes "My_castle_v2" before
// the hash is added. The hash keeps apart sets that share a file name but differ in their levels.
std::string level_set_score_file(std::string_view set_file_name, std::span<const uint8_t> records)
{
    std::string_view name = set_file_name;
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    const size_t dot = name.rfind('.');
    // A dot at the very front begins a name and not an extension: ".castle" stays whole and
    // becomes "_castle".
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    constexpr size_t longest_stem = 40;
    std::string stem;
    for (const char c : name) {
        if (stem.size() == longest_stem)
            break;
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        stem += kept ? c : '_';
    }
    if (stem.empty())
        stem = "levels";
    return stem + "-" + short_level_set_hash(records) + ".dat";
}
