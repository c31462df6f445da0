// Frame pacing: a busy-wait of calibrated length, a quarter as long in the demo.
#include "core/pacing.h"

#include "core/game_state.h"
#include "pc/platform.h"

namespace {
constexpr uint32_t calibration_delays = 10;
constexpr uint32_t calibration_steps_per_tick_factor = 45000;
} // namespace

uint16_t frame_delay_count_for_ticks(uint32_t ticks)
{
    // T = 0 means the ten delays took less than a tick: the machine is faster
    // than the count can express, so take the shortest measurable span.
    // T wraps in the low byte beyond 255; the caller only ever sees 0..255.
    if (ticks == 0)
        ticks = 1;
    return static_cast<uint16_t>(calibration_steps_per_tick_factor / ticks);
}

void calibrate_frame_delay()
{
    // Only the low byte of the tick counter is put back, so the time of day falls behind by the
    // ticks this took (kept on purpose).
    const uint8_t saved_low_byte = static_cast<uint8_t>(platform_bios_ticks() & 0xFF);
    platform_write_bios_ticks_low(0);
    for (uint32_t i = 0; i < calibration_delays; ++i)
        frame_delay();
    const uint8_t ticks = static_cast<uint8_t>(platform_bios_ticks() & 0xFF);
    game.frame_delay_count = frame_delay_count_for_ticks(ticks);
    platform_write_bios_ticks_low(saved_low_byte);
}

void frame_delay()
{
    uint32_t steps = game.frame_delay_count;
    if (game.demo_mode == 1)
        steps /= 4;
    platform_busy_wait(steps);
}
