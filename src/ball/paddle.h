// Paddle: steering with inversion and autopilot, and the paddle band.
#pragma once

#include <cstdint>

inline constexpr uint16_t paddle_min_x = 12;
inline constexpr uint16_t paddle_max_x = 148;
inline constexpr int paddle_width = 40;
inline constexpr int paddle_top_row = 185;

// The direction the paddle moved in the last steered frame (after inversion
// and autopilot), 0 when it did not move: the paddle-line deflection reads it.
extern uint8_t paddle_last_direction;

void steer_paddle(uint8_t direction, uint16_t step);
void draw_paddle();
