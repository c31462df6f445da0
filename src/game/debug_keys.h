// Hidden debug mode: the unlock watcher, the debug keys and the screen dump.
#pragma once

#include <cstdint>

inline constexpr uint8_t debug_unlock_first = 0x17;
inline constexpr uint8_t debug_unlock_second = 0xB9;
inline constexpr const char* screen_dump_file = "level.dat";

enum class DebugOutcome : uint8_t { next_frame, level_advance, level_start };

void check_debug_unlock(uint8_t character);
DebugOutcome dispatch_debug_key(uint8_t character);
void dump_screen();
