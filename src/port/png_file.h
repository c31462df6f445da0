// Indexed PNG files through libpng: screenshots, the gallery and the asset tool.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;             // width * height palette indices, row-major
    std::array<uint8_t, 768> palette_rgb8{}; // 256 entries of 8-bit (r, g, b)
};

// A 6-bit VGA component as 8 bits: (c * 255 + 31) / 63.
inline constexpr uint8_t vga_component_to_8bit(uint8_t c)
{
    return static_cast<uint8_t>((c * 255 + 31) / 63);
}

// Writes an 8-bit indexed PNG with the full 256-entry palette.
// Returns false and fills `error` when the file cannot be written.
bool write_indexed_png(const std::string& path, const IndexedImage& image, std::string& error);
// Reads an 8-bit (or narrower) indexed PNG. Pixel values are the raw indices.
// Returns false and fills `error` (naming the file) on any other kind of PNG.
bool read_indexed_png(const std::string& path, IndexedImage& image, std::string& error);
