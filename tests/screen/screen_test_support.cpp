// Shared fixture and helpers of the screen tests.
#include "screen_test_support.h"

// Gives each screen test a fresh start and recognises drawn glyphs by comparing pixels.
// shows_glyph() does the comparing; glyph_shown() tries a range of glyphs with it, glyphs_shown()
// repeats that along a row, and text_mismatches() checks a row against known text.
std::ostream& operator<<(std::ostream& out, Position position)
{
    return out << '(' << position.x << ", " << position.y << ')';
}

void ScreenTest::SetUp()
{
    reset_game_state();
    use_headless_machine();
    screen.fill(0);
    backdrop_buffer.fill(0);
    collision_layer.fill(0);
}

bool shows_glyph(const Layer& layer, Position at, const std::array<uint8_t, glyph_set_bytes>& set, int glyph,
                 uint8_t background, uint8_t ground)
{
    for (int i = 0; i < glyph_size; ++i)
        for (int j = 0; j < glyph_size; ++j) {
            // Each glyph takes 100 bytes, row by row: glyph 65, row 2, column 3 is byte 6523.
            const uint8_t value = set[static_cast<size_t>(glyph * 100 + i * 10 + j)];
            // A zero pixel shows the background, or the ground when the background is 0 too.
            const uint8_t drawn = value != 0 ? value : background != 0 ? background : ground;
            if (layer[pixel_offset(at.x + j, at.y + i)] != drawn)
                return false;
        }
    return true;
}

int glyph_shown(const Layer& layer, Position at, const std::array<uint8_t, glyph_set_bytes>& set,
                uint8_t background, uint8_t ground, int first, int last)
{
    // The lowest matching number wins if two glyphs look alike.
    for (int glyph = first; glyph <= last; ++glyph)
        if (shows_glyph(layer, at, set, glyph, background, ground))
            return glyph;
    return -1;
}

std::vector<int> glyphs_shown(const Layer& layer, Position at, int count,
                              const std::array<uint8_t, glyph_set_bytes>& set, uint8_t background,
                              uint8_t ground, int first, int last)
{
    std::vector<int> glyphs;
    for (int k = 0; k < count; ++k)
        glyphs.push_back(
            glyph_shown(layer, {at.x + glyph_size * k, at.y}, set, background, ground, first, last));
    return glyphs;
}

std::vector<int> text_mismatches(const Layer& layer, Position at, std::string_view text)
{
    std::vector<int> mismatches;
    // The cast to uint8_t keeps characters above 127 from becoming negative glyph numbers.
    for (size_t k = 0; k < text.size(); ++k)
        if (!shows_glyph(layer, {at.x + glyph_size * static_cast<int>(k), at.y}, text_glyphs,
                         static_cast<uint8_t>(text[k]), 16, 0))
            mismatches.push_back(static_cast<int>(k));
    return mismatches;
}
