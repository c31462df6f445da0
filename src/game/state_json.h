// The game record as one JSON object, for the script's `state` command.
#pragma once

#include <string>

#include "core/game_state.h"

// Every field under its own name, in record order.
std::string format_state_json(const GameState& state);
// Writes `game` to `path`; false when the file cannot be written.
bool write_state_json(const char* path);
// Makes write_state_json the platform's state writer.
void register_state_writer();
