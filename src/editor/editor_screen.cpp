// The editor's screen, drawn as the game draws its own: glyphs over the backdrop, a metal panel.
#include "editor/editor_screen.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "editor/editor_map.h"
#include "editor/editor_palette.h"
#include "editor/editor_state.h"
#include "level/level_file.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "screen/palette.h"
#include "screen/panel.h"
#include "screen/pictures.h"

namespace {

// The grey ramp of the walls and the panel: 22 darkest to 31 lightest.
constexpr uint8_t metal_dark = 22;
constexpr uint8_t metal_shade = 24;
constexpr uint8_t metal_face = 26;
constexpr uint8_t metal_light = 29;
constexpr uint8_t metal_shine = 31;
// The ground of the sunk boxes, and the value colour map entry 0 goes back to after each text.
constexpr uint8_t display_black = 16;
constexpr uint8_t white = 15;
constexpr uint8_t light_red = 12;
constexpr uint8_t yellow = 14;
constexpr uint8_t dark_blue = 1;

constexpr int name_x = 228;
constexpr int glyph_x = 206;

// Writes straight into the screen array without clipping here, so callers must pass a point on the
// screen.
void put_pixel(int x, int y, uint8_t colour)
{
    screen[pixel_offset(x, y)] = colour;
}

void fill_box(int x, int y, int w, int h, uint8_t colour)
{
    // Filled row by row because a box is narrower than the screen, so its pixels do not lie in one
    // run.
    for (int row = y; row < y + h; ++row)
        std::fill_n(screen.begin() + pixel_index(x, row), w, colour);
}

// A bevel of two pixels: light above and left when raised, the other way when sunk.
void draw_bevel(const PanelBox& box, bool raised, uint8_t face)
{
    // The face goes down first over the whole box; the edge pixels are then drawn on top of it.
    fill_box(box.x, box.y, box.w, box.h, face);
    const uint8_t upper = raised ? metal_shine : metal_dark;
    const uint8_t lower = raised ? metal_dark : metal_shine;
    const uint8_t upper_inner = raised ? metal_light : metal_shade;
    const uint8_t lower_inner = raised ? metal_shade : metal_light;
    // This loop sets the top and bottom edges, the next one the sides. The sides come last and so
    // decide the shared corners: bottom left ends in the upper colour, top right in the lower one.
    // The inner line skips both ends, so that it stays inside the outer one.
    for (int i = 0; i < box.w; ++i) {
        put_pixel(box.x + i, box.y, upper);
        put_pixel(box.x + i, box.y + box.h - 1, lower);
        if (i > 0 && i < box.w - 1) {
            put_pixel(box.x + i, box.y + 1, upper_inner);
            put_pixel(box.x + i, box.y + box.h - 2, lower_inner);
        }
    }
    for (int i = 0; i < box.h; ++i) {
        put_pixel(box.x, box.y + i, upper);
        put_pixel(box.x + box.w - 1, box.y + i, lower);
        if (i > 0 && i < box.h - 1) {
            put_pixel(box.x + 1, box.y + i, upper_inner);
            put_pixel(box.x + box.w - 2, box.y + i, lower_inner);
        }
    }
}

// Gives a view of the same characters and copies nothing, so the text must outlive the span.
std::span<const uint8_t> codes_of(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void draw_text(std::string_view text, int x, int y, uint8_t background = display_black)
{
    // An entry without a second line comes through here. Returning early leaves the selected glyph
    // set and the colour map as they were.
    if (text.empty())
        return;
    // The text set stays selected afterwards, so whoever draws tiles or figures next has to select
    // the tile set again.
    select_text_glyphs();
    // Entry 0 of the colour map is the ground behind the letters. It is set for this text only and
    // put back below, or the next glyphs would be drawn on the chosen line's blue.
    game.glyph_colour_map[0] = background;
    draw_glyphs(codes_of(text), {x, y});
    game.glyph_colour_map[0] = display_black;
}

// Seven-segment figures as the panel's counters have them, leading zeros lit.
void draw_figures(int value, int digits, int x, int y)
{
    // In the tile set the codes 0 to 9 are the figures themselves, so a digit's value is passed as
    // its glyph code.
    select_tile_glyphs();
    int divisor = 1;
    for (int i = 1; i < digits; ++i)
        divisor *= 10;
    // Goes from the highest place down: 42 with three digits starts at divisor 100 and draws 0, 4,
    // 2. A value with more digits than asked for loses its high ones, as 1234 would show 234.
    for (; divisor > 0; divisor /= 10, x += glyph_size)
        draw_glyph(static_cast<uint8_t>((value / divisor) % 10), {x, y});
}

// A frame of one pixel whose pixels take turns between two colours.
void draw_dotted_frame(int x, int y, int w, int h, uint8_t one, uint8_t other)
{
    // Opposite sides start with opposite colours. The two colours let the frame show on light and
    // dark tiles alike.
    for (int i = 0; i < w; ++i) {
        put_pixel(x + i, y, i % 2 == 0 ? one : other);
        put_pixel(x + i, y + h - 1, i % 2 == 0 ? other : one);
    }
    for (int i = 0; i < h; ++i) {
        put_pixel(x, y + i, i % 2 == 0 ? one : other);
        put_pixel(x + w - 1, y + i, i % 2 == 0 ? other : one);
    }
}

// Valid only while current_level is below levels.count, which the editing steps keep true.
const LevelRecord& current_record()
{
    return editor.levels.records[editor.current_level];
}

void draw_map(const std::vector<LevelProblem>& problems)
{
    // Each level over the backdrop it gets in play when the set starts from its first level.
    game.backdrop_index = static_cast<uint8_t>(editor.current_level % backdrop_variants.size());
    // The same steps with the same index as start_tried_level in editor_try.cpp, so the map and a
    // trial of the level show one backdrop.
    next_backdrop();
    show_backdrop();
    select_tile_glyphs();
    // The frame as play shows it: the level's own border codes are never drawn there.
    for (int row = 0; row < level_rows; ++row)
        draw_glyphs(frame_layout[static_cast<size_t>(row)], {0, cell_pixels * row});
    const LevelRecord& level = current_record();
    // Row 0 and the two outer columns are left to the frame drawn above. The bottom row is not
    // part of that and comes from the level.
    for (int row = 1; row < level_rows; ++row) {
        for (int column = 1; column < level_columns - 1; ++column)
            draw_glyph(level[static_cast<size_t>(level_columns * row + column)],
                       {cell_pixels * column, cell_pixels * row});
    }
    // A negative row marks a problem of the level as a whole, which has no cell to frame; the
    // status line tells it instead. The others get two nested frames with the colours swapped, two
    // pixels thick in all.
    for (const LevelProblem& problem : problems) {
        if (problem.row < 0)
            continue;
        const int x = cell_pixels * problem.column;
        const int y = cell_pixels * problem.row;
        draw_dotted_frame(x, y, cell_pixels, cell_pixels, light_red, yellow);
        draw_dotted_frame(x + 1, y + 1, cell_pixels - 2, cell_pixels - 2, yellow, light_red);
    }
    // The cell index is level_columns * row + column, so division and remainder give row and
    // column back. Off the map it is -1 and no cursor is drawn.
    if (editor.hover_cell >= 0) {
        int row = editor.hover_cell / level_columns;
        int column = editor.hover_cell % level_columns;
        if (is_inner_cell(row, column)) {
            const PaletteEntry& entry = palette_entries[editor.chosen_entry];
            // Erasing is either the button's mode or the eraser picked in the palette;
            // paint_in_editor makes the same test, so the cursor shows what a left click would do.
            const bool erasing = editor.erasing != 0 || editor.chosen_entry == palette_eraser;
            const int rows = erasing ? 1 : entry.rows;
            const int columns = erasing ? 1 : entry.columns;
            // A tile of several cells need not start at the cell under the pointer: tile_anchor
            // may change row and column to the tile's first cell, which is why they are not const.
            if (!erasing)
                tile_anchor(entry, row, column);
            draw_dotted_frame(cell_pixels * column, cell_pixels * row, cell_pixels * columns,
                              cell_pixels * rows, white, erasing ? light_red : display_black);
        }
    }
}

void draw_header()
{
    draw_bevel(header_box, false, display_black);
    // The arrows are only marks. press_panel takes the whole left half of the header as back and
    // the right half as forward.
    draw_text("<", 205, 3);
    draw_text("LEVEL", 217, 3);
    // Levels count from 0 in the record and from 1 on the screen, so the first one shows as 001.
    draw_figures(editor.current_level + 1, 3, 270, 3);
    draw_text(">", 304, 3);
}

void draw_palette_page(uint8_t page)
{
    for (size_t i = 0; i < palette_entries.size(); ++i) {
        const PaletteEntry& entry = palette_entries[i];
        if (entry.page != page)
            continue;
        // press_panel finds the line through palette_line_of as well, so a change of the layout
        // here has to be made there too.
        const int y = page_first_line_y + glyph_size * palette_line_of(static_cast<int>(i));
        const bool chosen = i == editor.chosen_entry;
        // The band starts two pixels left of the glyphs, at 204, and is 202 + 116 - 3 - 204 = 111
        // pixels wide. It thus ends at 314, clear of the bevel at 316. It must be drawn before the
        // glyphs, which lie on it.
        if (chosen)
            fill_box(glyph_x - 2, y - 1, page_box.x + page_box.w - 3 - (glyph_x - 2),
                     glyph_size * entry.rows + 2, dark_blue);
        // Selected anew for each entry, since the name of the entry before has left the text set
        // selected.
        select_tile_glyphs();
        for (int r = 0; r < entry.rows; ++r) {
            // The codes lie row by row: in a tile two columns wide, the first cell of the second
            // row is code 1 * 2 + 0 = 2.
            for (int c = 0; c < entry.columns; ++c)
                draw_glyph(static_cast<uint8_t>(entry.codes[static_cast<size_t>(r * entry.columns + c)]),
                           {glyph_x + glyph_size * c, y + glyph_size * r});
        }
        const uint8_t background = chosen ? dark_blue : display_black;
        draw_text(entry.name, name_x, y, background);
        draw_text(entry.second_line, name_x, y + glyph_size, background);
        // The frame comes last, so that neither glyphs nor text cover its pixels.
        if (chosen)
            draw_dotted_frame(glyph_x - 2, y - 1, page_box.x + page_box.w - 3 - (glyph_x - 2),
                              glyph_size * entry.rows + 2, white, dark_blue);
    }
}

void draw_counts_page()
{
    const LevelCounts counts = count_tiles(current_record());
    // The level table's columns first, then the two kinds the built-in set never uses.
    const std::array<std::pair<std::string_view, int>, page_lines> lines = {{
        {"STEINE", counts.bricks},
        {"BLOECKE", counts.score_blocks},
        {"AUTOMAT", counts.autopilot_blocks},
        {"SCHNELL", counts.fast_pairs},
        {"LANGSAM", counts.slow_pairs},
        {"LI<>RE", counts.invert_pairs},
        {"BALL +1", counts.extra_ball_pairs},
        {"NAGEL", counts.nail_pairs},
        {"WEITER", counts.clear_pairs},
        {"ABLENK.", counts.deflectors},
        {"ZIEGEL", counts.uncounted_bricks},
        {"BONUS", counts.bonus_cells},
    }};
    for (size_t i = 0; i < lines.size(); ++i) {
        const int y = page_first_line_y + glyph_size * static_cast<int>(i);
        draw_text(lines[i].first, 206, y);
        draw_figures(lines[i].second, 3, 284, y);
    }
}

void draw_keys_page()
{
    // One line fewer than the page holds: the last is kept for the border style, whose text
    // depends on the level.
    constexpr std::array<std::string_view, page_lines - 1> lines = {
        "F2 SICHERN", "F5 TESTEN", "STRG-Z/Y", " RUECK/VOR", "BILD AUF/AB", " LEVEL",
        "EINFG NEU",  "F6 KOPIE",  "ENTF WEG", "STRG-BILD",  " SCHIEBEN",
    };
    for (size_t i = 0; i < lines.size(); ++i)
        draw_text(lines[i], 205, page_first_line_y + glyph_size * static_cast<int>(i));
    // The border style has no effect in play and is never shown there; here it is named.
    draw_text(has_q_r_border(current_record()) ? "F4 RAND Q/R" : "F4 RAND DEF", 205,
              page_first_line_y + glyph_size * static_cast<int>(lines.size()));
}

void draw_page()
{
    draw_bevel(page_box, false, display_black);
    const std::string_view title = page_titles[editor.page];
    draw_text("<", 205, page_title_y);
    draw_text(">", 304, page_title_y);
    draw_text(title, page_box.x + (page_box.w - glyph_size * static_cast<int>(title.size())) / 2,
              page_title_y);
    // A groove of two lines at y 28 and 29, between the title and the first line at 31. Three
    // pixels are left free at each side for the bevel.
    for (int x = page_box.x + 3; x < page_box.x + page_box.w - 3; ++x) {
        put_pixel(x, page_title_y + 10, metal_dark);
        put_pixel(x, page_title_y + 11, metal_shade);
    }
    // The palette pages are numbered first, up to page_walls. choose_entry and press_panel rely on
    // the same order.
    if (editor.page <= page_walls)
        draw_palette_page(editor.page);
    else if (editor.page == page_counts)
        draw_counts_page();
    else
        draw_keys_page();
}

// A new message needs its case here; without one the text is empty and draw_text leaves the line
// blank.
std::string_view message_text(uint8_t message)
{
    switch (message) {
    case message_saved:
        return "GESICHERT";
    case message_not_saved:
        return "NICHT GES.";
    case message_nothing_to_undo:
        return "KEIN RUECK";
    case message_nothing_to_redo:
        return "KEIN VOR";
    case message_last_level:
        return "LETZTER!";
    case message_set_full:
        return "SATZ VOLL";
    case message_mend_first:
        return "REPARIEREN";
    case message_level_added:
        return "NEU";
    case message_level_copied:
        return "KOPIERT";
    case message_level_deleted:
        return "GELOESCHT";
    case message_level_moved:
        return "GESCHOBEN";
    default:
        return "";
    }
}

void draw_status(const std::vector<LevelProblem>& problems)
{
    draw_bevel(status_box, false, display_black);
    const int y = status_box.y + 2;
    // A message goes before the level's state while its time runs. Only the count of frames runs
    // out and the message value stays behind, so both are tested.
    if (editor.message != message_none && editor.message_frames > 0) {
        draw_text(message_text(editor.message), 205, y);
    } else if (!problems.empty()) {
        // The missing brick is named only when it is the sole problem. Together with two marked
        // cells it becomes FEHLER 003.
        const bool no_brick = problems.front().row < 0;
        if (no_brick && problems.size() == 1) {
            draw_text("KEIN STEIN", 205, y);
        } else {
            draw_text("FEHLER", 205, y);
            draw_figures(static_cast<int>(problems.size()), 3, 270, y);
        }
    } else {
        draw_text("SPIELBAR", 205, y);
    }
    if (editor.unsaved != 0)
        draw_text("*", 305, y);
}

void draw_buttons()
{
    // Boxes, labels and the values of EditorButton share one order, so the index stands for all
    // three; press_panel casts it back to the enum.
    for (size_t i = 0; i < button_boxes.size(); ++i) {
        const PanelBox& box = button_boxes[i];
        const bool pressed = i == static_cast<size_t>(EditorButton::eraser) && editor.erasing != 0;
        // Held down in the blue of the chosen palette line, so that it shows at a glance.
        const uint8_t face = pressed ? dark_blue : metal_face;
        draw_bevel(box, !pressed, face);
        const std::string_view label = button_labels[i];
        const int x = box.x + (box.w - glyph_size * static_cast<int>(label.size())) / 2;
        // The text set paints its ground; the button's face shows around it.
        draw_text(label, x, box.y + 2, face);
    }
}

} // namespace

void draw_editor()
{
    // Checked once for each drawing, so the marks on the map and the count in the status line
    // agree.
    const std::vector<LevelProblem> problems = check_level(current_record());
    draw_map(problems);
    // The panel's metal, light at the top left as the game's own panel is.
    draw_bevel(PanelBox{panel_left, 0, screen_width - panel_left, screen_height}, true, metal_face);
    // These parts lie on the metal just drawn, so they have to come after it.
    draw_header();
    draw_page();
    draw_status(problems);
    draw_buttons();
    // The pixels were written straight into the screen, so the platform is told which rows
    // changed: here the full height.
    platform_note_rows_written(0, screen_height);
}

void show_editor_box(std::span<const std::string_view> lines)
{
    constexpr int box_x = 20;
    // Two rows more than the text, for the upper and lower edge: three lines make a box of five
    // rows, centred in height.
    const int rows = static_cast<int>(lines.size()) + 2;
    const int box_y = (screen_height - glyph_size * rows) / 2;
    select_text_glyphs();
    // Sixteen characters are the 14 of the text and one for each side. The brackets and bars here
    // are codes under which the text set is asked for edge and corner pieces.
    std::string row(16, '|');
    row.front() = '{';
    row.back() = '}';
    draw_glyphs(codes_of(row), {box_x, box_y});
    for (size_t i = 0; i < lines.size(); ++i) {
        // Spaces pad a short line to the full width, so that no map shows through beside it. A
        // line longer than 14 is cut, so it cannot run over the right edge.
        std::array<uint8_t, 16> middle{};
        middle.fill(' ');
        middle.front() = '^';
        middle.back() = '`';
        std::copy_n(lines[i].begin(), std::min(lines[i].size(), editor_box_width), middle.begin() + 1);
        draw_glyphs(middle, {box_x, box_y + glyph_size * static_cast<int>(i + 1)});
    }
    row.assign(16, '\\');
    row.front() = '[';
    row.back() = ']';
    draw_glyphs(codes_of(row), {box_x, box_y + glyph_size * (rows - 1)});
    // Only the rows of the box are reported; the rest of the screen stands as it was.
    platform_note_rows_written(box_y, glyph_size * rows);
}
