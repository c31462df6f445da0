// Paddle: steering with inversion and autopilot, and the paddle band.
#pragma once

#include <cstdint>

inline constexpr uint16_t paddle_min_x = 12;
inline constexpr uint16_t paddle_max_x = 148;
inline constexpr int paddle_width = 40;

void steer_paddle(uint8_t direction, uint16_t step);
void draw_paddle();
