// Speaker tones, programmed through the speaker gate and PIT channel 2.
#include "sound/speaker.h"

#include "core/game_state.h"
#include "pc/platform.h"

namespace {
constexpr uint16_t speaker_port = 0x61;
constexpr uint16_t pit_command_port = 0x43;
constexpr uint16_t pit_channel2_port = 0x42;
constexpr uint8_t speaker_gate_bits = 0x03;
// Channel 2, low byte then high byte, mode 3 (square wave), binary count.
constexpr uint8_t pit_channel2_square_wave = 0xB6;
} // namespace

void start_tone(const TonePreset& preset)
{
    game.tone_length = preset.length;
    game.tone_divisor = preset.divisor;
    game.tone_slide = preset.slide;
    game.tone_frame = 0;
}

void update_tone()
{
    if (game.tone_length == 0 || game.tone_frame >= game.tone_length)
        return;
    // The slide comes before the first output, so the first pitch heard is
    // divisor + slide (kept on purpose).
    game.tone_divisor = static_cast<uint16_t>(game.tone_divisor + game.tone_slide);
    if (game.tone_frame == 0)
        speaker_on();
    platform_port_out(pit_command_port, pit_channel2_square_wave);
    platform_port_out(pit_channel2_port, static_cast<uint8_t>(game.tone_divisor & 0xFF));
    platform_port_out(pit_channel2_port, static_cast<uint8_t>(game.tone_divisor >> 8));
    ++game.tone_frame;
    if (game.tone_frame == game.tone_length)
        speaker_off();
}

void speaker_on()
{
    platform_port_out(speaker_port, platform_port_in(speaker_port) | speaker_gate_bits);
}

void speaker_off()
{
    platform_port_out(speaker_port,
                      static_cast<uint8_t>(platform_port_in(speaker_port) & ~speaker_gate_bits));
}
