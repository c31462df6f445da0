// Attract sequence (title, high scores, then the demo) and the legend page.
#pragma once

#include <array>
#include <cstdint>

using LegendPage = std::array<uint8_t, 20 * 32>;
extern const LegendPage legend_text_page;
extern const LegendPage legend_tile_page;

void attract_sequence();
void show_legend();
