// Paddle: steering with inversion and autopilot, and the paddle band.
#pragma once

#include <cstdint>

#include "core/input.h"

inline constexpr uint16_t paddle_min_x = 12;
inline constexpr uint16_t paddle_max_x = 148;
inline constexpr int paddle_width = 40;

// The paddle line's aim (ours) reads the direction of the last steering that
// moved the paddle. A mouse reports its motion every 10 ms, as a PS/2 mouse
// did, and a frame lasts about 3.8 ms: a report lands on every third frame.
// So a direction the mouse gave is held over the two frames after it, or a
// player moving the mouse steadily would be seen as not moving in two
// frames of three. The shift keys steer every frame and are not held.
inline constexpr uint8_t mouse_report_frames = 3;

void steer_paddle(uint8_t direction, uint16_t step, SteeringSource source = SteeringSource::keys);
void draw_paddle();

// The play loop keeps the band between its frames: from its first draw there,
// the paddle rewrites only what a move changes while nothing else drew into
// the band. Around the loop, and everywhere else, every draw is whole.
void keep_paddle_band();
void forget_paddle_band();

// For the tests: called before each draw of the band and after it, with how it was drawn.
enum class PaddleDraw : uint8_t { before, whole, partial };
using PaddleDrawWatcher = void (*)(PaddleDraw);
void watch_paddle_draws(PaddleDrawWatcher watcher);
