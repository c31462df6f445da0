// The level editor's record.
#include "editor/editor_state.h"

EditorState editor{};

void reset_editor_state()
{
    editor = EditorState{};
    editor.last_cell = -1;
    editor.hover_cell = -1;
}
