// Start-up and shutdown: prove mode 13h, ready the machine, run the game, put the display back.
#include "main/startup.h"

#include <cstdlib>

#include "core/game_state.h"
#include "core/pacing.h"
#include "game/game_sequence.h"
#include "pc/platform.h"
#include "scores/high_score_file.h"
#include "screen/layers.h"
#include "screen/palette.h"

namespace {

constexpr uint8_t mode_13h = 0x13;

// Pixels written through the BIOS must land in the frame buffer where the
// game draws; otherwise the display is not the linear 256-colour mode.
bool check_display()
{
    for (uint16_t i = 0; i < display_test_pattern.size(); ++i)
        platform_write_pixel(i, 0, display_test_pattern[i]);
    const Layer& frame = platform_frame_buffer();
    for (size_t i = 0; i < display_test_pattern.size(); ++i) {
        if (frame[i] != display_test_pattern[i])
            return false;
    }
    return true;
}

int run_display_error_path()
{
    platform_set_video_mode(game.saved_video_mode);
    platform_console_write(display_error_message.data(), display_error_message.size());
    // An extended key comes as 0 and a second code; both are taken.
    if (platform_console_read_key() == 0)
        platform_console_read_key();
    platform_shutdown();
    return platform_exit_code();
}

} // namespace

bool start_up(const StartUpOptions& options)
{
    game.saved_video_mode = platform_get_video_mode();
    platform_set_video_mode(mode_13h);
    if (!check_display())
        return false;
    platform_mouse_reset();
    clear_screen();
    calibrate_frame_delay();
    if (options.load_high_scores)
        load_high_scores();
    load_master_palette();
    return true;
}

int run_program()
{
    if (!start_up())
        return run_display_error_path();
    run_game_sequence();
    platform_set_video_mode(game.saved_video_mode);
    platform_shutdown();
    return platform_exit_code();
}

void quit_program()
{
    platform_set_video_mode(game.saved_video_mode);
    platform_shutdown();
    std::exit(platform_exit_code());
}
