// Input reader: one poll of mouse and keyboard, and the wait for the player.
#pragma once

#include <cstdint>

enum : uint8_t { steer_none = 0, steer_right = 1, steer_left = 2, steer_both = 3 };

// Where the steering of a poll came from: the mouse's motion or the shift keys.
enum class SteeringSource : uint8_t { keys, mouse };

struct InputResult {
    uint16_t key = 0;                             // scan code high, character low; 0x000D for a click
    uint8_t direction = 0;                        // steer_none, steer_right, steer_left, steer_both
    uint16_t step = 0;                            // paddle movement in pixels
    SteeringSource source = SteeringSource::keys; // ours: for the paddle line's aim
};

inline constexpr uint16_t click_key = 0x000D;

InputResult read_input();
void wait_for_player();

inline uint8_t character_of(uint16_t key)
{
    return static_cast<uint8_t>(key & 0xFF);
}
