// The built-in pictures, glyph sets and palette, encoded at build time from assets/.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// Run-length streams (see decode_rle).
extern const std::span<const uint8_t> title_picture;      // 320x200
extern const std::span<const uint8_t> side_panel_picture; // 120x200
extern const std::span<const uint8_t> high_score_header;  // 320x49

// 6-bit packed backdrops, 180x190 each; numbered 1-4 as the variants name them.
inline constexpr size_t packed_backdrop_bytes = 25650;
extern const std::array<std::array<uint8_t, packed_backdrop_bytes>, 4> backdrop_pictures;

// Glyph sets: 128 glyphs of 10x10 pixel values, glyph n at bytes 100n..100n+99.
inline constexpr size_t glyph_set_bytes = 12800;
extern const std::array<uint8_t, glyph_set_bytes> text_glyphs;
extern const std::array<uint8_t, glyph_set_bytes> tile_glyphs;

// The standard VGA power-on palette of mode 13h, 6-bit (r, g, b) per entry.
extern const std::array<uint8_t, 768> master_palette;
