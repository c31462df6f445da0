// The editor's screen: the map over its backdrop, and the panel with its pages, status and buttons.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/playfield.h"

// The panel's parts, in screen pixels.
struct PanelBox {
    int x, y, w, h;
    bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
inline constexpr PanelBox header_box{202, 1, 116, 14};
inline constexpr PanelBox page_box{202, 16, 116, 140};
inline constexpr PanelBox status_box{202, 158, 116, 14};
inline constexpr int page_title_y = 18;
inline constexpr int page_first_line_y = 31;

enum class EditorButton : uint8_t { eraser, undo, try_level, redo };
inline constexpr std::array<PanelBox, 4> button_boxes = {{
    {202, 173, 57, 13},
    {261, 173, 57, 13},
    {202, 187, 57, 13},
    {261, 187, 57, 13},
}};
inline constexpr std::array<std::string_view, 4> button_labels = {"GUMMI", "RUECK", "TEST", "VOR"};

// Messages of the status line.
enum : uint8_t {
    message_none,
    message_saved,
    message_not_saved,
    message_nothing_to_undo,
    message_nothing_to_redo,
    message_last_level,
    message_set_full,
    message_mend_first,
    message_level_added,
    message_level_copied,
    message_level_deleted,
    message_level_moved,
};

// The whole screen afresh from the editor's record.
void draw_editor();
inline constexpr size_t editor_box_width = 14;
constexpr bool fits_editor_box(std::span<const std::string_view> lines)
{
    bool fits = lines.size() <= 4;
    for (const std::string_view line : lines)
        fits = fits && line.size() <= editor_box_width;
    return fits;
}

// A box over the map with up to four lines of 14 characters, until the next draw_editor.
void show_editor_box(std::span<const std::string_view> lines);
