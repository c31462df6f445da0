// Whole tiles placed and erased on one level's map, the border switched, the tiles counted.
#include "editor/editor_map.h"

#include <algorithm>

#include "core/playfield.h"

namespace {

// Edits a level's map in place, with no list of tiles beside it: the cell codes alone tell which
// tile a cell belongs to and where that tile starts. Erasing and counting both ask whole_tile_at
// for this, and placing erases what lies beneath before it writes its own codes. Map access is
// unchecked, so the public edits first test for an inner cell, and the tile lookup tests its
// bounds before it reads neighbours.
constexpr int first_inner_row = 1;
constexpr int first_inner_column = 1;
constexpr int last_inner_column = level_columns - 2;
constexpr uint8_t space = ' ';

uint8_t& cell(LevelRecord& level, int row, int column)
{
    return level[static_cast<size_t>(level_columns * row + column)];
}

uint8_t cell(const LevelRecord& level, int row, int column)
{
    return level[static_cast<size_t>(level_columns * row + column)];
}

// The top left of the whole tile that holds the cell, if the tile is whole and in order.
bool whole_tile_at(const LevelRecord& level, int row, int column, int& top, int& left, TileShape& shape)
{
    shape = tile_shape(cell(level, row, column));
    // The shape gives the code's place within its tile, so subtracting it finds the corner: an S,
    // second row and second column of UVTS, at row 6, column 8 gives top 5, left 7.
    top = row - shape.row;
    left = column - shape.column;
    // Must come before the loop, since a tile cut off by the grid's edge would index outside its
    // row or the map.
    if (top < 0 || left < 0 || top + shape.rows > level_rows || left + shape.columns > level_columns)
        return false;
    for (int r = 0; r < shape.rows; ++r) {
        for (int c = 0; c < shape.columns; ++c) {
            if (cell(level, top + r, left + c) !=
                static_cast<uint8_t>(shape.codes[static_cast<size_t>(r * shape.columns + c)]))
                return false;
        }
    }
    return true;
}

// Counts a tile once, at its top-left cell, and only when it is whole.
int count_whole(const LevelRecord& level, char top_left)
{
    int count = 0;
    for (int row = first_inner_row; row < level_rows; ++row) {
        for (int column = first_inner_column; column <= last_inner_column; ++column) {
            int top = 0;
            int left = 0;
            TileShape shape;
            if (cell(level, row, column) == static_cast<uint8_t>(top_left) &&
                whole_tile_at(level, row, column, top, left, shape))
                ++count;
        }
    }
    return count;
}

} // namespace

bool is_inner_cell(int row, int column)
{
    return row >= first_inner_row && row < level_rows && column >= first_inner_column &&
           column <= last_inner_column;
}

void tile_anchor(const PaletteEntry& entry, int& row, int& column)
{
    // The limits shrink with the tile's size: a pair aimed at column 18 moves to 17, and a two-row
    // block aimed at row 19 moves to 18.
    row = std::clamp(row, first_inner_row, level_rows - entry.rows);
    column = std::clamp(column, first_inner_column, last_inner_column + 1 - entry.columns);
}

bool erase_tile_at(LevelRecord& level, int row, int column)
{
    if (!is_inner_cell(row, column) || cell(level, row, column) == space)
        return false;
    int top = 0;
    int left = 0;
    TileShape shape;
    // The neighbours of a broken tile may belong to other tiles, so they are left alone.
    if (!whole_tile_at(level, row, column, top, left, shape)) {
        cell(level, row, column) = space;
        return true;
    }
    for (int r = 0; r < shape.rows; ++r) {
        for (int c = 0; c < shape.columns; ++c) {
            // A whole tile reaching into the border is no tile of the level's inside.
            if (is_inner_cell(top + r, left + c))
                cell(level, top + r, left + c) = space;
        }
    }
    return true;
}

bool place_tile(LevelRecord& level, const PaletteEntry& entry, int row, int column)
{
    if (!is_inner_cell(row, column))
        return false;
    tile_anchor(entry, row, column);
    // Compared before anything is erased, so that placing the same tile again leaves the map
    // untouched and reports no change.
    bool already = true;
    for (int r = 0; r < entry.rows; ++r) {
        for (int c = 0; c < entry.columns; ++c)
            already =
                already && cell(level, row + r, column + c) ==
                               static_cast<uint8_t>(entry.codes[static_cast<size_t>(r * entry.columns + c)]);
    }
    if (already)
        return false;
    // Clears whole tiles, not just the covered cells: GH placed at column 5 over a GH at column 4
    // would otherwise leave a lone G at 4.
    for (int r = 0; r < entry.rows; ++r) {
        for (int c = 0; c < entry.columns; ++c)
            erase_tile_at(level, row + r, column + c);
    }
    // A separate pass, because erasing while writing could take the new codes: with a stray H at
    // column 6, a G just written at 5 would complete a tile and be erased with it.
    for (int r = 0; r < entry.rows; ++r) {
        for (int c = 0; c < entry.columns; ++c)
            cell(level, row + r, column + c) =
                static_cast<uint8_t>(entry.codes[static_cast<size_t>(r * entry.columns + c)]);
    }
    return true;
}

LevelRecord empty_level()
{
    LevelRecord level;
    level.fill(space);
    std::copy(top_wall_row.begin(), top_wall_row.end(), level.begin());
    for (int row = 1; row < level_rows; ++row) {
        cell(level, row, 0) = 'Q';
        cell(level, row, level_columns - 1) = 'R';
    }
    return level;
}

bool has_q_r_border(const LevelRecord& level)
{
    // One cell decides for the whole border, and any code there other than D counts as Q/R.
    return cell(level, 1, 0) != 'D';
}

void switch_border(LevelRecord& level)
{
    // Read once before the loop, whose first pass overwrites the very cell this answer comes from.
    const bool to_d_e_f = has_q_r_border(level);
    for (int row = 1; row < level_rows; ++row) {
        const bool last = row == level_rows - 1;
        cell(level, row, 0) = to_d_e_f ? (last ? 'E' : 'D') : 'Q';
        cell(level, row, level_columns - 1) = to_d_e_f ? (last ? 'F' : 'D') : 'R';
    }
}

LevelCounts count_tiles(const LevelRecord& level)
{
    LevelCounts counts;
    counts.bricks = count_whole(level, 'G');
    counts.uncounted_bricks = count_whole(level, 'O');
    // Both codes of each pair are counted, so this gives cells rather than tiles: one whole LM
    // adds 2.
    counts.bonus_cells =
        count_whole(level, 'L') + count_whole(level, 'M') + count_whole(level, 'I') + count_whole(level, 'J');
    counts.score_blocks = count_whole(level, 'U');
    counts.autopilot_blocks = count_whole(level, 'f');
    counts.fast_pairs = count_whole(level, 'W');
    counts.slow_pairs = count_whole(level, 'Y');
    counts.invert_pairs = count_whole(level, '[');
    counts.extra_ball_pairs = count_whole(level, ']');
    counts.nail_pairs = count_whole(level, '_');
    counts.clear_pairs = count_whole(level, 'a');
    counts.deflectors = count_whole(level, 'e');
    return counts;
}
