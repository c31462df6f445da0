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

Canvas make_waves()
{
    Canvas picture(backdrop_width, backdrop_height);
    for (int y = 0; y < backdrop_height; ++y)
        for (int x = 0; x < backdrop_width; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            const float wave = std::sin(fy / 7.0f + 2.0f * std::sin(fx / 23.0f)) * 0.5f + 0.5f;
            const float level = 0.2f + 0.8f * wave;
            picture.set(x, y, field_pixel(level, 4, 34));
        }
    return picture;
}

Canvas make_tiles()
{
    Canvas picture(backdrop_width, backdrop_height);
    for (int y = 0; y < backdrop_height; ++y)
        for (int x = 0; x < backdrop_width; ++x) {
            const int tx = x % 20, ty = y % 19;
            if (tx == 0 || ty == 0) {
                picture.set(x, y, 255);
                continue;
            }
            const int edge = std::min({tx - 1, ty - 1, 19 - tx - 1, 18 - ty - 1});
            float level = 0.45f;
            if (edge < 2)
                level = (tx - 1 < ty - 1 || ty < 3) && (19 - tx > 2 && 18 - ty > 2) ? 0.8f : 0.15f;
            picture.set(x, y, field_pixel(level, 4, 34));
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
