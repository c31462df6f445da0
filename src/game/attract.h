// Attract sequence (title, high scores, then the demo) and the legend page.
#pragma once

#include <array>
#include <cstdint>

using LegendPage = std::array<uint8_t, 20 * 32>;
extern const LegendPage legend_text_page;
extern const LegendPage legend_tile_page;

void attract_sequence();
void show_legend();
// Both legend layers over a cleared screen, without the wait.
void draw_legend();
// One attract wait: 44 passes of frame_delay_count polls; true when a key ended it.
bool wait_for_key_or_timeout();
