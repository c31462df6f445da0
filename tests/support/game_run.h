// The whole game in the test's own process, started as the program starts it, until a quit ends it.
#pragma once

#include <gtest/gtest.h>

#include "game/game_sequence.h"
#include "main/startup.h"
#include "pc/platform.h"

namespace game_run_detail {
struct QuitAnswered {};
[[noreturn]] inline void end_at_quit()
{
    throw QuitAnswered{};
}
} // namespace game_run_detail

// The program's start-up, then the game sequence until a quit request (a
// script's end or `quit`, a back end's own) is answered. The quit handler in
// force before is put back. A failure is added if the display cannot be had
// or the sequence returns by itself, which the game never does.
inline void run_game_until_quit(const StartUpOptions& options)
{
    const QuitHandler previous = platform_set_quit_handler(game_run_detail::end_at_quit);
    try {
        if (!start_up(options))
            ADD_FAILURE() << "mode 13h could not be had";
        else {
            run_game_sequence();
            ADD_FAILURE() << "the game sequence returned before a quit";
        }
    } catch (const game_run_detail::QuitAnswered&) {
    }
    platform_set_quit_handler(previous);
}
