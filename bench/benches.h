// The benchmark runs; each adds its figures to the table.
#pragma once

#include <filesystem>
#include <string>

#include "bench_tools.h"

// A player's frame in the window, in this process: one frame delay and one poll, a new picture every frame;
// input latency quiet and with every core busy (a process of `bench_binary` keeps them so).
void bench_play_loop(const VirtualDisplay& display, const std::filesystem::path& scratch,
                     const std::string& bench_binary, double seconds, FigureTable& table);
// The real program in the window: spawn to the first picture, the demo, a player's game, peak memory.
void bench_window_program(const VirtualDisplay& display, const std::filesystem::path& scratch,
                          FigureTable& table);
// The real program in the window, a mouse moved through XTest at 125 Hz: reports a second, their gaps, the
// aim.
void bench_mouse_pace(const VirtualDisplay& display, const std::filesystem::path& scratch,
                      FigureTable& table);
// The real program headless over a whole attract cycle.
void bench_headless_program(const std::filesystem::path& scratch, FigureTable& table);
// The speaker synthesis alone, as the audio callback runs it.
void bench_speaker_synth(FigureTable& table);
