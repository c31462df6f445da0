// Palettes: the master palette, the colour ramp of entries 192-255, backdrop variants.
#pragma once

#include <array>
#include <cstdint>

struct RampParameters {
    uint8_t start_red, start_green, start_blue;
    uint8_t step_red, step_green, step_blue;
    uint8_t base_red, base_green, base_blue;
};

struct BackdropVariant {
    int picture; // 1-4
    RampParameters ramp;
};

extern const std::array<BackdropVariant, 10> backdrop_variants;
extern const RampParameters title_ramp;
extern const RampParameters high_score_ramp;

// Copies the parameters into the game state's nine ramp fields.
void set_ramp_parameters(const RampParameters& ramp);
void load_master_palette();
void build_ramp();
void load_ramp();
