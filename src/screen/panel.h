// Status panel, playfield frame, labels and the two message boxes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/playfield.h"
#include "screen/glyphs.h"

// Holds the panel's fixed texts and places and its drawing calls; draw_panel repaints the whole
// panel and clears the collision layer, so the score, counters and mode label are drawn after it,
// and the layer must then hold nothing still needed.
inline constexpr std::string_view label_sound_on = "Sound ON ";
inline constexpr std::string_view label_sound_off = "Sound OFF";
// The three mode labels are all eight characters long, so a new one leaves no old letters beyond
// its end.
inline constexpr std::string_view label_player = " PLAYER ";
inline constexpr std::string_view label_demo = "  DEMO  ";
inline constexpr std::string_view label_invert = " INVERT ";

inline constexpr Position score_position{220, 10};
inline constexpr Position debug_indicator_position{210, 10};
inline constexpr Position balls_left_position{280, 40};
inline constexpr Position level_counter_position{280, 70};
inline constexpr Position mode_label_position{215, 150};
inline constexpr Position sound_label_position{215, 180};
// Sixteen glyphs of 10 pixels span x 20 to 179; three rows span y 90 to 119.
inline constexpr Position message_box_position{20, 90};

// The walls around the playfield, one glyph code per level cell.
extern const std::array<std::array<uint8_t, level_columns>, level_rows> frame_layout;
extern const std::array<std::array<uint8_t, 16>, 3> get_ready_box;
extern const std::array<std::array<uint8_t, 16>, 3> game_over_box;

void draw_panel();
void draw_sound_label();
void draw_mode_label(std::string_view label);
void update_mode_label();
void draw_counters();
void add_score(uint16_t points);
void show_get_ready();
void show_game_over();
void draw_debug_indicator(uint8_t figure);
