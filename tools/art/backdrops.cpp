// Draft backdrop textures: marble, waves, bevelled tiles and plasma, as ramp fields.
#include "art_sheets.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int backdrop_width = 180;
constexpr int backdrop_height = 190;
constexpr float pi = 3.14159265f;

uint8_t field_pixel(float level, int low, int high) // level 0..1 onto fields low..high
{
    const int field = low + static_cast<int>(std::lround(clamp01(level) * static_cast<float>(high - low)));
    return static_cast<uint8_t>(192 + field);
}

Canvas make_marble()
{
    Canvas picture(backdrop_width, backdrop_height);
    for (int y = 0; y < backdrop_height; ++y)
        for (int x = 0; x < backdrop_width; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            const float turbulence = fractal_noise(fx / 40.0f, fy / 40.0f, 5, 64, 64, 7);
            const float vein = std::fabs(std::sin((fx * 0.6f + fy * 0.8f) / 18.0f + turbulence * 9.0f));
            const float level = 0.25f + 0.75f * std::pow(vein, 0.5f) * (0.6f + 0.4f * turbulence);
            picture.set(x, y, vein < 0.03f ? 255 : field_pixel(level, 4, 36));
        }
    return picture;
}

// Rippled satin: a height field of crossing swells, lit from the upper left.
Canvas make_waves()
{
    auto height = [](float x, float y) {
        return std::sin(y / 6.5f + 1.9f * std::sin(x / 21.0f)) + 0.45f * std::sin((x * 0.7f - y) / 11.0f) +
               0.25f * std::sin((x + 2.0f * y) / 17.0f + 1.0f);
    };
    Canvas picture(backdrop_width, backdrop_height);
    for (int y = 0; y < backdrop_height; ++y)
        for (int x = 0; x < backdrop_width; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            const float h = height(fx, fy);
            const float gx = height(fx + 0.5f, fy) - height(fx - 0.5f, fy);
            const float gy = height(fx, fy + 0.5f) - height(fx, fy - 0.5f);
            const float light = clamp01(0.5f - 1.5f * (gx * 0.6f + gy * 0.8f));
            const float level = 0.08f + 0.72f * light + 0.2f * (h + 1.7f) / 3.4f;
            picture.set(x, y, field_pixel(level, 3, 38));
        }
    return picture;
}

// Bevelled stone tiles in black grout, alternately lighter and darker, each with a grain.
Canvas make_tiles()
{
    constexpr int tile_width = 36, tile_height = 38, bevel = 3;
    Canvas picture(backdrop_width, backdrop_height);
    for (int y = 0; y < backdrop_height; ++y)
        for (int x = 0; x < backdrop_width; ++x) {
            const int tx = x % tile_width, ty = y % tile_height;
            const int column = x / tile_width, row = y / tile_height;
            if (tx == 0 || ty == 0) {
                picture.set(x, y, 255); // the grout, in the black of field 63
                continue;
            }
            const int left = tx - 1, top = ty - 1, right = tile_width - 1 - tx, bottom = tile_height - 1 - ty;
            const int edge = std::min({left, top, right, bottom});
            const float grain = fractal_noise(static_cast<float>(x) / 9.0f, static_cast<float>(y) / 9.0f, 3, 20, 22, 31);
            const bool light_tile = (column + row) % 2 == 0;
            float level = (light_tile ? 0.5f : 0.36f) + 0.22f * (grain - 0.5f);
            if (edge < bevel) {
                // Which edge is nearest decides the bevel's slope: top and left catch the light.
                const bool lit = (edge == top || edge == left) && !(edge == bottom || edge == right);
                const float depth = static_cast<float>(bevel - edge) / static_cast<float>(bevel);
                level = lit ? level + 0.4f * depth : level - 0.3f * depth;
            }
            picture.set(x, y, field_pixel(level, 2, 40));
        }
    return picture;
}

Canvas make_plasma()
{
    Canvas picture(backdrop_width, backdrop_height);
    for (int y = 0; y < backdrop_height; ++y)
        for (int x = 0; x < backdrop_width; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            const float v = std::sin(fx / 16.0f) + std::sin(fy / 13.0f) + std::sin((fx + fy) / 21.0f) +
                            std::sin(std::sqrt((fx - 90) * (fx - 90) + (fy - 95) * (fy - 95)) / 11.0f);
            const float level = 0.5f + 0.5f * std::sin(v * pi / 2.0f);
            picture.set(x, y, field_pixel(level, 4, 36));
        }
    return picture;
}

} // namespace

Canvas make_backdrop(int picture)
{
    switch (picture) {
    case 1:
        return make_marble();
    case 2:
        return make_waves();
    case 3:
        return make_tiles();
    default:
        return make_plasma();
    }
}
