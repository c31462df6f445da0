// The single game-state record and its load values.
#include "core/game_state.h"

#include <cstddef>

// Builds the start values in one place, so that the global's initialiser and the reset share them
// and cannot drift apart; fields not set here stay zero through the empty braces.
GameState load_values()
{
    GameState s{};
    s.frame_delay_count = 65535;
    s.paddle_x = 80;
    s.ball_y = 100;
    s.ball_x = 100;
    s.ball_drawn_y = 100;
    s.ball_drawn_x = 100;
    s.ball_dy = 1;
    s.ball_dx = 1;
    s.glyph_set = GlyphSet::text;
    s.name_buffer.fill(' ');
    s.sound_enabled = 1;
    s.ramp_start_red = 255;
    s.ramp_start_blue = 255;
    s.ramp_start_green = 255;
    s.ramp_base_red = 0;
    s.ramp_base_green = 63;
    s.ramp_base_blue = 0;
    // The upper half repeats the lower: entry 200 gets 72, just as entry 72 does.
    for (std::size_t i = 0; i < s.glyph_colour_map.size(); ++i)
        s.glyph_colour_map[i] = static_cast<uint8_t>(i % 128);
    for (HighScoreEntry& entry : s.high_scores) {
        entry.name.fill(' ');
        entry.score = 0;
    }
    return s;
}

GameState game = load_values();

void reset_game_state()
{
    game = load_values();
}
