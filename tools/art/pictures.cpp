// Draft pictures of the title, the side panel and the high-score header.
#include "art_sheets.h"

#include "text_font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

// One Scale2x (EPX) step: doubles a bitmap and rounds its diagonal steps into slopes.
std::vector<uint8_t> scale2x(const std::vector<uint8_t>& source, int width, int height)
{
    std::vector<uint8_t> result(static_cast<size_t>(4 * width * height));
    auto at = [&](int x, int y) -> uint8_t {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return source[static_cast<size_t>(y * width + x)];
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t p = at(x, y), a = at(x, y - 1), b = at(x + 1, y), c = at(x - 1, y),
                          d = at(x, y + 1);
            uint8_t e0 = p, e1 = p, e2 = p, e3 = p;
            if (c == a && c != d && a != b)
                e0 = a;
            if (a == b && a != c && b != d)
                e1 = b;
            if (d == c && d != b && c != a)
                e2 = c;
            if (b == d && b != a && d != c)
                e3 = d;
            const int w2 = 2 * width;
            result[static_cast<size_t>((2 * y) * w2 + 2 * x)] = e0;
            result[static_cast<size_t>((2 * y) * w2 + 2 * x + 1)] = e1;
            result[static_cast<size_t>((2 * y + 1) * w2 + 2 * x)] = e2;
            result[static_cast<size_t>((2 * y + 1) * w2 + 2 * x + 1)] = e3;
        }
    return result;
}

} // namespace

namespace {

// A logo letter on the fine grid, 16 rows of `width` columns, ink 1: the fine design where
// there is one, else the 7x8 capital doubled with one smoothing step.
std::vector<uint8_t> fine_letter_bits(char code, int& width)
{
    if (const FineLetter* fine = find_fine_logo_letter(code)) {
        width = fine->width;
        std::vector<uint8_t> bits(static_cast<size_t>(16 * width));
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < width; ++c)
                bits[static_cast<size_t>(r * width + c)] =
                    fine->rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#' ? 1 : 0;
        return bits;
    }
    width = 14;
    const FontLetter* letter = find_font_letter(code);
    std::vector<uint8_t> bits(56);
    for (int r = 0; r < 8 && letter; ++r)
        for (int c = 0; c < 7; ++c)
            bits[static_cast<size_t>(r * 7 + c)] =
                letter->rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#' ? 1 : 0;
    return scale2x(bits, 7, 8);
}

} // namespace

FloatMap make_word_mask(std::string_view text, int scale_x, int scale_y, int spacing, int padding)
{
    // Each fine column is half a font column: scale_x / 2 pixels.
    std::vector<int> widths;
    std::vector<std::vector<uint8_t>> letters;
    int width = 2 * padding - spacing;
    for (char code : text) {
        int columns = 0;
        letters.push_back(fine_letter_bits(code, columns));
        widths.push_back(columns);
        width += columns * scale_x / 2 + spacing;
    }
    const int height = 8 * scale_y + 2 * padding;
    FloatMap sharp(width, height);
    int left = padding;
    for (size_t i = 0; i < letters.size(); ++i) {
        const int columns = widths[i];
        const int letter_width = columns * scale_x / 2;
        // One more smoothing step at twice the fine grid, then fit to the letter's cell.
        const std::vector<uint8_t> smooth = scale2x(letters[i], columns, 16);
        for (int y = 0; y < 8 * scale_y; ++y)
            for (int x = 0; x < letter_width; ++x) {
                const int sx = (x * 2 * columns) / letter_width, sy = (y * 32) / (8 * scale_y);
                if (smooth[static_cast<size_t>(sy * 2 * columns + sx)])
                    sharp.at(left + x, padding + y) = 1.0f;
            }
        left += letter_width + spacing;
    }
    // A light blur cut at one half takes off the remaining pixel corners.
    FloatMap soft = blur(sharp, 1);
    for (float& v : soft.values)
        v = v >= 0.5f ? 1.0f : 0.0f;
    return soft;
}

namespace {

constexpr float pi = 3.14159265f;

// Raised lettering: a bevel of `bevel` pixels lit from the upper left around a flat face.
// Returns, per pixel, -1 outside or a brightness 0..1 and whether it is face or bevel.
struct LogoShade {
    bool inside = false;
    bool face = false;
    float light = 0.0f; // bevel brightness
    float distance = 0.0f;
};

std::vector<LogoShade> shade_logo(const FloatMap& mask, float bevel, int smoothing = 1)
{
    const FloatMap distance = inside_distance(mask);
    FloatMap height(mask.width, mask.height);
    for (size_t i = 0; i < height.values.size(); ++i)
        height.values[i] = std::min(distance.values[i], bevel) / bevel;
    // The distances step along diagonal edges; smoothing the heights keeps those steps out of
    // the light, where they would show as grain.
    height = blur(height, smoothing);
    std::vector<LogoShade> shades(mask.values.size());
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            LogoShade& s = shades[static_cast<size_t>(y * mask.width + x)];
            if (mask.get(x, y) < 0.5f)
                continue;
            s.inside = true;
            s.distance = distance.get(x, y);
            s.face = s.distance > bevel;
            const float gx = height.get(x + 1, y) - height.get(x - 1, y);
            const float gy = height.get(x, y + 1) - height.get(x, y - 1);
            // Slope towards the light (upper left) is bright.
            const float slope = std::sqrt(gx * gx + gy * gy);
            float facing = slope > 1e-4f ? (gx * 0.707f + gy * 0.707f) / slope : 0.0f;
            s.light = clamp01(0.5f + 0.5f * facing * std::min(1.0f, slope * 4.0f));
        }
    return shades;
}

uint8_t grey_ramp(float level) // 0..1 onto 193..254
{
    return static_cast<uint8_t>(193 + std::lround(clamp01(level) * 61.0f));
}

// Mirror-polished metal: sky above the horizon line, dark ground below it, brightening again.
float chrome_level(float t)
{
    if (t < 0.52f)
        return 0.35f + 0.63f * std::pow(t / 0.52f, 1.4f);
    const float u = (t - 0.52f) / 0.48f;
    return 0.10f + 0.55f * u;
}

// A pixel that matches none of its four painted neighbours takes the colour most of its
// eight painted neighbours share: hand-cleaning, so no lone pixel speckles an edge or a bevel.
void clean_stray_pixels(Canvas& canvas, const std::vector<uint8_t>& painted)
{
    auto is_painted = [&](int x, int y) {
        return canvas.contains(x, y) && painted[static_cast<size_t>(y * canvas.width + x)] != 0;
    };
    for (int pass = 0; pass < 2; ++pass) {
        const Canvas before = canvas;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                if (!is_painted(x, y))
                    continue;
                const uint8_t value = before.get(x, y);
                bool matched = false;
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    matched = matched || (is_painted(x + dx, y + dy) && before.get(x + dx, y + dy) == value);
                if (matched)
                    continue;
                std::array<int, 256> votes{};
                int best = value, best_votes = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || !is_painted(x + dx, y + dy))
                            continue;
                        const uint8_t v = before.get(x + dx, y + dy);
                        if (++votes[v] > best_votes) {
                            best_votes = votes[v];
                            best = v;
                        }
                    }
                if (best_votes >= 3)
                    canvas.set(x, y, static_cast<uint8_t>(best));
            }
    }
}

void draw_star(Canvas& canvas, int x, int y, float brightness, bool cross)
{
    canvas.set(x, y, grey_ramp(brightness));
    if (cross) {
        for (int d = 1; d <= 3; ++d) {
            const float fade = brightness * (1.0f - 0.25f * static_cast<float>(d));
            canvas.set(x + d, y, grey_ramp(fade));
            canvas.set(x - d, y, grey_ramp(fade));
            canvas.set(x, y + d, grey_ramp(fade));
            canvas.set(x, y - d, grey_ramp(fade));
        }
    }
}

} // namespace

Canvas make_title_picture()
{
    Canvas title(320, 200, 0);
    constexpr int horizon = 128; // the horizon line itself

    // Night sky with stars, and a magenta glow that ends in the horizon line.
    constexpr std::array<uint8_t, 8> glow{176, 177, 178, 180, 108, 108, 5, 13};
    for (int i = 0; i < 8; ++i)
        title.fill_rect(0, horizon - 7 + i, 319, horizon - 7 + i, glow[static_cast<size_t>(i)]);
    uint32_t seed = 12345;
    auto next_random = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    for (int i = 0; i < 150; ++i) {
        const int x = static_cast<int>(next_random() % 320);
        const int y = static_cast<int>(next_random() % (horizon - 12));
        const float brightness = 0.15f + static_cast<float>(next_random() % 100) / 120.0f;
        draw_star(title, x, y, brightness * (0.4f + 0.6f * (1.0f - static_cast<float>(y) / horizon)), false);
    }

    // The floor: a perspective grid of magenta lines over deep blue. Floor and lines darken
    // into the distance through the palette's magentas, and no line is drawn where it would
    // come closer than two pixels to its neighbour, so the far field shows no moire.
    constexpr float eye_height = 40.0f, focal = 160.0f, spacing = 24.0f;
    constexpr float floor_rows = 199.0f - horizon;
    constexpr std::array<std::array<int, 2>, 2> bayer{{{0, 2}, {3, 1}}};
    for (int y = horizon + 1; y < 200; ++y) {
        const float nearness = static_cast<float>(y - horizon) / floor_rows;
        for (int x = 0; x < 320; ++x) {
            // Far navy, dithered over a few rows into the nearer blue.
            const float threshold =
                (static_cast<float>(bayer[static_cast<size_t>(y % 2)][static_cast<size_t>(x % 2)]) + 0.5f) /
                4.0f;
            const float mix = clamp01((nearness - 0.3f) / 0.25f);
            title.set(x, y, mix > threshold ? 104 : 176);
        }
    }
    auto line_colour = [](float nearness) -> uint8_t {
        return nearness < 0.1f    ? 180
               : nearness < 0.25f ? 108
               : nearness < 0.5f  ? 5
               : nearness < 0.8f  ? 36
                                  : 13;
    };
    // Cross lines at even depths, until they crowd together near the horizon.
    int last_y = 200;
    for (int k = 1; k < 200; ++k) {
        const float depth = static_cast<float>(k) * spacing - 10.0f;
        if (depth <= 0.0f)
            continue;
        const int y = horizon + static_cast<int>(std::lround(eye_height * focal / depth));
        if (y >= 200)
            continue;
        if (last_y - y < 3)
            break;
        last_y = y;
        title.fill_rect(0, y, 319, y, line_colour(static_cast<float>(y - horizon) / floor_rows));
    }
    // Lines running away to the vanishing point, one span of pixels per row, so that flat ones
    // stay joined; each ends where it comes within two pixels of its neighbour. Beyond the last
    // cross line only the steep ones go on: a flat line there is a row of loose dashes.
    const int farthest_cross_line = last_y;
    for (int m = -60; m <= 60; ++m) {
        const float world_x = (static_cast<float>(m) + 0.5f) * spacing;
        const float slope = world_x / eye_height; // pixels across per row down
        auto x_at = [&](float row) { return 160.0f + slope * (row - static_cast<float>(horizon)); };
        for (int y = 199; y > horizon; --y) {
            const float rows_down = static_cast<float>(y - horizon);
            const float across_gap = spacing * rows_down / eye_height;
            const float gap = across_gap / std::sqrt(1.0f + slope * slope);
            const bool flat = std::fabs(slope) > 1.0f;
            if (gap < (flat ? 3.0f : 2.0f) || (flat && y < farthest_cross_line))
                break;
            const float nearness = rows_down / floor_rows;
            // Where they start to crowd, one step darker.
            const uint8_t colour = line_colour(gap < 3.5f ? nearness * 0.5f : nearness);
            const float a = x_at(static_cast<float>(y) - 0.5f), b = x_at(static_cast<float>(y) + 0.5f);
            int from = static_cast<int>(std::lround(std::min(a, b))),
                to = static_cast<int>(std::lround(std::max(a, b)));
            if (to > from)
                --to; // the span's last pixel belongs to the next row
            if (to < 0 || from > 319)
                continue;
            for (int x = std::max(0, from); x <= std::min(319, to); ++x)
                title.set(x, y, colour);
        }
    }

    // The logo: polished steel letters with a deep blue extrusion and a black outline.
    const FloatMap mask = make_word_mask("KORVANTIS", 4, 6, 5, 6);
    const std::vector<LogoShade> shades = shade_logo(mask, 3.5f, 2);
    const int logo_x = (320 - mask.width) / 2, logo_y = 22;
    const int top = 6, bottom = mask.height - 7;
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask.width && y < mask.height && mask.get(x, y) >= 0.5f;
    };
    // Drawn on a layer of its own first, so that stray pixels can be cleaned off it.
    Canvas logo(mask.width + 8, mask.height + 8);
    std::vector<uint8_t> painted(logo.pixels.size(), 0);
    auto paint = [&](int x, int y, uint8_t value) {
        logo.set(x, y, value);
        painted[static_cast<size_t>(y * logo.width + x)] = 1;
    };
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x) {
            if (inside(x, y))
                continue;
            for (int k = 1; k <= 6; ++k)
                if (inside(x - k, y - k)) {
                    paint(x, y, k <= 2 ? 1 : k <= 4 ? 104 : 176);
                    break;
                }
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near = near || inside(x + dx, y + dy);
            if (near)
                paint(x, y, 16);
        }
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const LogoShade& s = shades[static_cast<size_t>(y * mask.width + x)];
            if (!s.inside)
                continue;
            const float t = clamp01(static_cast<float>(y - top) / static_cast<float>(bottom - top));
            float level = chrome_level(t);
            // The bevel in a few clean steps of light, not a grain of every grey.
            if (!s.face)
                level = 0.15f + 0.85f * std::round(s.light * 8.0f) / 8.0f;
            paint(x, y, grey_ramp(level));
        }
    clean_stray_pixels(logo, painted);
    for (int y = 0; y < logo.height; ++y)
        for (int x = 0; x < logo.width; ++x)
            if (painted[static_cast<size_t>(y * logo.width + x)])
                title.set(logo_x + x, logo_y + y, logo.get(x, y));
    draw_star(title, logo_x + 22, logo_y + 9, 1.0f, true);
    draw_star(title, logo_x + mask.width - 40, logo_y + mask.height - 12, 1.0f, true);

    // Under the logo, a wall of the game's own tiles as a level shows them: a row of grey
    // bricks over an extra ball, the fast and slow signs and the steering swap.
    const Canvas tiles = make_tile_glyphs();
    constexpr std::array<std::string_view, 2> tile_rows{"GHGHGHGHGHGHGHGHGH", "  ]^GHWXGH[\\GHYZ  "};
    for (size_t row = 0; row < tile_rows.size(); ++row) {
        const std::string_view codes = tile_rows[row];
        const int row_x = (320 - 10 * static_cast<int>(codes.size())) / 2;
        const int row_y = 89 + 10 * static_cast<int>(row);
        for (size_t i = 0; i < codes.size(); ++i) {
            const int code = static_cast<unsigned char>(codes[i]);
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x) {
                    const uint8_t v = tiles.get((code % 16) * 10 + x, (code / 16) * 10 + y);
                    if (v != 0)
                        title.set(row_x + 10 * static_cast<int>(i) + x, row_y + y, v);
                }
        }
    }

    // A steel ball over the floor, with a two-tone shadow: a black core in a dithered rim, so
    // the floor shows through its edge. Both are round by pixel centres, with no nub at the poles.
    const float ball_x = 258.0f, ball_y = 150.0f, ball_radius = 11.0f;
    for (int y = 166; y <= 178; ++y)
        for (int x = 238; x <= 278; ++x) {
            const float ex = (static_cast<float>(x) - ball_x) / 15.0f,
                        ey = (static_cast<float>(y) - 172.0f) / 4.0f;
            const float d = ex * ex + ey * ey;
            if (d <= 0.45f || (d <= 0.92f && (x + y) % 2 == 0))
                title.set(x, y, 16);
        }
    for (int y = 130; y <= 170; ++y)
        for (int x = 240; x <= 276; ++x) {
            const float dx = static_cast<float>(x) - ball_x, dy = static_cast<float>(y) - ball_y;
            const float r2 = dx * dx + dy * dy;
            if (r2 > ball_radius * ball_radius + ball_radius * 0.5f)
                continue;
            const float nx = dx / ball_radius, ny = dy / ball_radius;
            const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
            const float diffuse = clamp01(-0.5f * nx - 0.6f * ny + 0.62f * nz);
            const float specular = std::pow(clamp01(-0.4f * nx - 0.5f * ny + 0.77f * nz), 30.0f);
            title.set(x, y, grey_ramp(0.08f + 0.72f * diffuse + 0.3f * specular));
        }

    // The paddle below, a steel bar.
    for (int y = 186; y <= 192; ++y)
        for (int x = 120; x <= 200; ++x) {
            const int from_end = std::min(x - 120, 200 - x);
            if ((y == 186 || y == 192) && from_end < 2)
                continue;
            const float t = static_cast<float>(y - 186) / 6.0f;
            title.set(x, y, grey_ramp(0.95f - 0.8f * t));
        }
    (void)pi;
    return title;
}

namespace {

// Gold caption letters of the panel, in the colours of the text font, with a black outline.
void draw_caption(Canvas& canvas, std::string_view text, int x, int y)
{
    constexpr std::array<uint8_t, 8> face{92, 68, 44, 44, 43, 43, 42, 42};
    for (size_t i = 0; i < text.size(); ++i) {
        const bool umlaut = static_cast<unsigned char>(text[i]) == 0x8e; // code page 437 A-umlaut
        const FontLetter* letter = find_font_letter(umlaut ? 'A' : text[i]);
        if (!letter)
            continue;
        const int left = x + static_cast<int>(i) * 8;
        if (umlaut)
            for (int dot_x : {left + 1, left + 4})
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) {
                        canvas.set(dot_x + dx, y - 4 + dy, face[static_cast<size_t>(dy)]);
                        canvas.set(dot_x + dx + 1, y - 3 + dy, 16);
                    }
        auto ink = [&](int r, int c) {
            return r >= 0 && r < 8 && c >= 0 && c < 7 &&
                   letter->rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#';
        };
        for (int r = -1; r <= 8; ++r)
            for (int c = -1; c <= 7; ++c) {
                if (ink(r, c))
                    canvas.set(left + c, y + r, face[static_cast<size_t>(r)]);
                else if (ink(r - 1, c - 1))
                    canvas.set(left + c, y + r, 16);
            }
    }
}

// A well sunk into the panel: dark rim above and left, light rim below and right.
void draw_well(Canvas& canvas, int x0, int y0, int x1, int y1)
{
    canvas.fill_rect(x0, y0, x1, y1, 16);
    for (int x = x0 - 2; x <= x1 + 2; ++x) {
        canvas.set(x, y0 - 2, 18);
        canvas.set(x, y0 - 1, 17);
        canvas.set(x, y1 + 1, 27);
        canvas.set(x, y1 + 2, 25);
    }
    for (int y = y0 - 2; y <= y1 + 2; ++y) {
        canvas.set(x0 - 2, y, 18);
        canvas.set(x0 - 1, y, 17);
        canvas.set(x1 + 1, y, 27);
        canvas.set(x1 + 2, y, 25);
    }
}

} // namespace

namespace {

// A raised steel plate with a rivet in each corner, or in the lower two only.
void draw_plate(Canvas& canvas, int x0, int y0, int x1, int y1, bool top_rivets = true)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float t = static_cast<float>(y - y0) / static_cast<float>(std::max(1, y1 - y0));
            canvas.set(x, y, static_cast<uint8_t>(25 - std::lround(t * 2.0f)));
        }
    for (int x = x0; x <= x1; ++x) {
        canvas.set(x, y0, 29);
        canvas.set(x, y0 + 1, 27);
        canvas.set(x, y1 - 1, 20);
        canvas.set(x, y1, 18);
    }
    for (int y = y0; y <= y1; ++y) {
        if (y > y0)
            canvas.set(x0, y, 28);
        if (y > y0 + 1 && y < y1 - 1)
            canvas.set(x0 + 1, y, 26);
        if (y > y0)
            canvas.set(x1, y, 18);
        if (y > y0 + 1 && y < y1 - 1)
            canvas.set(x1 - 1, y, 20);
    }
    canvas.set(x1, y0, 24);
    canvas.set(x0, y1, 22);
    for (auto [rx, ry] : {std::pair{x0 + 4, y0 + 4}, {x1 - 5, y0 + 4}, {x0 + 4, y1 - 5}, {x1 - 5, y1 - 5}}) {
        if (ry == y0 + 4 && !top_rivets)
            continue;
        canvas.set(rx, ry, 30);
        canvas.set(rx + 1, ry, 27);
        canvas.set(rx, ry + 1, 26);
        canvas.set(rx + 1, ry + 1, 19);
    }
}

// A small steel ball, shaded in the fixed greys.
void draw_panel_ball(Canvas& canvas, float cx, float cy, float radius)
{
    for (int y = static_cast<int>(cy - radius) - 1; y <= static_cast<int>(cy + radius) + 1; ++y)
        for (int x = static_cast<int>(cx - radius) - 1; x <= static_cast<int>(cx + radius) + 1; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
            if (dx * dx + dy * dy > radius * radius)
                continue;
            const float nx = dx / radius, ny = dy / radius;
            const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
            const float diffuse = clamp01(-0.5f * nx - 0.6f * ny + 0.62f * nz);
            const float specular = std::pow(clamp01(-0.4f * nx - 0.5f * ny + 0.77f * nz), 25.0f);
            const float level = clamp01(0.1f + 0.75f * diffuse + 0.4f * specular);
            canvas.set(x, y, static_cast<uint8_t>(17 + std::lround(level * 14.0f)));
        }
}

} // namespace

Canvas make_panel_picture()
{
    Canvas panel(120, 200, 21);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 120; ++x)
            panel.set(x, y, static_cast<uint8_t>(22 - (y * 2) / 200));
    // Raised outer bevel.
    for (int i = 0; i < 2; ++i) {
        const uint8_t light = static_cast<uint8_t>(28 - i * 2), dark = static_cast<uint8_t>(16 + i);
        for (int x = i; x < 120 - i; ++x) {
            panel.set(x, i, light);
            panel.set(x, 199 - i, dark);
        }
        for (int y = i; y < 200 - i; ++y) {
            panel.set(i, y, light);
            panel.set(119 - i, y, dark);
        }
    }

    // Score, balls left and level counter on one plate, the score set apart by a groove. The
    // score's well also holds the debug indicator, left of the digits, so it fills the plate's
    // top and takes the place of its upper rivets.
    draw_plate(panel, 4, 3, 115, 87, false);
    draw_well(panel, 8, 8, 101, 21);
    draw_caption(panel, "PUNKTE", 36, 25);
    for (int x = 9; x <= 110; ++x) {
        panel.set(x, 35, 19);
        panel.set(x, 36, 27);
    }
    draw_caption(panel, "B\x8eLLE", 14, 41);
    draw_well(panel, 80 - 2, 40 - 2, 99 + 2, 49 + 2);
    draw_caption(panel, "LEVEL", 14, 71);
    draw_well(panel, 80 - 2, 70 - 2, 99 + 2, 79 + 2);
    // Emblem: the ball over a paddle, and the name.
    draw_plate(panel, 4, 90, 115, 142);
    draw_panel_ball(panel, 60.0f, 105.0f, 7.0f);
    for (int x = 44; x <= 76; ++x)
        for (int y = 115; y <= 118; ++y)
            if (!((y == 115 || y == 118) && (x == 44 || x == 76)))
                panel.set(x, y, static_cast<uint8_t>(31 - (y - 115) * 3));
    draw_caption(panel, "KORVANTIS", 24, 125);
    // Mode and sound labels.
    draw_plate(panel, 4, 145, 115, 196);
    draw_well(panel, 13, 148, 96, 161);
    draw_well(panel, 13, 178, 106, 191);
    return panel;
}

Canvas make_high_score_header()
{
    // Entry 192 + i of the high-score ramp is a warm gold that brightens with i.
    auto gold = [](float level) { return static_cast<uint8_t>(193 + std::lround(clamp01(level) * 61.0f)); };
    Canvas header(320, 49, 192);
    const FloatMap mask = make_word_mask("BESTENLISTE", 3, 4, 5, 4);
    const std::vector<LogoShade> shades = shade_logo(mask, 2.5f);
    const int left = (320 - mask.width) / 2, top = 2;
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask.width && y < mask.height && mask.get(x, y) >= 0.5f;
    };
    // A brown drop shadow to the lower right; the dark end of the ramp turns olive, so it stays short.
    for (int y = 0; y < mask.height + 2; ++y)
        for (int x = 0; x < mask.width + 2; ++x)
            if (!inside(x, y) && !inside(x - 1, y - 1) && inside(x - 2, y - 2))
                header.set(left + x, top + y, gold(0.3f));
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const LogoShade& s = shades[static_cast<size_t>(y * mask.width + x)];
            if (!s.inside)
                continue;
            const float t = clamp01(static_cast<float>(y - 4) / 31.0f);
            // Polished gold: bright sky above a dark horizon line, warm glow below.
            float level = t < 0.5f ? 1.0f - 0.6f * t : 0.45f + 0.9f * (t - 0.5f);
            if (!s.face)
                level = 0.35f + 0.65f * s.light;
            header.set(left + x, top + y, gold(level));
        }
    // A rule under the title that fades out to both sides, with a bright spark in the middle.
    for (int x = 8; x < 312; ++x) {
        const float fade = 1.0f - std::fabs(static_cast<float>(x) - 159.5f) / 152.0f;
        if (fade < 0.1f)
            continue;
        header.set(x, 43, gold(0.25f + fade * 0.45f));
        header.set(x, 44, gold(0.3f + fade * 0.7f));
        header.set(x, 45, gold(0.2f + fade * 0.3f));
    }
    for (int d = 0; d < 6; ++d) {
        const uint8_t v = gold(1.0f - 0.12f * static_cast<float>(d));
        header.set(160 + d * 2, 44, v);
        header.set(159 - d * 2, 44, v);
        if (d < 3) {
            header.set(160, 44 - d, v);
            header.set(159, 44 - d, v);
            header.set(160, 44 + d, v);
            header.set(159, 44 + d, v);
        }
    }
    return header;
}
