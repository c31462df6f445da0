// Start-up and shutdown: into the game sequence, and the two ways out, with exit code 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace startup_detail {
constexpr char display_error_text[] = "Valdrimo 0.5 gestoppt : FEHLER ##3125## \n\r"
                                      "\n\r"
                                      "Videomodus &h13 kann nicht eingeschaltet werden.\n\r"
                                      "Es wird eine VGA oder eine MCGA Grafikkarte ben\x94tigt.\n\r"
                                      "Bitte eine Taste dr\x81"
                                      "cken.\n\r";

template <std::size_t N> constexpr std::array<uint8_t, N - 1> bytes_of(const char (&text)[N])
{
    std::array<uint8_t, N - 1> bytes{};
    for (std::size_t i = 0; i + 1 < N; ++i)
        bytes[i] = static_cast<uint8_t>(text[i]);
    return bytes;
}

constexpr std::array<uint8_t, 31> make_display_test_pattern()
{
    // Non-zero everywhere, so a frame buffer that took no pixels never matches.
    std::array<uint8_t, 31> pattern{};
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(0xC1 + 37 * i);
    return pattern;
}
} // namespace startup_detail

// Code page 437; each line ends in line feed, then carriage return.
inline constexpr std::array<uint8_t, 176> display_error_message =
    startup_detail::bytes_of(startup_detail::display_error_text);
static_assert(display_error_message.size() == 176, "the display error message is 176 bytes");

inline constexpr std::array<uint8_t, 31> display_test_pattern = startup_detail::make_display_test_pattern();

struct StartUpOptions {
    // The program loads the score file of its folder; a test that leaves it out
    // cannot be changed by a file that happens to lie there.
    bool load_high_scores = true;
};

// The machine readied for the game sequence, as the program does it: the
// display mode kept for the way out, mode 13h switched on and proved, the
// mouse reset, the screen cleared, the frame delay calibrated, the high
// scores and the master palette loaded. False when mode 13h cannot be had.
bool start_up(const StartUpOptions& options = {});
// Runs the whole program after the options: start-up, the game, shutdown.
// Returns the exit code: 0, as the game always ended, unless a file the run
// writes besides the game's own could not be written (then 1).
int run_program();
// The quit handler: the display mode found at start back, then that same exit code.
[[noreturn]] void quit_program();
