// The master palette, the colour ramp of entries 192-255 and the table of backdrop variants.
#include "screen/palette.h"

#include "core/game_state.h"
#include "pc/platform.h"
#include "screen/stored_assets.h"

namespace {
constexpr int ramp_first = 192;
constexpr int ramp_entries = 64;
constexpr int ramp_built_entries = 63; // entry 255 is never written and stays black
} // namespace

// Picture; start red, green, blue; step red, green, blue; base red, green, blue.
// Entries 5 and 8 are the same variant; the repeat is kept on purpose.
constexpr std::array<BackdropVariant, 10> backdrop_variants = {{
    {2, {0, 0, 64, 2, 2, 2, 0, 63, 0}},
    {2, {0, 0, 0, 4, 2, 0, 0, 63, 0}},
    {3, {0, 0, 0, 0, 2, 3, 0, 63, 0}},
    {2, {0, 0, 0, 4, 2, 3, 0, 63, 0}},
    {1, {0, 0, 0, 4, 0, 3, 0, 63, 0}},
    {4, {0, 64, 0, 0, 2, 4, 0, 63, 0}},
    {3, {0, 0, 64, 4, 0, 3, 0, 63, 0}},
    {4, {0, 0, 0, 3, 4, 2, 0, 63, 0}},
    {4, {0, 64, 0, 0, 2, 4, 0, 63, 0}},
    {1, {0, 64, 0, 4, 2, 3, 0, 63, 0}},
}};

constexpr RampParameters title_ramp = {0, 0, 0, 4, 4, 4, 0, 0, 0};
constexpr RampParameters high_score_ramp = {0, 30, 0, 4, 2, 1, 0, 0, 0};

void set_ramp_parameters(const RampParameters& ramp)
{
    // The record keeps start and step as red, blue, green; the base as red, green, blue.
    game.ramp_start_red = ramp.start_red;
    game.ramp_start_blue = ramp.start_blue;
    game.ramp_start_green = ramp.start_green;
    game.ramp_step_red = ramp.step_red;
    game.ramp_step_blue = ramp.step_blue;
    game.ramp_step_green = ramp.step_green;
    game.ramp_base_red = ramp.base_red;
    game.ramp_base_green = ramp.base_green;
    game.ramp_base_blue = ramp.base_blue;
}

void load_master_palette()
{
    platform_set_palette(0, 256, master_palette.data());
}

void build_ramp()
{
    uint8_t red = game.ramp_start_red;
    uint8_t green = game.ramp_start_green;
    uint8_t blue = game.ramp_start_blue;
    for (int i = 0; i < ramp_built_entries; ++i) {
        uint8_t* entry = &game.palette_buffer[static_cast<size_t>(3 * (ramp_first + i))];
        entry[0] = red / 4;
        entry[1] = green / 4;
        entry[2] = blue / 4;
        red = static_cast<uint8_t>(red + game.ramp_step_red);
        green = static_cast<uint8_t>(green + game.ramp_step_green);
        blue = static_cast<uint8_t>(blue + game.ramp_step_blue);
    }
    // The base colour is a palette value as it stands, not a running value.
    uint8_t* base = &game.palette_buffer[3 * ramp_first];
    base[0] = game.ramp_base_red;
    base[1] = game.ramp_base_green;
    base[2] = game.ramp_base_blue;
}

void load_ramp()
{
    platform_set_palette(ramp_first, ramp_entries, &game.palette_buffer[3 * ramp_first]);
}
