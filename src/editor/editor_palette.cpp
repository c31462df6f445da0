// The editor's palette: which entry a code or a panel line belongs to.
#include "editor/editor_palette.h"

int palette_entry_of(uint8_t code)
{
    for (size_t i = 0; i < palette_entries.size(); ++i) {
        if (palette_entries[i].codes.find(static_cast<char>(code)) != std::string_view::npos)
            return static_cast<int>(i);
    }
    return -1;
}

int palette_line_of(int entry)
{
    const uint8_t page = palette_entries[static_cast<size_t>(entry)].page;
    int line = 0;
    for (int i = 0; i < entry; ++i) {
        if (palette_entries[static_cast<size_t>(i)].page == page)
            line += palette_entries[static_cast<size_t>(i)].rows;
    }
    return line;
}
