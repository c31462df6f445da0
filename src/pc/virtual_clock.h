// The virtual machine clock that every wait of the game is counted on.
#pragma once

#include <cstdint>

// One clock unit is 1/655350 of a BIOS tick, so a busy-wait step is a whole
// number of units and ten calibration delays (655,350 steps) last exactly
// 12 ticks: the calibration then always measures T = 12.
inline constexpr uint64_t clock_units_per_tick = 655350;
inline constexpr uint64_t busy_wait_step_units = 12;
// 44 x 3750 polls of this cost make an attract wait of about 7.99 s.
inline constexpr uint64_t input_poll_units = 578;
// The PIT input clock; a tick is 65536 of its cycles.
inline constexpr uint64_t pit_hz = 1193182;

// Virtual units to nanoseconds and back, exact in 128-bit arithmetic.
inline constexpr uint64_t clock_units_to_ns(uint64_t units)
{
    return static_cast<uint64_t>(static_cast<unsigned __int128>(units) * 65536u * 1000000000u /
                                 (static_cast<unsigned __int128>(pit_hz) * clock_units_per_tick));
}
inline constexpr uint64_t ns_to_clock_units(uint64_t ns)
{
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * pit_hz * clock_units_per_tick /
                                 (static_cast<unsigned __int128>(65536u) * 1000000000u));
}
