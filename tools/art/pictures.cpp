// Draft pictures of the title, the side panel and the high-score header.
#include "art_sheets.h"

#include "text_font.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

std::vector<LogoShade> shade_logo(const FloatMap& mask, float bevel)
{
    const FloatMap distance = inside_distance(mask);
    FloatMap height(mask.width, mask.height);
    for (size_t i = 0; i < height.values.size(); ++i)
        height.values[i] = std::min(distance.values[i], bevel) / bevel;
    height = blur(height, 1);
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
    constexpr int horizon = 128;

    // Night sky with stars, and a magenta glow over the horizon.
    constexpr std::array<uint8_t, 8> glow{176, 177, 178, 180, 108, 108, 5, 13};
    for (int i = 0; i < 8; ++i)
        title.fill_rect(0, horizon - 8 + i, 319, horizon - 8 + i, glow[static_cast<size_t>(i)]);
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

    // The floor: a perspective grid of magenta lines over deep blue, fading into the distance.
    constexpr float eye_height = 40.0f, focal = 160.0f, spacing = 24.0f;
    constexpr std::array<uint8_t, 4> floor_rows{176, 176, 104, 104};
    for (int y = horizon + 1; y < 200; ++y) {
        const float nearness = static_cast<float>(y - horizon) / 71.0f;
        title.fill_rect(0, y, 319, y,
                        floor_rows[static_cast<size_t>(std::min(3, static_cast<int>(nearness * 4.0f)))]);
    }
    auto line_colour = [](float nearness) -> uint8_t {
        return nearness < 0.08f   ? 180
               : nearness < 0.2f  ? 108
               : nearness < 0.45f ? 5
               : nearness < 0.75f ? 37
                                  : 36;
    };
    // Cross lines at even depths; where they crowd together near the horizon they are left out.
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
        title.fill_rect(0, y, 319, y, line_colour(static_cast<float>(y - horizon) / 71.0f));
    }
    // Lines running away to the vanishing point, drawn from the nearest crowded row down.
    for (int m = -30; m <= 30; ++m) {
        const float world_x = (static_cast<float>(m) + 0.5f) * spacing;
        for (int y = horizon + 3; y < 200; ++y) {
            const float depth = eye_height * focal / static_cast<float>(y - horizon);
            const int x = 160 + static_cast<int>(std::lround(world_x * focal / depth));
            const float gap = spacing * focal / depth;
            if (gap < 4.0f)
                continue;
            title.set(x, y, line_colour(static_cast<float>(y - horizon) / 71.0f));
            // Steep lines are joined up so that they do not break into dots.
            const float next_depth = eye_height * focal / static_cast<float>(y + 1 - horizon);
            const int next_x = 160 + static_cast<int>(std::lround(world_x * focal / next_depth));
            for (int fill = std::min(x, next_x) + 1; fill < std::max(x, next_x); ++fill)
                title.set(fill, y, line_colour(static_cast<float>(y - horizon) / 71.0f));
        }
    }

    // The logo: polished steel letters with a deep blue extrusion and a black outline.
    const FloatMap mask = make_word_mask("KORVANTIS", 4, 6, 5, 6);
    const std::vector<LogoShade> shades = shade_logo(mask, 3.5f);
    const int logo_x = (320 - mask.width) / 2, logo_y = 22;
    const int top = 6, bottom = mask.height - 7;
    auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask.width && y < mask.height && mask.get(x, y) >= 0.5f;
    };
    for (int y = 0; y < mask.height + 8; ++y)
        for (int x = 0; x < mask.width + 8; ++x) {
            if (inside(x, y))
                continue;
            for (int k = 1; k <= 6; ++k)
                if (inside(x - k, y - k)) {
                    title.set(logo_x + x, logo_y + y, k <= 2 ? 1 : k <= 4 ? 104 : 176);
                    break;
                }
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near = near || inside(x + dx, y + dy);
            if (near)
                title.set(logo_x + x, logo_y + y, 16);
        }
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x) {
            const LogoShade& s = shades[static_cast<size_t>(y * mask.width + x)];
            if (!s.inside)
                continue;
            const float t = clamp01(static_cast<float>(y - top) / static_cast<float>(bottom - top));
            float level = chrome_level(t);
            if (!s.face)
                level = 0.15f + 0.85f * s.light;
            title.set(logo_x + x, logo_y + y, grey_ramp(level));
        }
    draw_star(title, logo_x + 22, logo_y + 9, 1.0f, true);
    draw_star(title, logo_x + mask.width - 40, logo_y + mask.height - 12, 1.0f, true);

    // A rainbow row of bricks under the logo, shaded in the master palette's hue groups:
    // hue h is pale at 80 + h, bright at 56 + h, full at 32 + h and darker at 104 + h.
    constexpr std::array<int, 8> brick_hues{8, 10, 12, 16, 20, 0, 2, 4};
    for (size_t b = 0; b < brick_hues.size(); ++b) {
        const int hue = brick_hues[b];
        const int x0 = 30 + static_cast<int>(b) * 33, y0 = 94;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 30; ++x) {
                const int from_side = std::min(x, 29 - x), from_edge = std::min(y, 11 - y);
                if (from_side + from_edge < 2)
                    continue;
                int value = y == 0 ? 80 + hue : y < 4 ? 56 + hue : y < 8 ? 32 + hue : 104 + hue;
                if (y == 11)
                    value = hue < 16 ? 176 + hue : 104 + hue;
                if (y == 1 && x > 3 && x < 12)
                    value = 15;
                title.set(x0 + x, y0 + y, static_cast<uint8_t>(value));
            }
    }

    // A steel ball over the floor, with its shadow.
    const float ball_x = 258.0f, ball_y = 150.0f, ball_radius = 11.0f;
    for (int y = 168; y <= 176; ++y)
        for (int x = 240; x <= 276; ++x) {
            const float ex = (static_cast<float>(x) - ball_x) / 14.0f,
                        ey = (static_cast<float>(y) - 172.0f) / 3.5f;
            if (ex * ex + ey * ey <= 1.0f)
                title.set(x, y, 16);
        }
    for (int y = 130; y <= 170; ++y)
        for (int x = 240; x <= 276; ++x) {
            const float dx = static_cast<float>(x) - ball_x, dy = static_cast<float>(y) - ball_y;
            const float r2 = dx * dx + dy * dy;
            if (r2 > ball_radius * ball_radius)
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
