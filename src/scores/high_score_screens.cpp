// The high-score screen and a new entry: the table drawn, the name typed and saved.
#include "scores/high_score_screens.h"

#include <algorithm>

#include "core/game_state.h"
#include "core/input.h"
#include "pc/platform.h"
#include "scores/high_score_file.h"
#include "scores/name_editor.h"
#include "screen/codecs.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "screen/palette.h"
#include "screen/stored_assets.h"

namespace {

constexpr size_t header_bytes = 320 * 49;
constexpr int first_row_y = 50;
constexpr int row_height = 10;
constexpr int name_x = 20;
constexpr int score_x = 220;

constexpr uint8_t digit_unlit_entry = 1;
constexpr uint8_t digit_lit_entry = 11;
constexpr uint8_t unlit_colour = 22;
constexpr uint8_t best_lit_colour = 79;
constexpr uint8_t new_score_lit_colour = 15;

// Eight digits hold no more than this; a larger score from a file shows as all nines.
constexpr uint32_t largest_shown_score = 99'999'999;
// The text glyph set has nothing useful outside this range; such name bytes show as '?'.
constexpr uint8_t first_shown_character = 0x20;
constexpr uint8_t last_shown_character = 0x7F;
constexpr uint8_t unshowable_character_glyph = '?';

// While the name is typed, the slot it goes into (for the quit handler).
int slot_being_named = -1;
// The quit handler that was in force before the name entry took over.
QuitHandler quit_after_saving = nullptr;

HighScoreEntry& entry_in_slot(int slot)
{
    return game.high_scores[static_cast<size_t>(slot)];
}

int row_y(int row)
{
    return first_row_y + row_height * row;
}

void print_score_in_colours(uint32_t score, int row, uint8_t lit_colour)
{
    select_tile_glyphs();
    game.glyph_colour_map[digit_unlit_entry] = unlit_colour;
    game.glyph_colour_map[digit_lit_entry] = lit_colour;
    print_number8_blanked(std::min(score, largest_shown_score), Position{score_x, row_y(row)});
    game.glyph_colour_map[digit_lit_entry] = digit_lit_entry;
    game.glyph_colour_map[digit_unlit_entry] = digit_unlit_entry;
}

void draw_name(const std::array<uint8_t, 20>& name, int row)
{
    std::array<uint8_t, 20> shown{};
    std::transform(name.begin(), name.end(), shown.begin(), [](uint8_t c) {
        return c >= first_shown_character && c <= last_shown_character ? c : unshowable_character_glyph;
    });
    select_text_glyphs();
    draw_glyphs(shown, Position{name_x, row_y(row)});
}

void store_named_entry(int slot)
{
    entry_in_slot(slot).name = game.name_buffer;
    entry_in_slot(slot).score = game.score;
}

bool read_name_entry(NameEntryView& view)
{
    if (slot_being_named < 0)
        return false;
    view.cursor = game.name_cursor;
    view.character = game.name_buffer[game.name_cursor % game.name_buffer.size()];
    return true;
}

// Closing the window while the name is typed keeps the entry as typed so far.
void save_entry_and_quit()
{
    if (slot_being_named >= 0) {
        store_named_entry(slot_being_named);
        save_high_scores();
        slot_being_named = -1;
    }
    quit_after_saving();
}

} // namespace

void show_high_scores()
{
    clear_screen();
    set_ramp_parameters(high_score_ramp);
    build_ramp();
    load_ramp();
    decode_rle(high_score_header, screen, 0, header_bytes);
    for (int k = 0; k < high_score_count; ++k) {
        draw_name(entry_in_slot(k).name, k);
        print_score_in_colours(entry_in_slot(k).score, k, static_cast<uint8_t>(best_lit_colour - k));
    }
}

void enter_high_score()
{
    const int slot = find_high_score_slot(game.score);
    if (slot == high_score_count)
        return;
    for (int k = high_score_count - 1; k > slot; --k)
        entry_in_slot(k) = entry_in_slot(k - 1);

    show_high_scores();
    print_score_in_colours(game.score, slot, new_score_lit_colour);

    game.name_buffer.fill(' ');
    game.name_field_pos = static_cast<uint16_t>(pixel_index(name_x, row_y(slot)));

    slot_being_named = slot;
    quit_after_saving = platform_set_quit_handler(save_entry_and_quit);
    edit_name();
    platform_set_quit_handler(quit_after_saving);
    slot_being_named = -1;

    store_named_entry(slot);
    save_high_scores();
    show_high_scores();
    wait_for_player();
}

void register_name_entry_reader()
{
    platform_set_name_entry_reader(read_name_entry);
}
