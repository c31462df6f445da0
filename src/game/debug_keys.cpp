// Hidden debug mode: the unlock watcher, the table of debug keys and the screen dump.
#include "game/debug_keys.h"

#include <array>

#include "core/game_state.h"
#include "level/level_set.h"
#include "level/tile_effects.h"
#include "pc/platform.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "screen/panel.h"

namespace {

constexpr uint16_t dump_score_points = 8086;
constexpr uint16_t big_score_points = 50000;

void do_nothing() {}

void add_dump_score()
{
    add_score(dump_score_points);
}

// 100,000 does not fit the 16-bit points of add_score, so it goes in two halves.
void add_big_score()
{
    add_score(big_score_points);
    add_score(big_score_points);
}

// The doubled steps wrap at 16 bits; the ball keeps every probe inside its layers.
void double_ball_dx()
{
    game.ball_dx = static_cast<int16_t>(game.ball_dx * 2);
}

void double_ball_dy()
{
    game.ball_dy = static_cast<int16_t>(game.ball_dy * 2);
}

void reset_ball_steps()
{
    game.ball_dx = 1;
    game.ball_dy = 1;
}

void stop_ball()
{
    game.ball_dx = 0;
    game.ball_dy = 0;
}

void switch_autopilot_on()
{
    game.autopilot = 1;
    draw_debug_indicator(figure_ring_high);
}

void switch_autopilot_off()
{
    game.autopilot = 0;
    draw_debug_indicator(figure_ring_low);
}

struct DebugKey {
    uint8_t character;
    void (*action)();
    DebugOutcome outcome;
};

constexpr std::array<DebugKey, 12> debug_keys{{
    {0x62, grant_extra_ball, DebugOutcome::next_frame}, // "b"
    {0xC8, add_dump_score, DebugOutcome::next_frame},
    {0xC9, add_big_score, DebugOutcome::next_frame},
    {0xFA, double_ball_dx, DebugOutcome::next_frame},
    {0xFB, double_ball_dy, DebugOutcome::next_frame},
    {0xFC, reset_ball_steps, DebugOutcome::next_frame},
    {0xFF, stop_ball, DebugOutcome::next_frame},
    {0xD2, switch_autopilot_on, DebugOutcome::next_frame},
    {0xD3, switch_autopilot_off, DebugOutcome::next_frame},
    {0xDC, do_nothing, DebugOutcome::level_advance},
    {0xDD, previous_level, DebugOutcome::level_start},
    {0xE6, dump_screen, DebugOutcome::level_start},
}};

} // namespace

void check_debug_unlock(uint8_t character)
{
    // The first code, once typed, is never forgotten: any later second code unlocks (kept on purpose).
    if (character == debug_unlock_first) {
        game.debug_key_seen = character;
    } else if (character == debug_unlock_second && game.debug_key_seen == debug_unlock_first) {
        game.debug_mode = 1;
        draw_debug_indicator(figure_ring_low);
    }
}

DebugOutcome dispatch_debug_key(uint8_t character)
{
    for (const DebugKey& key : debug_keys) {
        if (key.character == character) {
            key.action();
            return key.outcome;
        }
    }
    return DebugOutcome::next_frame;
}

void dump_screen()
{
    // A failed dump goes unnoticed in play; the level restarts all the same.
    platform_file_write(screen_dump_file, screen.data(), screen.size(), "the screen dump");
}
