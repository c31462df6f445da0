// The game sequence: title to game, levels and balls, game over and back.
#pragma once

#include <cstdint>

#include "game/play_loop.h"

enum class Step : uint8_t {
    top_of_sequence,
    game_start,
    level_start,
    serve,
    play,
    ball_lost,
    level_advance,
    quit,
};

// Runs from the top of the sequence until the player quits with Esc.
void run_game_sequence();
// One step; returns the next.
Step run_step(Step step);
// Where the sequence goes on after the play loop left by `exit`.
Step step_after_play(PlayExit exit);
