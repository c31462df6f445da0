// Status panel, playfield frame, labels and the GET READY and GAME OVER boxes.
#include "screen/panel.h"

#include <algorithm>
#include <span>

#include "core/game_state.h"
#include "core/playfield.h"
#include "screen/codecs.h"
#include "screen/layers.h"
#include "screen/stored_assets.h"
#include "sound/speaker.h"

namespace {

template <size_t Width> constexpr std::array<uint8_t, Width> codes_of(std::string_view text)
{
    std::array<uint8_t, Width> codes{};
    for (size_t i = 0; i < Width; ++i)
        codes[i] = static_cast<uint8_t>(text.at(i));
    return codes;
}

std::span<const uint8_t> glyph_codes(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

constexpr size_t panel_picture_pixels = 24000;
constexpr int panel_width = screen_width - panel_left;

constexpr std::string_view top_wall_row = "ACCCCCCCCCCCCCCCCCCB";
// R is the left wall and Q the right one, as the game has them (kept on purpose).
constexpr std::string_view side_walls_row = "R                  Q";

} // namespace

// The top wall, then the side walls on every row below it.
constexpr std::array<std::array<uint8_t, level_columns>, level_rows> frame_layout = [] {
    std::array<std::array<uint8_t, level_columns>, level_rows> rows{};
    rows.fill(codes_of<level_columns>(side_walls_row));
    rows[0] = codes_of<level_columns>(top_wall_row);
    return rows;
}();

// The box pieces of the text set: { | } top, ^ ` sides, [ \ ] bottom.
constexpr std::array<std::array<uint8_t, 16>, 3> get_ready_box = {{
    codes_of<16>("{||||||||||||||}"),
    codes_of<16>("^  GET READY   `"),
    codes_of<16>(R"([\\\\\\\\\\\\\\])"),
}};

constexpr std::array<std::array<uint8_t, 16>, 3> game_over_box = {{
    codes_of<16>("{||||||||||||||}"),
    codes_of<16>("^  GAME OVER   `"),
    codes_of<16>(R"([\\\\\\\\\\\\\\])"),
}};

static_assert(get_ready_box[0][0] == 123 && get_ready_box[0][1] == 124 && get_ready_box[0][15] == 125);
static_assert(get_ready_box[1][0] == 94 && get_ready_box[1][15] == 96);
static_assert(get_ready_box[2][0] == 91 && get_ready_box[2][14] == 92 && get_ready_box[2][15] == 93);

namespace {

void draw_box(const std::array<std::array<uint8_t, 16>, 3>& box)
{
    select_text_glyphs();
    for (int k = 0; k < 3; ++k)
        draw_glyphs(box[static_cast<size_t>(k)],
                    {message_box_position.x, message_box_position.y + glyph_size * k});
}

} // namespace

void draw_panel()
{
    // The collision layer is free between serves, so the picture decodes there.
    decode_rle(side_panel_picture, collision_layer, 0, panel_picture_pixels);
    for (int y = 0; y < screen_height; ++y) {
        const auto row = collision_layer.begin() + panel_width * y;
        std::copy(row, row + panel_width, screen.begin() + pixel_index(panel_left, y));
    }
    note_screen_drawn(panel_left, 0, panel_width, screen_height);
    clear_collision_layer();
    select_tile_glyphs();
    for (int k = 0; k < static_cast<int>(frame_layout.size()); ++k)
        draw_glyphs(frame_layout[static_cast<size_t>(k)], {0, glyph_size * k});
    draw_sound_label();
}

void draw_sound_label()
{
    select_text_glyphs();
    // The sound key toggles between 1 and 254: anything but 1 is off.
    if (game.sound_enabled == 1) {
        draw_glyphs(glyph_codes(label_sound_on), sound_label_position);
    } else {
        // A tone cut off here stays silent for the rest of its length once the sound is back on,
        // since only a tone's first step switches the speaker on: kept on purpose.
        speaker_off();
        draw_glyphs(glyph_codes(label_sound_off), sound_label_position);
    }
}

void draw_mode_label(std::string_view label)
{
    select_text_glyphs();
    draw_glyphs(glyph_codes(label), mode_label_position);
}

void update_mode_label()
{
    if (game.demo_mode == 1)
        return; // the demo label stays
    draw_mode_label(game.controls_inverted != 0 ? label_invert : label_player);
}

void draw_counters()
{
    select_tile_glyphs();
    // The level counter counts from 0 on the first level, kept on purpose.
    print_number2(game.balls_left, balls_left_position);
    print_number2(game.level_number, level_counter_position);
}

void add_score(uint16_t points)
{
    select_tile_glyphs();
    // Unsigned 32-bit: the carry out of the low half goes to the high half,
    // and the sum wraps at 2^32 (kept on purpose).
    game.score += points;
    print_number8(game.score, score_position);
}

void show_get_ready()
{
    draw_box(get_ready_box);
}

void show_game_over()
{
    draw_box(game_over_box);
}

void draw_debug_indicator(uint8_t figure)
{
    select_tile_glyphs();
    draw_glyph(figure, debug_indicator_position);
}
