// The level editor's loop: keys, mouse and buttons turned into steps on the set, drawn after each.
#include "editor/level_editor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_state.h"
#include "core/pacing.h"
#include "core/playfield.h"
#include "editor/editor_map.h"
#include "editor/editor_palette.h"
#include "editor/editor_screen.h"
#include "editor/editor_state.h"
#include "editor/editor_try.h"
#include "pc/platform.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "sound/speaker.h"

namespace {

// BIOS keystrokes: scan code high, character low.
constexpr uint16_t key_escape = 0x011B;
// Both Tab keystrokes have the scan code 0F in the high byte and differ in the character: 09
// plain, 00 with Shift. So the whole word has to be compared.
constexpr uint16_t key_tab = 0x0F09;
constexpr uint16_t key_shift_tab = 0x0F00;
constexpr uint16_t key_f2 = 0x3C00;
constexpr uint16_t key_f4 = 0x3E00;
constexpr uint16_t key_f5 = 0x3F00;
constexpr uint16_t key_f6 = 0x4000;
constexpr uint16_t key_up = 0x4800;
constexpr uint16_t key_down = 0x5000;
constexpr uint16_t key_page_up = 0x4900;
constexpr uint16_t key_page_down = 0x5100;
constexpr uint16_t key_ctrl_page_up = 0x8400;
constexpr uint16_t key_ctrl_page_down = 0x7600;
constexpr uint16_t key_insert = 0x5200;
constexpr uint16_t key_delete = 0x5300;
// Control characters are the letter's place in the alphabet: S is 19, Y is 25, Z is 26. They are
// compared without the scan code, so a keyboard with Y and Z exchanged works as well.
constexpr uint8_t character_ctrl_s = 0x13;
constexpr uint8_t character_ctrl_y = 0x19;
constexpr uint8_t character_ctrl_z = 0x1A;
// A status message stands for about three seconds of frames.
constexpr uint16_t message_time_frames = 210;

// The boxes over the map: 14 characters a line.
constexpr std::array<std::string_view, 3> box_not_saved = {"NICHT", "GESICHERT!", "SIEHE KONSOLE"};
constexpr std::array<std::string_view, 4> box_saved_with_mistakes = {"GESICHERT. DAS", "SPIEL SPIELT",
                                                                     "DEN SATZ ERST", "OHNE FEHLER."};
constexpr std::array<std::string_view, 4> box_leave_unsaved = {"UNGESICHERT!", "ESC: OHNE", "SICHERN ENDEN",
                                                               "F2: SICHERN"};
// show_editor_box cuts a long line without a word, so the texts are measured when the program is
// built.
static_assert(fits_editor_box(box_not_saved) && fits_editor_box(box_saved_with_mistakes) &&
              fits_editor_box(box_leave_unsaved));

// The set as it was opened: its title and the comments that go with its levels.
LevelSet opened_set;

// What a quit from outside the editor (the window closed, a closed terminal, a
// quit signal) needs in order to keep unsaved work: the file, and the handler
// that ends the program afterwards.
std::string edited_path;
// Filled by run_level_editor with the handler it replaces. It has to be set before
// keep_unsaved_work_and_quit can run.
QuitHandler quit_after_editor = nullptr;

// The player's file stays as it was last saved; the work since goes beside it,
// as FILE.save, and the player is told where.
void keep_unsaved_work_and_quit()
{
    // With nothing unsaved, or no file named yet, there is nothing to keep and the quit goes
    // straight on.
    if (editor.unsaved != 0 && !edited_path.empty()) {
        const std::string keep = edited_path + ".save";
        const std::string text = write_level_set(set_in_editor());
        // The player is told of the kept file only if it was written. A failed write does not hold
        // up the quit.
        if (platform_file_write(keep.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                "the unsaved level set"))
            std::fprintf(stderr, "korvantis: the unsaved changes to %s are kept in %s\n", edited_path.c_str(),
                         keep.c_str());
    }
    quit_after_editor();
}

// Needs current_level below levels.count. Whatever shortens the set calls clamp_current_level for
// this reason.
LevelRecord& current_record()
{
    return editor.levels.records[editor.current_level];
}

void say(uint8_t message)
{
    editor.message = message;
    editor.message_frames = message_time_frames;
}

// Keeps the levels as they stand before a change, for undo; a new change forgets the redo steps.
void remember_for_undo(const EditorLevels& before)
{
    // From undo_start the ring holds the undo steps, then the redo steps. The new step goes right
    // behind the undo steps, over the first redo step if there is one.
    const int slot = (editor.undo_start + editor.undo_count) % editor_undo_steps;
    editor.undo_ring[static_cast<size_t>(slot)] = before;
    // Of the 24 slots at most 23 count as undo steps. With undo_start 0 and 23 steps the new one
    // lands in slot 23 and the start moves to 1, which drops the oldest; the next then goes to (1
    // + 23) % 24 = slot 0.
    if (editor.undo_count < editor_undo_steps - 1)
        ++editor.undo_count;
    else
        editor.undo_start = static_cast<uint8_t>((editor.undo_start + 1) % editor_undo_steps);
    // The redo steps led on from levels that are now being changed, and their slots are being
    // written over, so they must not be reached again.
    editor.redo_count = 0;
    editor.unsaved = 1;
}

EditorLevels& undo_slot(int steps_from_start)
{
    return editor.undo_ring[static_cast<size_t>((editor.undo_start + steps_from_start) % editor_undo_steps)];
}

void clamp_current_level()
{
    // Needs at least one level, since count - 1 would wrap round at zero; open_in_editor and
    // delete_level_in_editor see to that. With three levels left, index 4 becomes 2.
    editor.current_level =
        std::min<uint8_t>(editor.current_level, static_cast<uint8_t>(editor.levels.count - 1));
}

// Undo and redo trade the levels as they stand for those kept in a slot, in
// place: a whole set is too large to stand on the browser's stack for a moment.
void trade_levels_with(EditorLevels& kept)
{
    std::swap(editor.levels.count, kept.count);
    // Swapped record by record, so only one level at a time needs a temporary. The whole arrays
    // are traded, whatever the two counts are.
    std::swap_ranges(editor.levels.records.begin(), editor.levels.records.end(), kept.records.begin());
    std::swap_ranges(editor.levels.origins.begin(), editor.levels.origins.end(), kept.origins.begin());
    // Set even when the trade leads back to the levels last saved; they are not compared with the
    // file.
    editor.unsaved = 1;
    // The levels traded in may be fewer than those before, which could leave the index past the
    // end.
    clamp_current_level();
}

void choose_entry(int entry)
{
    editor.chosen_entry = static_cast<uint8_t>(entry);
    // Picking a tile means wanting to paint, so the eraser mode ends with it.
    editor.erasing = 0;
    const uint8_t page = palette_entries[static_cast<size_t>(entry)].page;
    // The page follows the tile only from one palette page to another. A tile picked by typing its
    // code leaves the counts or the keys in view.
    if (editor.page <= page_walls)
        editor.page = page;
}

void step_entry(int direction)
{
    const int count = static_cast<int>(palette_entries.size());
    // Adding count before the remainder keeps it from going negative: from entry 0 a step of -1
    // gives count - 1, the last entry.
    choose_entry((editor.chosen_entry + direction + count) % count);
    // Unlike choose_entry alone, the arrow keys always turn to the tile's page, even from the
    // counts or keys, so that the choice can be seen.
    editor.page = palette_entries[editor.chosen_entry].page;
}

void step_page(int direction)
{
    editor.page = static_cast<uint8_t>((editor.page + direction + page_count) % page_count);
}

void step_level(int direction)
{
    const int count = editor.levels.count;
    // Wraps at both ends, and a set of one level stays where it is.
    editor.current_level = static_cast<uint8_t>((editor.current_level + direction + count) % count);
}

bool level_has_problems(const LevelRecord& level)
{
    return !check_level(level).empty();
}

void try_current_level()
{
    // The button may be released during the trial, where the editor does not see it, so the stroke
    // is closed beforehand.
    end_stroke();
    if (level_has_problems(current_record())) {
        say(message_mend_first);
        return;
    }
    const LevelRecord level = current_record();
    // The trial leaves its own picture on the screen. The key or press that led here counts as a
    // change, so run_level_editor draws everything anew afterwards.
    try_level(level, editor.current_level);
    // Back from the game: its pointer hidden again, and the editor's own.
    platform_mouse_reset();
    platform_mouse_show_pointer(true);
    // Keys still waiting from the game would otherwise be taken as editor commands.
    while (platform_key_waiting())
        platform_read_key();
}

// Waits for a key, a click or a tap, with the box on the screen.
void wait_after_box()
{
    for (;;) {
        platform_skip_empty_polls(UINT32_MAX);
        platform_input_poll();
        const MouseState mouse = platform_mouse_state();
        if (platform_key_waiting()) {
            // The key is taken out of the queue, so that it only closes the box and does not act
            // as a command too. The box itself goes with the next draw_editor.
            platform_read_key();
            return;
        }
        if (mouse.presses[0] != 0 || mouse.presses[1] != 0)
            return;
    }
}

void save_with_notice(const std::string& path)
{
    // Painting after the save must be a step of its own, so the stroke ends here.
    end_stroke();
    if (!save_editor_set(path)) {
        say(message_not_saved);
        // Drawn first, so that the status line shows the message and the box lies over a fresh
        // map; draw_editor afterwards would wipe the box out.
        draw_editor();
        show_editor_box(box_not_saved);
        wait_after_box();
        return;
    }
    say(message_saved);
    // The set is written even with mistakes in it. All levels count here, not just the one in
    // view, and the search stops checking after the first bad one.
    bool mistakes = false;
    for (int i = 0; i < editor.levels.count; ++i)
        mistakes = mistakes || level_has_problems(editor.levels.records[static_cast<size_t>(i)]);
    if (mistakes) {
        draw_editor();
        show_editor_box(box_saved_with_mistakes);
        wait_after_box();
    }
}

// Esc: leaves at once when all is saved; otherwise a second Esc is wanted.
bool want_to_leave()
{
    // On a second Esc quit_asked still stands, because handle_key clears it for other keys only.
    if (editor.unsaved == 0 || editor.quit_asked != 0)
        return true;
    editor.quit_asked = 1;
    // The box stays up because run_level_editor draws nothing while quit_asked is set.
    draw_editor();
    show_editor_box(box_leave_unsaved);
    return false;
}

// Returns false when the editor is to end.
bool handle_key(uint16_t key, const std::string& path)
{
    const uint8_t character = static_cast<uint8_t>(key & 0xFF);
    // Any other key withdraws the question and still does its own work: F2 at the question saves
    // and stays in the editor.
    if (key != key_escape)
        editor.quit_asked = 0;
    switch (key) {
    case key_escape:
        return !want_to_leave();
    case key_tab:
        step_page(1);
        return true;
    case key_shift_tab:
        step_page(-1);
        return true;
    case key_f2:
        save_with_notice(path);
        return true;
    case key_f4:
        switch_border_in_editor();
        return true;
    case key_f5:
        try_current_level();
        return true;
    case key_f6:
        copy_level_in_editor();
        return true;
    case key_up:
        step_entry(-1);
        return true;
    case key_down:
        step_entry(1);
        return true;
    case key_page_up:
        step_level(-1);
        return true;
    case key_page_down:
        step_level(1);
        return true;
    case key_ctrl_page_up:
        move_level_in_editor(-1);
        return true;
    case key_ctrl_page_down:
        move_level_in_editor(1);
        return true;
    case key_insert:
        add_level_in_editor();
        return true;
    case key_delete:
        delete_level_in_editor();
        return true;
    default:
        break;
    }
    // What matched no full keystroke is judged by its character alone. The test against the space
    // below keeps control characters and keys without a character from choosing a tile.
    if (character == character_ctrl_z)
        undo_in_editor();
    else if (character == character_ctrl_y)
        redo_in_editor();
    else if (character == character_ctrl_s)
        save_with_notice(path);
    else if (const int entry = palette_entry_of(character); entry >= 0 && character >= ' ')
        choose_entry(entry); // a cell's own code chooses its tile
    return true;
}

void press_button(EditorButton button)
{
    switch (button) {
    case EditorButton::eraser:
        // A switch: the mode holds until it is pressed again or a tile is chosen.
        editor.erasing = editor.erasing == 0 ? 1 : 0;
        break;
    case EditorButton::undo:
        undo_in_editor();
        break;
    case EditorButton::redo:
        redo_in_editor();
        break;
    case EditorButton::try_level:
        try_current_level();
        break;
    }
}

// A press on the panel: a palette line, the page's or the level's arrows, a button,
// or the status line, which saves (a phone has no F2).
void press_panel(int x, int y, const std::string& path)
{
    if (status_box.holds(x, y)) {
        save_with_notice(path);
        return;
    }
    // A button's index is its EditorButton value, so the boxes must keep the order of the enum.
    for (size_t i = 0; i < button_boxes.size(); ++i) {
        if (button_boxes[i].holds(x, y)) {
            press_button(static_cast<EditorButton>(i));
            return;
        }
    }
    const int middle = panel_left + (screen_width - panel_left) / 2;
    if (header_box.holds(x, y)) {
        step_level(x < middle ? -1 : 1);
        return;
    }
    // The metal between the boxes does nothing.
    if (!page_box.holds(x, y))
        return;
    // The title strip ends at y 29. From 30 on a press belongs to the lines, because the band of
    // the chosen line starts one pixel above its glyphs.
    if (y < page_first_line_y - 1) {
        step_page(x < middle ? -1 : 1);
        return;
    }
    // The counts and the keys are only for reading, so their lines take no press.
    if (editor.page > page_walls)
        return;
    const int line = (y - page_first_line_y + 1) / glyph_size;
    for (size_t i = 0; i < palette_entries.size(); ++i) {
        const PaletteEntry& entry = palette_entries[i];
        const int first = palette_line_of(static_cast<int>(i));
        // An entry several rows high answers to each of its lines, not just the first.
        if (entry.page == editor.page && line >= first && line < first + entry.rows) {
            choose_entry(static_cast<int>(i));
            return;
        }
    }
}

int cell_under(int x, int y)
{
    // Gives the row-major index that hover_cell and last_cell hold, or -1 over the panel and
    // outside the screen.
    if (x < 0 || x >= panel_left || y < 0 || y >= screen_height)
        return -1;
    return level_columns * (y / cell_pixels) + x / cell_pixels;
}

// One poll of the mouse: presses first (a quick click may come and go between
// polls), then the buttons held, as a stroke over the cells the pointer crosses.
bool handle_mouse(const std::string& path)
{
    const MouseState mouse = platform_mouse_state();
    // The mouse counts twice as many steps across as the screen has pixels, but not down: a mouse
    // x of 404 is pixel 202, where the panel's boxes begin.
    const int x = mouse.x / 2;
    const int y = mouse.y;
    // A press while the question of Esc stands takes the question away, and no more.
    if (editor.quit_asked != 0) {
        // Moving the mouse alone leaves the question up. A press clears it and returns true, so
        // that the redraw removes the box, but neither paints nor reaches the panel.
        if (mouse.presses[0] == 0 && mouse.presses[1] == 0)
            return false;
        editor.quit_asked = 0;
        return true;
    }
    bool changed = false;
    const int hover = cell_under(x, y);
    // Only a change of cell asks for a redraw; movement within one cell does not.
    if (hover != editor.hover_cell) {
        editor.hover_cell = static_cast<int16_t>(hover);
        changed = true;
    }
    for (size_t b = 0; b < 2; ++b) {
        if (mouse.presses[b] == 0)
            continue;
        changed = true;
        // The place where the button went down is used, not where the pointer is now, since it may
        // have moved on before this poll.
        const int px = mouse.press_x[b] / 2;
        const int py = mouse.press_y[b];
        const int cell = cell_under(px, py);
        if (cell < 0) {
            // A press on the panel ends the stroke, so dragging from there onto the map paints
            // nothing. Only the left button works the panel.
            end_stroke();
            if (b == 0)
                press_panel(px, py, path);
            continue;
        }
        editor.last_cell = -1;
        // Opens a stroke if none is open. A second button pressed during a stroke joins it and its
        // undo step.
        paint_in_editor(cell / level_columns, cell % level_columns, b == 0, b == 1);
    }
    const bool left = (mouse.buttons & mouse_left_button) != 0;
    const bool right = (mouse.buttons & mouse_right_button) != 0;
    // Painting goes on only in a stroke that began with a press on the map, and only when the
    // pointer has come to another cell, so a resting pointer does no work.
    if ((left || right) && hover >= 0 && editor.stroke_open != 0) {
        if (hover != editor.last_cell) {
            paint_in_editor(hover / level_columns, hover % level_columns, left, right);
            changed = true;
        }
    } else if (!left && !right && editor.stroke_open != 0) {
        // Also closes the stroke of a quick click whose button is already up by the time of this
        // poll.
        end_stroke();
        changed = true;
    }
    return changed;
}

void open_file(const std::string& path)
{
    // One byte more than the largest set allows, so that a file that is too long shows by its
    // count; one of exactly the limit still passes. Static, to keep it off the stack.
    static std::array<uint8_t, largest_level_set_file_bytes + 1> buffer;
    const long count = platform_file_read(path.c_str(), buffer.data(), buffer.size());
    LevelSet set;
    if (count > static_cast<long>(largest_level_set_file_bytes)) {
        std::fprintf(stderr, "korvantis: %s is larger than a set of %d levels can be; a new set is begun\n",
                     path.c_str(), most_levels_in_a_set);
    } else if (count >= 0) {
        // A file with problems is still opened: each one is reported and whatever the reader could
        // make of the set is used. A negative count skips both branches and leaves the set empty.
        const LevelSetReading reading = read_level_set(
            std::string_view(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(count)));
        for (const LevelFileProblem& problem : reading.problems)
            std::fprintf(stderr, "%s\n", describe_level_file_problem(path, problem).c_str());
        set = reading.set;
    }
    // A new set takes its title from the file's name: levels/castle.txt becomes castle.
    if (set.levels.empty() && set.title.empty())
        set.title = std::filesystem::path(path).stem().string();
    open_in_editor(set);
}

} // namespace

void open_in_editor(const LevelSet& set)
{
    // Has to come first, since it clears the whole record, undo steps included, and would wipe out
    // anything set before it.
    reset_editor_state();
    opened_set = set;
    // The arrays of the record have a fixed size, so levels beyond it are dropped before the copy.
    if (opened_set.levels.size() > static_cast<size_t>(most_levels_in_a_set))
        opened_set.levels.resize(most_levels_in_a_set);
    editor.levels.count = static_cast<uint8_t>(opened_set.levels.size());
    for (size_t i = 0; i < opened_set.levels.size(); ++i) {
        editor.levels.records[i] = opened_set.levels[i].cells;
        editor.levels.origins[i] = static_cast<uint8_t>(i);
    }
    // The editor always has at least one level; current_record and clamp_current_level depend on
    // it.
    if (editor.levels.count == 0) {
        editor.levels.count = 1;
        editor.levels.records[0] = empty_level();
        editor.levels.origins[0] = level_of_no_origin;
    }
    // The cleared record stands at entry 0 of the palette, so the brick is chosen explicitly.
    editor.chosen_entry = palette_brick;
}

LevelSet set_in_editor()
{
    LevelSet set;
    set.title = opened_set.title;
    set.closing_comments = opened_set.closing_comments;
    for (int i = 0; i < editor.levels.count; ++i) {
        Level level;
        level.cells = editor.levels.records[static_cast<size_t>(i)];
        const uint8_t origin = editor.levels.origins[static_cast<size_t>(i)];
        // Comments are looked up by origin, so they follow a level that was moved. An added or
        // copied level has 0xFF, which is past the end of the list, and gets none.
        if (origin < opened_set.levels.size())
            level.comments = opened_set.levels[origin].comments;
        set.levels.push_back(std::move(level));
    }
    return set;
}

void paint_in_editor(int row, int column, bool left, bool right)
{
    if (editor.stroke_open == 0) {
        // A whole stroke is one step to undo; one that changes nothing is none.
        editor.stroke_before = editor.levels;
        editor.stroke_open = 1;
        editor.stroke_changed = 0;
    }
    editor.last_cell = static_cast<int16_t>(level_columns * row + column);
    // The change is tried on a copy, so the level stays as it is if the tile cannot be placed or
    // there is nothing to erase.
    LevelRecord after = current_record();
    // Erasing wins when both buttons are down.
    const bool erase = right || editor.erasing != 0 || editor.chosen_entry == palette_eraser;
    const bool changed = erase ? erase_tile_at(after, row, column)
                               : left && place_tile(after, palette_entries[editor.chosen_entry], row, column);
    if (!changed)
        return;
    // The first real change stores the levels from before the stroke; later ones find
    // stroke_changed set. Dragging over five cells thus makes one undo step.
    if (editor.stroke_changed == 0) {
        remember_for_undo(editor.stroke_before);
        editor.stroke_changed = 1;
    }
    current_record() = after;
}

// Does no harm when no stroke is open. A button still held paints no more afterwards, as
// handle_mouse wants an open stroke, until it is pressed anew.
void end_stroke()
{
    editor.stroke_open = 0;
    editor.stroke_changed = 0;
    editor.last_cell = -1;
}

bool undo_in_editor()
{
    // Without this a held button would go on painting over the restored levels as part of the old
    // stroke, without an undo step of its own.
    end_stroke();
    if (editor.undo_count == 0) {
        say(message_nothing_to_undo);
        return false;
    }
    // The levels as they are become the redo step, in the slot of the undone one.
    --editor.undo_count;
    // With three steps, undo_count falls to 2 and slot 2 is traded: the older levels come back and
    // the present ones wait in that slot for redo.
    trade_levels_with(undo_slot(editor.undo_count));
    ++editor.redo_count;
    return true;
}

bool redo_in_editor()
{
    end_stroke();
    if (editor.redo_count == 0) {
        say(message_nothing_to_redo);
        return false;
    }
    // The mirror of undo: the slot right behind the undo steps holds the levels last undone.
    // Trading it turns it back into an undo step, so undo_count may only grow after the trade.
    trade_levels_with(undo_slot(editor.undo_count));
    ++editor.undo_count;
    --editor.redo_count;
    return true;
}

bool add_level_in_editor()
{
    if (editor.levels.count >= most_levels_in_a_set) {
        say(message_set_full);
        return false;
    }
    // Must come before the first change, because this is the state undo returns to.
    remember_for_undo(editor.levels);
    EditorLevels& levels = editor.levels;
    const size_t at = editor.current_level + 1u;
    // The levels behind the current one move up by one. The ranges overlap, so copying starts from
    // the end: with five levels and index 1 current, records 2 to 4 go to 3 to 5.
    std::copy_backward(levels.records.begin() + static_cast<ptrdiff_t>(at),
                       levels.records.begin() + levels.count, levels.records.begin() + levels.count + 1);
    // Origins move exactly as the records do, or comments would end up with the wrong level.
    std::copy_backward(levels.origins.begin() + static_cast<ptrdiff_t>(at),
                       levels.origins.begin() + levels.count, levels.origins.begin() + levels.count + 1);
    levels.records[at] = empty_level();
    levels.origins[at] = level_of_no_origin;
    ++levels.count;
    editor.current_level = static_cast<uint8_t>(at);
    say(message_level_added);
    return true;
}

bool copy_level_in_editor()
{
    // Taken first, since add_level_in_editor makes the new empty level the current one.
    const LevelRecord copy = current_record();
    if (!add_level_in_editor())
        return false;
    // Fills the level just added. The undo step was stored before the adding, so one undo takes
    // away both; the copy keeps no origin and so no comments.
    current_record() = copy;
    say(message_level_copied);
    return true;
}

bool delete_level_in_editor()
{
    if (editor.levels.count <= 1) {
        say(message_last_level);
        return false;
    }
    remember_for_undo(editor.levels);
    EditorLevels& levels = editor.levels;
    const size_t at = editor.current_level;
    // The levels behind close the gap from the front: with five levels and index 1 deleted,
    // records 2 to 4 go to 1 to 3. What remains in the old last slot lies beyond count and is not
    // used.
    std::copy(levels.records.begin() + static_cast<ptrdiff_t>(at) + 1, levels.records.begin() + levels.count,
              levels.records.begin() + static_cast<ptrdiff_t>(at));
    std::copy(levels.origins.begin() + static_cast<ptrdiff_t>(at) + 1, levels.origins.begin() + levels.count,
              levels.origins.begin() + static_cast<ptrdiff_t>(at));
    --levels.count;
    // The index now names the level that followed. Only when the last one was deleted does it step
    // back.
    clamp_current_level();
    say(message_level_deleted);
    return true;
}

bool move_level_in_editor(int direction)
{
    const int to = editor.current_level + direction;
    // Unlike paging, moving does not wrap. At either end nothing happens and no undo step is
    // stored.
    if (to < 0 || to >= editor.levels.count)
        return false;
    remember_for_undo(editor.levels);
    std::swap(editor.levels.records[editor.current_level], editor.levels.records[static_cast<size_t>(to)]);
    std::swap(editor.levels.origins[editor.current_level], editor.levels.origins[static_cast<size_t>(to)]);
    // The view goes along with the moved level, so repeated presses carry the same one further.
    editor.current_level = static_cast<uint8_t>(to);
    say(message_level_moved);
    return true;
}

void switch_border_in_editor()
{
    // Otherwise painting with a button still held would go on in a stroke begun before this step.
    end_stroke();
    remember_for_undo(editor.levels);
    switch_border(current_record());
}

bool save_editor_set(const std::string& path)
{
    const std::string text = write_level_set(set_in_editor());
    if (!platform_file_write(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                             "the level set"))
        return false;
    // Reached only after a successful write, so a failed save leaves the work marked as unsaved.
    editor.unsaved = 0;
    // What the game will refuse, said as it would say it when the set is played.
    const LevelSet set = set_in_editor();
    // These reports go to the console and do not change the result: the file is already written.
    for (size_t i = 0; i < set.levels.size(); ++i) {
        for (const LevelFileProblem& problem : place_level_problems(set, i, check_level(set.levels[i].cells)))
            std::fprintf(stderr, "%s\n", describe_level_file_problem(path, problem).c_str());
    }
    return true;
}

void run_level_editor(const std::string& path)
{
    speaker_off();
    open_file(path);
    // The path is set and the levels are loaded before the handler goes in, so a quit finds both
    // in place.
    edited_path = path;
    quit_after_editor = platform_set_quit_handler(keep_unsaved_work_and_quit);
    clear_screen();
    platform_mouse_show_pointer(true);
    draw_editor();
    for (;;) {
        frame_delay();
        platform_input_poll();
        bool changed = handle_mouse(path);
        // All waiting keys are taken before drawing, so several in one frame cost one redraw.
        while (platform_key_waiting()) {
            changed = true;
            if (!handle_key(platform_read_key(), path)) {
                platform_mouse_show_pointer(false);
                // The former handler goes back in, so a later quit no longer runs the editor's
                // own.
                platform_set_quit_handler(quit_after_editor);
                return;
            }
        }
        // Counts down once a frame and asks for a redraw only on reaching zero, when the message
        // has to disappear.
        if (editor.message_frames > 0 && --editor.message_frames == 0)
            changed = true;
        // While the question of Esc stands nothing is drawn, or its box would be painted over.
        if (changed && editor.quit_asked == 0)
            draw_editor();
    }
}
