// The play loop: one frame after another while a ball is in play.
#pragma once

#include <cstdint>

enum class PlayExit : uint8_t {
    ball_lost,
    level_complete,
    demo_end,
    quit,
    debug_level_advance,
    debug_level_start,
};

// Runs frames until one of the exits; the game sequence continues from there.
PlayExit run_play_loop();
// One frame; returns true and sets `exit` when the frame leaves the loop.
bool run_frame(PlayExit& exit);
