// The game record as one JSON object, for the script's `state` command.
#pragma once

#include <string>

#include "core/game_state.h"

// Every field under its own name, in record order.
std::string format_state_json(const GameState& state);
// `game` as format_state_json makes it.
std::string format_game_state_json();
// Makes format_game_state_json what the script's `state` command writes.
void register_state_writer();
