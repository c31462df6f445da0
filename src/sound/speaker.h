// Speaker tones: one gliding square-wave tone at a time, from fixed presets.
#pragma once

#include <array>
#include <cstdint>

// Keeps one tone in the game state: start_tone replaces whatever was playing, and each update_tone
// call adds the slide, programs the timer and counts towards the length.
struct TonePreset {
    uint16_t length;
    uint16_t divisor;
    int16_t slide;
};

inline constexpr TonePreset tone_bounce{20, 5000, -1};
inline constexpr TonePreset tone_brick{20, 1000, +1};
inline constexpr TonePreset tone_bonus{20, 500, -2};
inline constexpr TonePreset tone_invert{20, 750, +10};
// The divisor wraps at 16 bits, so the pitch jumps at each step: 33260, 484, 33244, 468.
inline constexpr TonePreset tone_extra_ball{200, 500, +32760};
inline constexpr TonePreset tone_slow{50, 1000, +4};
inline constexpr TonePreset tone_fast{50, 500, +2};
inline constexpr TonePreset tone_deflector{25, 1000, +1};
inline constexpr TonePreset tone_autopilot{50, 1000, +1};
inline constexpr TonePreset tone_block{100, 500, +1};

void start_tone(const TonePreset& preset);
void update_tone();
void speaker_on();
void speaker_off();
