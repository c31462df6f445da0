// The one record of game state: every variable of the game, in record order.
#pragma once

#include <array>
#include <cstdint>

enum class GlyphSet : uint8_t { text, tile };

struct HighScoreEntry {
    std::array<uint8_t, 20> name;
    uint32_t score;
};

inline constexpr int high_score_count = 14;
inline constexpr int level_cells = 400;

struct GameState {
    uint16_t frame_delay_count;
    uint16_t paddle_x;
    uint16_t ball_y;
    uint16_t ball_x;
    uint16_t ball_drawn_y;
    uint16_t ball_drawn_x;
    int16_t ball_dy;
    int16_t ball_dx;
    uint16_t blocked_moves;
    uint16_t frame_count;
    uint32_t score;
    uint8_t balls_left;
    uint8_t level_number;
    uint8_t debug_mode;
    uint8_t autopilot;
    uint8_t saved_video_mode;
    uint8_t controls_inverted;
    uint16_t ball_step_mask;
    uint16_t autopilot_timer;
    uint8_t demo_mode;
    GlyphSet glyph_set;
    uint16_t level_ptr;
    uint16_t tone_length;
    uint16_t tone_frame;
    uint16_t tone_divisor;
    int16_t tone_slide;
    uint8_t digits_started;
    std::array<uint8_t, 20> name_buffer;
    uint8_t name_cursor;
    uint16_t name_field_pos;
    uint8_t sound_enabled;
    uint8_t ramp_start_red;
    uint8_t ramp_start_blue;
    uint8_t ramp_start_green;
    uint8_t ramp_step_red;
    uint8_t ramp_step_blue;
    uint8_t ramp_step_green;
    uint8_t ramp_base_red;
    uint8_t ramp_base_green;
    uint8_t ramp_base_blue;
    uint8_t backdrop_index;
    std::array<uint8_t, 256> glyph_colour_map;
    uint8_t debug_key_seen;
    std::array<uint8_t, level_cells> level_map;
    std::array<uint8_t, 768> palette_buffer;
    std::array<HighScoreEntry, high_score_count> high_scores;
};

// The single instance for the whole run.
extern GameState game;

// The record as it stands at program load.
GameState load_values();

// Puts the record back to its load values (tests call this in SetUp).
void reset_game_state();
