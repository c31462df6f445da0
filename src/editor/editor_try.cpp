// A level tried from the editor: the game's own serve and play loop over a copy of the map.
#include "editor/editor_try.h"

#include <algorithm>

#include "core/game_state.h"
#include "core/input.h"
#include "game/game_sequence.h"
#include "game/play_loop.h"
#include "pc/platform.h"
#include "screen/palette.h"
#include "screen/panel.h"
#include "screen/pictures.h"
#include "sound/speaker.h"

namespace {

// The level start, but from the editor's map instead of the set's record.
void start_tried_level(const LevelRecord& level, int index_in_set)
{
    speaker_off();
    std::copy(level.begin(), level.end(), game.level_map.begin());
    game.backdrop_index = static_cast<uint8_t>(index_in_set % static_cast<int>(backdrop_variants.size()));
    next_backdrop();
    add_score(0);
}

} // namespace

void try_level(const LevelRecord& level, int index_in_set)
{
    // The game steers by the mouse's motion, with the pointer hidden as it always is.
    platform_mouse_reset();
    game.demo_mode = 0;
    run_step(Step::game_start);
    start_tried_level(level, index_in_set);
    for (;;) {
        run_step(Step::serve);
        switch (run_play_loop()) {
        case PlayExit::ball_lost:
            --game.balls_left;
            speaker_off();
            if (game.balls_left == 0) {
                show_game_over();
                wait_for_player();
                return;
            }
            show_get_ready();
            wait_for_player();
            break;
        case PlayExit::debug_level_start:
            // The debug key restarts the level: the editor's map again, not the set's record.
            start_tried_level(level, index_in_set);
            break;
        case PlayExit::level_complete:
        case PlayExit::debug_level_advance:
        case PlayExit::demo_end:
        case PlayExit::quit:
            speaker_off();
            return;
        }
    }
}
