// Shared canvas, palettes and shading helpers of the artwork draft generator.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Rgb6 {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};
using Palette6 = std::array<Rgb6, 256>;

// One picture in palette indices, row-major.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    Canvas(int w, int h, uint8_t fill = 0) : width(w), height(h), pixels(static_cast<size_t>(w * h), fill) {}
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    uint8_t get(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
    void set(int x, int y, uint8_t value)
    {
        if (contains(x, y))
            pixels[static_cast<size_t>(y * width + x)] = value;
    }
    void fill_rect(int x0, int y0, int x1, int y1, uint8_t value); // inclusive corners
};

// A greyscale coverage or height map of floats.
struct FloatMap {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    FloatMap(int w, int h, float fill = 0.0f) : width(w), height(h), values(static_cast<size_t>(w * h), fill)
    {
    }
    float get(int x, int y) const;
    float& at(int x, int y) { return values[static_cast<size_t>(y * width + x)]; }
};

// The nine parameters of a colour ramp, start and step in 8-bit running units.
struct RampParameters {
    std::array<int, 3> start{}; // red, green, blue
    std::array<int, 3> step{};
    Rgb6 base{};
};

struct BackdropVariant {
    int picture = 1;
    RampParameters ramp;
};

inline constexpr RampParameters title_ramp{{0, 0, 0}, {4, 4, 4}, {0, 0, 0}};
inline constexpr RampParameters high_score_ramp{{0, 30, 0}, {4, 2, 1}, {0, 0, 0}};
inline constexpr std::array<BackdropVariant, 10> backdrop_variants{{
    {2, {{0, 0, 64}, {2, 2, 2}, {0, 63, 0}}},
    {2, {{0, 0, 0}, {4, 2, 0}, {0, 63, 0}}},
    {3, {{0, 0, 0}, {0, 2, 3}, {0, 63, 0}}},
    {2, {{0, 0, 0}, {4, 2, 3}, {0, 63, 0}}},
    {1, {{0, 0, 0}, {4, 0, 3}, {0, 63, 0}}},
    {4, {{0, 64, 0}, {0, 2, 4}, {0, 63, 0}}},
    {3, {{0, 0, 64}, {4, 0, 3}, {0, 63, 0}}},
    {4, {{0, 0, 0}, {3, 4, 2}, {0, 63, 0}}},
    {4, {{0, 64, 0}, {0, 2, 4}, {0, 63, 0}}},
    {1, {{0, 64, 0}, {4, 2, 3}, {0, 63, 0}}},
}};

// Reads "index red green blue" lines; '#' starts a comment.
Palette6 load_master_palette_file(const std::string& path);
// The master palette with entries 192-255 replaced by the ramp, as the game builds it.
Palette6 palette_with_ramp(const Palette6& master, const RampParameters& ramp);

// Writes the canvas as an 8-bit indexed PNG previewed with `palette`; exits on failure.
void save_canvas(const std::string& path, const Canvas& canvas, const Palette6& palette);
// Writes an enlarged copy for looking at (nearest neighbour).
void save_enlarged(const std::string& path, const Canvas& canvas, const Palette6& palette, int scale);

// Glyph pictures written as strings: one character per pixel, looked up in `legend`.
// Rows are given top to bottom; '.' is always 0.
struct CharColour {
    char symbol;
    uint8_t value;
};

float clamp01(float v);
float smoothstep(float edge0, float edge1, float x);
// Value noise in [0, 1], tileable with the given period in lattice cells.
float value_noise(float x, float y, int period_x, int period_y, uint32_t seed);
float fractal_noise(float x, float y, int octaves, int period_x, int period_y, uint32_t seed);
// Separable box blur repeated three times (close to a Gaussian).
FloatMap blur(const FloatMap& source, int radius);
// Distance in pixels from each inside pixel (value >= 0.5) to the nearest outside pixel.
FloatMap inside_distance(const FloatMap& mask);
