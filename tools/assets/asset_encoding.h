// The build-time half of the picture codecs: encoders and checks for the art and levels people edit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "port/png_file.h"

// An input that breaks a rule; the message names the file and the line or pixel.
struct AssetError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- Stored formats ----

// Run-length stream that decodes to exactly these pixels. 0xFF is only ever
// written as a run, and runs are cut at 255.
std::vector<uint8_t> encode_rle(std::span<const uint8_t> pixels);
// 6-bit packed picture: pixel count a multiple of 4, every pixel 192-255.
std::vector<uint8_t> pack_backdrop(std::span<const uint8_t> pixels, const std::string& file);

// ---- Palette ----

// "index red green blue" lines of 6-bit values, '#' starts a comment; every
// entry 0-255 exactly once.
std::array<uint8_t, 768> parse_palette(std::string_view text, const std::string& file);

// ---- Pictures ----

struct ColourRange {
    int first;
    int last;
};

struct PictureRule {
    std::string_view name; // file name in assets/pictures
    int width;
    int height;
    std::vector<ColourRange> allowed;
};

const std::vector<PictureRule>& picture_rules();
// Size and colour range; throws naming the first bad pixel.
void check_picture(const IndexedImage& image, const PictureRule& rule, const std::string& file);

// ---- Glyph sheets ----

inline constexpr int glyph_sheet_width = 160;
inline constexpr int glyph_sheet_height = 80;
using GlyphBytes = std::array<uint8_t, 12800>;

// Glyph n from the 10x10 cell at column n % 16, row n / 16; values below 128.
GlyphBytes read_glyph_sheet(const IndexedImage& image, const std::string& file);
// Blank control codes and space, small letters the same as the capitals.
void check_text_glyphs(const GlyphBytes& glyphs, const std::string& file);
// Exact seven-segment figures 0-13, solid frame pieces, a blank space.
void check_tile_glyphs(const GlyphBytes& glyphs, const std::string& file);
// The figure's pixel value at (row, column): 11 lit segment, 1 unlit, 0 elsewhere.
uint8_t seven_segment_pixel(int figure, int row, int column);
