// The level editor's own record: the set being drawn, the choices, and the steps to undo.
#pragma once

#include <array>
#include <cstdint>

#include "level/level_file.h"

inline constexpr int editor_undo_steps = 24;
// A level that came from no level of the file it was read from.
inline constexpr uint8_t level_of_no_origin = 0xFF;

// The levels as they stand: what an undo step keeps whole.
struct EditorLevels {
    uint8_t count;
    std::array<LevelRecord, most_levels_in_a_set> records;
    // Which level of the file each came from, so that its comments go with it.
    std::array<uint8_t, most_levels_in_a_set> origins;
};

// Every field of the editor, as X(name, type), the way GameState declares its own.
// clang-format off
#define EDITOR_STATE_FIELDS(X) \
    X(levels, EditorLevels) \
    X(current_level, uint8_t) \
    X(chosen_entry, uint8_t)     /* the palette's entry that the left button paints */ \
    X(page, uint8_t)             /* the panel's page */ \
    X(erasing, uint8_t)          /* the touch button: the left button erases too */ \
    X(stroke_open, uint8_t)      /* a button is held: one undo step for the whole stroke */ \
    X(stroke_changed, uint8_t) \
    X(stroke_before, EditorLevels) /* the levels as the stroke found them */ \
    X(last_cell, int16_t)        /* the cell the stroke painted last, -1 for none */ \
    X(hover_cell, int16_t)       /* the cell under the pointer, -1 off the map */ \
    X(undo_start, uint8_t)       /* oldest kept step in the ring */ \
    X(undo_count, uint8_t)       /* steps that can be undone */ \
    X(redo_count, uint8_t)       /* steps that can be redone */ \
    X(undo_ring, std::array<EditorLevels, editor_undo_steps>) \
    X(unsaved, uint8_t) \
    X(message, uint8_t)          /* a short message in the status line, 0 for none */ \
    X(message_frames, uint16_t)  /* how long it stays */ \
    X(quit_asked, uint8_t)       /* Esc once with unsaved changes */
// clang-format on

struct EditorState {
#define EDITOR_STATE_DECLARE_FIELD(name, ...) __VA_ARGS__ name;
    EDITOR_STATE_FIELDS(EDITOR_STATE_DECLARE_FIELD)
#undef EDITOR_STATE_DECLARE_FIELD
};

// The single instance: large, so it lives beside the game's record and not on the stack.
extern EditorState editor;

void reset_editor_state();
