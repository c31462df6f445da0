// SDL scancodes (physical positions) to the PC keys at those positions.
#pragma once

#include <SDL.h>

#include <optional>

#include "platform/pc_keyboard.h"

// The PC key at the position of an SDL scancode; none for keys a PC keyboard
// lacks (and for Pause, which the BIOS handles itself).
std::optional<PcKey> pc_key_for_scancode(SDL_Scancode scancode);
// 0..9 for the keypad digit keys, -1 for any other key.
int keypad_digit_of(SDL_Scancode scancode);
