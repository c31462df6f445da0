// Glyph sets and text output: drawing glyphs, pages and seven-segment numbers.
#pragma once

#include <cstdint>
#include <span>

struct Position {
    int x;
    int y;
    friend bool operator==(Position, Position) = default;
};

inline constexpr int glyph_size = 10;
// Tile-set figures beyond the digits 0-9.
inline constexpr uint8_t figure_minus = 10;
inline constexpr uint8_t figure_ring_low = 11;
inline constexpr uint8_t figure_ring_high = 12;
inline constexpr uint8_t figure_blank = 13;

void select_text_glyphs();
void select_tile_glyphs();
Position draw_glyph(uint8_t index, Position at);
Position draw_glyphs(std::span<const uint8_t> text, Position at);
// Rows of 32 glyphs, 32 bytes a row.
void draw_page(std::span<const uint8_t> text, int rows, Position at);
void print_number2(uint8_t value, Position at);
void print_number4(uint16_t value, Position at);
void print_number8(uint32_t value, Position at);
void print_number8_blanked(uint32_t value, Position at);
