// Canvas, palette files, ramps and noise for the artwork draft generator.
#include "art_canvas.h"

#include "port/png_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Pixels outside the canvas are dropped by set, so a rectangle may overhang the edges. With x1 <
// x0 or y1 < y0 nothing is drawn.
void Canvas::fill_rect(int x0, int y0, int x1, int y1, uint8_t value)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            set(x, y, value);
}

// Coordinates past the border read the nearest edge value, which lets blur run its window over the
// edge. The map must not be empty; at() does no such clamping.
float FloatMap::get(int x, int y) const
{
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return values[static_cast<size_t>(y * width + x)];
}

Palette6 load_master_palette_file(const std::string& path)
{
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "%s: cannot open the master palette\n", path.c_str());
        std::exit(1);
    }
    Palette6 palette{};
    std::string line;
    int entries = 0;
    while (std::getline(file, line)) {
        // A comment needs its '#' in the first column. A line of spaces is not empty and ends the
        // program as a bad line.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int index = 0, red = 0, green = 0, blue = 0;
        if (!(fields >> index >> red >> green >> blue) || index < 0 || index > 255) {
            std::fprintf(stderr, "%s: bad line \"%s\"\n", path.c_str(), line.c_str());
            std::exit(1);
        }
        palette[static_cast<size_t>(index)] = {static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                                               static_cast<uint8_t>(blue)};
        ++entries;
    }
    if (entries != 256) {
        std::fprintf(stderr, "%s: expected 256 entries, found %d\n", path.c_str(), entries);
        std::exit(1);
    }
    return palette;
}

Palette6 palette_with_ramp(const Palette6& master, const RampParameters& ramp)
{
    Palette6 palette = master;
    // Fills entries 192 to 254. Each running sum wraps at 256, and the division by 4 brings it to
    // 0-63: start 0 with step 4 reaches 248 at i = 62, stored as 62.
    for (int i = 0; i < 63; ++i) {
        std::array<uint8_t, 3> rgb{};
        for (size_t c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>(((ramp.start[c] + i * ramp.step[c]) % 256) / 4);
        palette[static_cast<size_t>(192 + i)] = {rgb[0], rgb[1], rgb[2]};
    }
    // Must follow the loop, which has already written a ramp colour to 192. Entry 255 lies beyond
    // the loop's reach and is set to black here.
    palette[192] = ramp.base;
    palette[255] = {0, 0, 0};
    return palette;
}

namespace {

IndexedImage to_indexed_image(const Canvas& canvas, const Palette6& palette, int scale)
{
    IndexedImage image;
    image.width = canvas.width * scale;
    image.height = canvas.height * scale;
    image.pixels.resize(static_cast<size_t>(image.width * image.height));
    // Integer division turns each canvas pixel into a scale x scale block: at scale 3, columns 0-2
    // all read canvas column 0. The scale must be at least 1.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y * image.width + x)] = canvas.get(x / scale, y / scale);
    for (size_t i = 0; i < 256; ++i) {
        image.palette_rgb8[3 * i] = vga_component_to_8bit(palette[i].red);
        image.palette_rgb8[3 * i + 1] = vga_component_to_8bit(palette[i].green);
        image.palette_rgb8[3 * i + 2] = vga_component_to_8bit(palette[i].blue);
    }
    return image;
}

} // namespace

void save_canvas(const std::string& path, const Canvas& canvas, const Palette6& palette)
{
    save_enlarged(path, canvas, palette, 1);
}

void save_enlarged(const std::string& path, const Canvas& canvas, const Palette6& palette, int scale)
{
    std::string error;
    if (!write_indexed_png(path, to_indexed_image(canvas, palette, scale), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
}

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// The edges must differ, or the division is by zero. The curve is flat at both ends: for edges
// 0.25 and 0.75, x = 0.375 gives t = 0.25 and a result of about 0.156.
float smoothstep(float edge0, float edge1, float x)
{
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

namespace {

// Hashes a lattice point to a repeatable value in 0..1, both ends included. The arithmetic is
// unsigned so that overflow wraps; the low 24 bits are kept because a float holds them exactly.
float lattice_value(int x, int y, uint32_t seed)
{
    uint32_t h =
        static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

// In C++ the remainder of a negative number is not positive, hence the added period: -1 with
// period 64 gives 63. The period must be positive.
int wrap(int v, int period)
{
    return ((v % period) + period) % period;
}

} // namespace

float value_noise(float x, float y, int period_x, int period_y, uint32_t seed)
{
    // floor, not a plain cast, keeps the fraction in 0..1 for negative coordinates too.
    const int xi = static_cast<int>(std::floor(x));
    const int yi = static_cast<int>(std::floor(y));
    const float fx = smoothstep(0.0f, 1.0f, x - static_cast<float>(xi));
    const float fy = smoothstep(0.0f, 1.0f, y - static_cast<float>(yi));
    // Wrapping both neighbours closes the seam: in cell 63 of period 64 the right-hand corner is
    // column 0 again.
    const int x0 = wrap(xi, period_x), x1 = wrap(xi + 1, period_x);
    const int y0 = wrap(yi, period_y), y1 = wrap(yi + 1, period_y);
    const float top = lattice_value(x0, y0, seed) * (1 - fx) + lattice_value(x1, y0, seed) * fx;
    const float bottom = lattice_value(x0, y1, seed) * (1 - fx) + lattice_value(x1, y1, seed) * fx;
    return top * (1 - fy) + bottom * fy;
}

float fractal_noise(float x, float y, int octaves, int period_x, int period_y, uint32_t seed)
{
    float sum = 0.0f, amplitude = 0.5f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // The seed shifts with each octave so that the layers do not repeat the same lattice
        // values.
        sum += amplitude * value_noise(x, y, period_x, period_y, seed + static_cast<uint32_t>(o) * 101u);
        total += amplitude;
        x *= 2.0f;
        y *= 2.0f;
        // The periods double along with the coordinates, so every octave repeats over the same
        // distance and the sum still tiles.
        period_x *= 2;
        period_y *= 2;
        amplitude *= 0.5f;
    }
    return sum / total;
}

FloatMap blur(const FloatMap& source, int radius)
{
    FloatMap current = source;
    for (int pass = 0; pass < 3; ++pass) {
        // Rows are averaged into a separate map and columns are then averaged back into current,
        // so neither step reads a value it has already overwritten. Radius 2 averages 5 pixels per
        // step, and the three passes together reach 6 pixels each way.
        FloatMap horizontal(current.width, current.height);
        for (int y = 0; y < current.height; ++y)
            for (int x = 0; x < current.width; ++x) {
                float sum = 0.0f;
                for (int d = -radius; d <= radius; ++d)
                    sum += current.get(x + d, y);
                horizontal.at(x, y) = sum / static_cast<float>(2 * radius + 1);
            }
        for (int y = 0; y < current.height; ++y)
            for (int x = 0; x < current.width; ++x) {
                float sum = 0.0f;
                for (int d = -radius; d <= radius; ++d)
                    sum += horizontal.get(x, y + d);
                current.at(x, y) = sum / static_cast<float>(2 * radius + 1);
            }
    }
    return current;
}

FloatMap inside_distance(const FloatMap& mask)
{
    // Caps the result and bounds the search to a 25x25 window around each inside pixel. Outside
    // pixels keep distance 0.
    constexpr int limit = 12;
    FloatMap distance(mask.width, mask.height);
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            if (mask.get(x, y) < 0.5f)
                continue;
            float best = static_cast<float>(limit);
            for (int dy = -limit; dy <= limit; ++dy)
                for (int dx = -limit; dx <= limit; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    // Anything beyond the map counts as outside, so a shape touching the border
                    // slopes down there as well. The bounds tests come first because they guard
                    // the direct index into values.
                    const bool outside = sx < 0 || sy < 0 || sx >= mask.width || sy >= mask.height ||
                                         mask.values[static_cast<size_t>(sy * mask.width + sx)] < 0.5f;
                    if (outside)
                        best = std::min(best, std::sqrt(static_cast<float>(dx * dx + dy * dy)));
                }
            distance.at(x, y) = best;
        }
    return distance;
}
