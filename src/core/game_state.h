// The one record of game state: every variable of the game, in record order.
#pragma once

#include <array>
#include <cstdint>

#include "core/playfield.h"

enum class GlyphSet : uint8_t { text, tile };

struct HighScoreEntry {
    std::array<uint8_t, 20> name;
    uint32_t score;
};

inline constexpr int high_score_count = 14;

// Every field of the record, in record order, as X(name, type). The record, the
// state JSON and the tests are all made from this one list, so a new field cannot
// be left out of any of them. Fields after the ones the game always had are ours.
// clang-format off
#define GAME_STATE_FIELDS(X) \
    X(frame_delay_count, uint16_t) \
    X(paddle_x, uint16_t) \
    X(ball_y, uint16_t) \
    X(ball_x, uint16_t) \
    X(ball_drawn_y, uint16_t) \
    X(ball_drawn_x, uint16_t) \
    X(ball_dy, int16_t) \
    X(ball_dx, int16_t) \
    X(blocked_moves, uint16_t) \
    X(frame_count, uint16_t) \
    X(score, uint32_t) \
    X(balls_left, uint8_t) \
    X(level_number, uint8_t) \
    X(debug_mode, uint8_t) \
    X(autopilot, uint8_t) \
    X(saved_video_mode, uint8_t) \
    X(controls_inverted, uint8_t) \
    X(ball_step_mask, uint16_t) \
    X(autopilot_timer, uint16_t) \
    X(demo_mode, uint8_t) \
    X(glyph_set, GlyphSet) \
    X(level_ptr, uint16_t) \
    X(tone_length, uint16_t) \
    X(tone_frame, uint16_t) \
    X(tone_divisor, uint16_t) \
    X(tone_slide, int16_t) \
    X(digits_started, uint8_t) \
    X(name_buffer, std::array<uint8_t, 20>) \
    X(name_cursor, uint8_t) \
    X(name_field_pos, uint16_t) \
    X(sound_enabled, uint8_t) \
    X(ramp_start_red, uint8_t) \
    X(ramp_start_blue, uint8_t) \
    X(ramp_start_green, uint8_t) \
    X(ramp_step_red, uint8_t) \
    X(ramp_step_blue, uint8_t) \
    X(ramp_step_green, uint8_t) \
    X(ramp_base_red, uint8_t) \
    X(ramp_base_green, uint8_t) \
    X(ramp_base_blue, uint8_t) \
    X(backdrop_index, uint8_t) \
    X(glyph_colour_map, std::array<uint8_t, 256>) \
    X(debug_key_seen, uint8_t) \
    X(level_map, std::array<uint8_t, level_cells>) \
    X(palette_buffer, std::array<uint8_t, 768>) \
    X(high_scores, std::array<HighScoreEntry, high_score_count>) \
    X(paddle_last_direction, uint8_t) /* ours: the steering that last moved the paddle */ \
    X(paddle_direction_hold, uint8_t) /* ours: frames that a mouse's direction is still held */
// clang-format on

struct GameState {
#define GAME_STATE_DECLARE_FIELD(name, ...) __VA_ARGS__ name;
    GAME_STATE_FIELDS(GAME_STATE_DECLARE_FIELD)
#undef GAME_STATE_DECLARE_FIELD
};

// The field names in record order, for the state JSON's readers and the tests.
inline constexpr std::array game_state_field_names = {
#define GAME_STATE_FIELD_NAME(name, ...) #name,
    GAME_STATE_FIELDS(GAME_STATE_FIELD_NAME)
#undef GAME_STATE_FIELD_NAME
};

// The single instance for the whole run.
extern GameState game;

// The record as it stands at program load.
GameState load_values();

// Puts the record back to its load values (tests call this in SetUp).
void reset_game_state();
