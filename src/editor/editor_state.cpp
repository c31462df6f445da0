// The level editor's record.
#include "editor/editor_state.h"

#include <cstring>
#include <type_traits>

EditorState editor{};

void reset_editor_state()
{
    // Cleared in place: a fresh record as a temporary would not fit the browser's stack.
    static_assert(std::is_trivially_copyable_v<EditorState>);
    std::memset(&editor, 0, sizeof editor);
    editor.last_cell = -1;
    editor.hover_cell = -1;
}
