// Draft backdrop textures: marble, satin waves, bevelled tiles and a plasma, as ramp fields.
//
// Fields 1-62 carry each texture as one smooth gradient: every variant's ramp runs from its
// start colour over those 62 steps, so a texture spread over them looks rich in all ten. The
// bulk of each picture stays low on the ramp (mid to dark), and only thin veins, crests, bevels
// and ribbons climb to the top fields, so the grey bricks, walls, paddle and ball stand out.
// Field 63 is black in every variant: it is kept for the grout between the tiles only. Scattered
// black pixels elsewhere read as dead pixels, not as shadow.
// Field 0 is the bright green base colour in every variant and would clash with most ramps:
// no backdrop uses it.
#include "art_sheets.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int backdrop_width = 180;
constexpr int backdrop_height = 190;
constexpr uint8_t field_black = 255; // 192 + 63
constexpr float pi = 3.14159265f;

// level 0..1 onto the ramp fields 1..62
uint8_t field_pixel(float level)
{
    const int field = 1 + static_cast<int>(std::lround(clamp01(level) * 61.0f));
    return static_cast<uint8_t>(192 + field);
}

// Distance in pixels to the zero line of a smooth function, from its value and slope.
template <typename Function> float distance_to_zero(Function f, float x, float y)
{
    const float gx = (f(x + 0.5f, y) - f(x - 0.5f, y));
    const float gy = (f(x, y + 0.5f) - f(x, y - 0.5f));
    const float slope = std::sqrt(gx * gx + gy * gy) + 1e-4f;
    return std::fabs(f(x, y)) / slope;
}

// Dark clouded marble with pale veins that fade in and out, and a few darker cracks.
Canvas make_marble()
{
    auto pale_vein = [](float x, float y) {
        return std::sin((x * 0.6f + y * 0.8f) / 19.0f +
                        fractal_noise(x / 40.0f, y / 40.0f, 5, 64, 64, 7) * 9.0f);
    };
    auto dark_crack = [](float x, float y) {
        return std::sin((x * 0.9f - y * 0.45f) / 23.0f +
                        fractal_noise(x / 34.0f, y / 34.0f, 5, 64, 64, 19) * 8.0f);
    };
    Canvas picture(backdrop_width, backdrop_height);
    for (int y = 0; y < backdrop_height; ++y)
        for (int x = 0; x < backdrop_width; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            const float cloud = fractal_noise(fx / 28.0f, fy / 28.0f, 4, 64, 64, 3);
            float level = 0.08f + 0.34f * cloud * cloud;
            // The veins: a soft core in a wide halo, brightest where the cloud is light. They stay
            // below the top of the ramp: under a saturated ramp (magenta) a full-bright vein
            // outshines the tiles.
            const float vein = distance_to_zero(pale_vein, fx, fy);
            const float strength =
                smoothstep(0.25f, 0.75f, fractal_noise(fx / 26.0f, fy / 26.0f, 3, 64, 64, 11));
            level += strength * (0.36f * std::exp(-vein * vein / 2.0f) + 0.14f * std::exp(-vein / 5.0f));
            const float crack = distance_to_zero(dark_crack, fx, fy);
            const float darkening = std::exp(-crack * crack / 2.5f);
            level *= 1.0f - 0.5f * darkening;
            picture.set(x, y, field_pixel(level));
        }
    return picture;
}

// Rippled satin: a height field of crossing swells, lit from the upper left with a sheen.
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
            const float h = (height(fx, fy) + 1.7f) / 3.4f; // 0 in the folds, 1 on the crests
            const float gx = height(fx + 0.5f, fy) - height(fx - 0.5f, fy);
            const float gy = height(fx, fy + 0.5f) - height(fx, fy - 0.5f);
            const float facing = clamp01(0.5f - 2.2f * (gx * 0.6f + gy * 0.8f)); // toward the light
            const float sheen = std::pow(facing, 5.0f);
            const float level = 0.02f + 0.26f * facing * facing + 0.12f * h + 0.75f * sheen;
            picture.set(x, y, field_pixel(level));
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
                picture.set(x, y, field_black); // the grout
                continue;
            }
            const int left = tx - 1, top = ty - 1, right = tile_width - 1 - tx, bottom = tile_height - 1 - ty;
            const int edge = std::min({left, top, right, bottom});
            const float grain =
                fractal_noise(static_cast<float>(x) / 9.0f, static_cast<float>(y) / 9.0f, 3, 20, 22, 31);
            const bool light_tile = (column + row) % 2 == 0;
            // A faint diagonal shine across each face, brighter toward its upper left.
            const float shine =
                0.12f * (1.0f - static_cast<float>(tx + ty) / static_cast<float>(tile_width + tile_height));
            float level = (light_tile ? 0.34f : 0.22f) + 0.20f * (grain - 0.5f) + shine;
            if (edge < bevel) {
                // Which edge is nearest decides the bevel's slope: top and left catch the light.
                const bool lit = (edge == top || edge == left) && !(edge == bottom || edge == right);
                const float depth = static_cast<float>(bevel - edge) / static_cast<float>(bevel);
                level = lit ? level + (0.98f - level) * depth : level * (1.0f - 0.9f * depth);
            }
            picture.set(x, y, field_pixel(level));
        }
    return picture;
}

// A plasma of glowing ribbons along the contour lines of crossing sine waves, on a dark ground.
Canvas make_plasma()
{
    Canvas picture(backdrop_width, backdrop_height);
    for (int y = 0; y < backdrop_height; ++y)
        for (int x = 0; x < backdrop_width; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            const float v = std::sin(fx / 16.0f) + std::sin(fy / 13.0f) + std::sin((fx + fy) / 21.0f) +
                            std::sin(std::sqrt((fx - 90) * (fx - 90) + (fy - 95) * (fy - 95)) / 11.0f);
            const float swell = 0.5f + 0.5f * std::sin(v * pi / 2.0f);
            const float ribbon = 0.5f + 0.5f * std::cos(v * pi);
            const float glow = 0.65f + 0.35f * fractal_noise(fx / 30.0f, fy / 30.0f, 2, 64, 64, 5);
            const float level = 0.03f + 0.3f * swell + 0.7f * std::pow(ribbon, 6.0f) * glow;
            picture.set(x, y, field_pixel(level));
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
