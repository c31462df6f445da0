// The playfield's geometry: the level cells, the interior, the panel, and the ball's and paddle's lines.
#pragma once

#include <cstdint>

// The level map's grid, row by row: cell (row, column) covers the 10x10 pixels
// from (10 * column, 10 * row); its entry is level_columns * row + column.
inline constexpr int cell_pixels = 10;
inline constexpr int level_rows = 20;
inline constexpr int level_columns = 20;
inline constexpr int level_cells = level_rows * level_columns;

// Inside the walls on row 0 and on columns 0 and 19; no wall closes the bottom.
inline constexpr int interior_left = cell_pixels;
inline constexpr int interior_right = cell_pixels * (level_columns - 1) - 1;
inline constexpr int interior_top = cell_pixels;
inline constexpr int interior_bottom = cell_pixels * level_rows - 1;
inline constexpr int interior_width = interior_right - interior_left + 1;
inline constexpr int interior_height = interior_bottom - interior_top + 1;

// The status panel stands right of the playfield, to the screen's edge.
inline constexpr int panel_left = cell_pixels * level_columns;

// The paddle's three rows start here.
inline constexpr int paddle_top_row = 185;
// Where the ball's top row stands when its bottom row (4 pixels down) is just above the paddle.
inline constexpr uint16_t paddle_line_y = 181;
// A ball whose top row reaches this line is lost.
inline constexpr uint16_t ball_lost_y = 195;

static_assert(interior_right == 189 && interior_bottom == 199 && panel_left == 200);
static_assert(paddle_line_y < paddle_top_row && paddle_top_row < ball_lost_y &&
              ball_lost_y < interior_bottom);
