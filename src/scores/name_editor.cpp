// Name entry: a 20-character overwrite editor with a block cursor, over the new high-score row.
#include "scores/name_editor.h"

#include <algorithm>
#include <cstdint>

#include "core/game_state.h"
#include "core/input.h"
#include "pc/platform.h"
#include "screen/glyphs.h"
#include "screen/layers.h"

namespace {

// Cursor moves stop at 0 and at this column, so name()[game.name_cursor] stays inside the 20-byte
// buffer.
constexpr uint8_t last_column = 19;

constexpr uint16_t key_left = 0x4B00;
constexpr uint16_t key_right = 0x4D00;
constexpr uint16_t key_delete = 0x5300;
constexpr uint16_t key_backspace = 0x0E08;
constexpr uint16_t key_insert = 0x5200;
constexpr uint16_t key_home = 0x4700;
constexpr uint16_t key_end = 0x4F00;
constexpr uint8_t character_clear_field = 0x19; // Ctrl-Y
constexpr uint8_t character_enter = 0x0D;       // Enter, Ctrl-M and a left click
constexpr uint8_t first_typed_character = 0x20;
constexpr uint8_t last_typed_character = 0x7F;

constexpr uint8_t background_entry = 0;
constexpr uint8_t cursor_colour = 7;
constexpr uint8_t text_background_colour = 16;

std::array<uint8_t, 20>& name()
{
    return game.name_buffer;
}

// Closes the gap at `column` and blanks the last one: from 17, columns 18 and 19 move to 17 and
// 18. From 19 the copy is empty and just the blank is stored.
void move_left_from(int column)
{
    std::copy(name().begin() + column + 1, name().end(), name().begin() + column);
    name()[last_column] = ' ';
}

void delete_at_cursor()
{
    move_left_from(game.name_cursor);
}

void delete_before_cursor()
{
    if (game.name_cursor == 0)
        return;
    move_left_from(game.name_cursor - 1);
    --game.name_cursor;
}

void insert_at_cursor()
{
    // Whatever stood at the last column is lost.
    const int column = game.name_cursor;
    // Copied from the end because the ranges overlap: going forward would repeat the first
    // character over the rest.
    std::copy_backward(name().begin() + column, name().end() - 1, name().end());
    name()[static_cast<size_t>(column)] = ' ';
}

void move_to_end()
{
    // Position 0 is never looked at: a name of one character at 0 leaves the cursor on it.
    int column = last_column;
    while (column >= 1 && name()[static_cast<size_t>(column)] == ' ')
        --column;
    // "ANNA" stops the scan at column 3 and puts the cursor on 4; a name filling all 20 columns
    // keeps it on 19.
    game.name_cursor = static_cast<uint8_t>(column == 0 ? 0 : std::min<int>(column + 1, last_column));
}

// At the last column the cursor stays put, so further typing replaces that same character.
void type_character(uint8_t character)
{
    name()[game.name_cursor] = character;
    if (game.name_cursor < last_column)
        ++game.name_cursor;
}

// The field position is one linear pixel offset: the remainder by screen_width is x, the quotient
// is y.
Position field_position(int column)
{
    return Position{game.name_field_pos % screen_width + glyph_size * column,
                    game.name_field_pos / screen_width};
}

void draw_field_and_cursor()
{
    select_text_glyphs();
    // Redrawing the whole field wipes the previous cursor block, since text paints its background
    // too.
    draw_glyphs(game.name_buffer, field_position(0));
    game.glyph_colour_map[background_entry] = cursor_colour;
    draw_glyph(game.name_buffer[game.name_cursor], field_position(game.name_cursor));
    // Put back at once, or later text would get the cursor's background.
    game.glyph_colour_map[background_entry] = text_background_colour;
}

uint16_t wait_for_key()
{
    for (;;) {
        // Polls that would find nothing go by at once.
        platform_skip_empty_polls(UINT32_MAX);
        const uint16_t key = read_input().key;
        if (key != 0)
            return key;
    }
}

} // namespace

bool apply_name_key(uint16_t key)
{
    // Editing keys match on the whole code, but Ctrl-Y and Enter on the character alone, so
    // different keys giving that character work alike.
    const uint8_t character = character_of(key);
    if (key == key_left) {
        if (game.name_cursor > 0)
            --game.name_cursor;
    } else if (key == key_right) {
        if (game.name_cursor < last_column)
            ++game.name_cursor;
    } else if (key == key_delete) {
        delete_at_cursor();
    } else if (key == key_backspace) {
        delete_before_cursor();
    } else if (key == key_insert) {
        insert_at_cursor();
    } else if (character == character_clear_field) {
        name().fill(' ');
        game.name_cursor = 0;
    } else if (key == key_home) {
        game.name_cursor = 0;
    } else if (key == key_end) {
        move_to_end();
    } else if (character == character_enter) {
        return true;
    } else if (character >= first_typed_character && character <= last_typed_character) {
        type_character(character);
    }
    // Other control characters (Esc among them), extended keys and codes from
    // 0x80 on are ignored.
    return false;
}

// The caller must first fill game.name_buffer and set game.name_field_pos. Edits go straight into
// that buffer, so a quit handler running during the wait finds the name as typed so far.
void edit_name()
{
    select_text_glyphs();
    game.name_cursor = 0;
    for (;;) {
        draw_field_and_cursor();
        if (apply_name_key(wait_for_key()))
            return;
    }
}
