// The benchmark runs; each adds its figures to the table.
#pragma once

#include <filesystem>

#include "bench_tools.h"

// A player's frame in the window, in this process: one frame delay and one poll, a new picture every frame.
void bench_play_loop(const VirtualDisplay& display, const std::filesystem::path& scratch, double seconds,
                     FigureTable& table);
// The real program in the window: its start-up, then the title, the high scores and the demo.
void bench_window_program(const VirtualDisplay& display, const std::filesystem::path& scratch,
                          FigureTable& table);
// The real program headless over a whole demo.
void bench_headless_program(const std::filesystem::path& scratch, FigureTable& table);
// The speaker synthesis alone, as the audio callback runs it.
void bench_speaker_synth(FigureTable& table);
