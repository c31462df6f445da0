// Frame pacing: the calibrated busy-wait that sets the game's speed.
#pragma once

#include <cstdint>

void calibrate_frame_delay();
void frame_delay();
// The arithmetic of the calibration: steps per frame delay for T ticks.
uint16_t frame_delay_count_for_ticks(uint32_t ticks);
