// Status panel: frame and walls, labels and boxes at their places, the score carry, the sound-off label.
#include <algorithm>
#include <string>
#include <vector>

#include "screen/codecs.h"
#include "screen/palette.h"
#include "screen/panel.h"
#include "screen_test_support.h"
#include "sound/speaker.h"

namespace {

// Draws the status panel, its labels, counters and message boxes, then reads the pixels back to
// check what stands where. Several tests first fill a layer with a marker value, so that untouched
// pixels can be told from drawn ones. Text and figures are recognised glyph by glyph with the
// shared helpers, while areas that must stay untouched are checked pixel by pixel. The sound label
// also acts on the speaker, whose state is read from port 0x61: it counts as on only when bits 0
// and 1 are both set, so 0x02 is off. The Layers tests cover filling, clearing and copying whole
// layers.
bool speaker_gate_on()
{
    return (platform_port_in(0x61) & 0x03) == 0x03;
}

// The right and bottom edges are outside: a box of 160 by 30 at (20, 90) holds x from 20 to 179
// and y from 90 to 119.
bool in_rect(int x, int y, Position at, int width, int height)
{
    return x >= at.x && x < at.x + width && y >= at.y && y < at.y + height;
}

using Panel = ScreenTest;

TEST_F(Panel, CollisionLayerHoldsOnlyTheWallsAndTheSoundLabel)
{
    // Being nonzero, this value would read as solid wherever draw_panel() failed to clear it.
    collision_layer.fill(0x5A); // scratch left by the level start
    draw_panel();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            // The walls are bands 10 pixels thick at the top, the left and the right of a field
            // 200 pixels wide. Below y = 10, columns 10 to 189 must be open down to the last row.
            const bool wall = x < 200 && (y < 10 || x < 10 || x >= 190);
            const bool label = in_rect(x, y, sound_label_position, 90, 10);
            const uint8_t solid = collision_layer[pixel_offset(x, y)];
            // Only zero or nonzero counts here, so the walls and the label may hold any nonzero
            // value.
            if (wall || label)
                ASSERT_NE(solid, 0) << "hole at " << Position{x, y};
            else
                ASSERT_EQ(solid, 0) << "solid at " << Position{x, y};
        }
}

TEST_F(Panel, DrawsThePictureTheWallsAndTheSoundLabel)
{
    screen.fill(77);
    draw_panel();
    Layer picture{};
    // The side picture is 120 by 200 pixels, which gives the 24000. Screen pixel (201, 2) is
    // picture[120 * 2 + 1], that is picture[241].
    decode_rle(side_panel_picture, picture, 0, 24000);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 200; x < screen_width; ++x)
            if (!in_rect(x, y, sound_label_position, 90, 10)) {
                ASSERT_EQ(screen[pixel_offset(x, y)], picture[static_cast<size_t>(120 * y + x - 200)])
                    << "at " << Position{x, y};
            }
    EXPECT_TRUE(text_mismatches(screen, sound_label_position, label_sound_on).empty());

    // The letters are glyph numbers in the tile set. Background 0 makes zero pixels transparent,
    // so the fill colour 77 has to show through them.
    EXPECT_TRUE(shows_glyph(screen, {0, 0}, tile_glyphs, 'A', 0, 77));
    EXPECT_TRUE(shows_glyph(screen, {190, 0}, tile_glyphs, 'B', 0, 77));
    for (int k = 1; k < 19; ++k)
        ASSERT_TRUE(shows_glyph(screen, {10 * k, 0}, tile_glyphs, 'C', 0, 77)) << "top wall cell " << k;
    // The corners fill the top cells of both side walls, so the rows start at y = 10 and the 19th
    // ends at y = 199.
    for (int k = 1; k < 20; ++k) {
        ASSERT_TRUE(shows_glyph(screen, {0, 10 * k}, tile_glyphs, 'R', 0, 77)) << "left wall row " << k;
        ASSERT_TRUE(shows_glyph(screen, {190, 10 * k}, tile_glyphs, 'Q', 0, 77)) << "right wall row " << k;
    }
    // The playfield inside the walls is left as it was: no bottom wall either.
    for (int y = 10; y < screen_height; ++y)
        for (int x = 10; x < 190; ++x)
            ASSERT_EQ(screen[pixel_offset(x, y)], 77) << "at " << Position{x, y};
}

TEST_F(Panel, SoundOffLabelSwitchesTheSpeakerOffEveryTime)
{
    // The speaker is turned on again before the second drawing, so a panel that switched it off
    // only the first time would fail.
    for (int time = 0; time < 2; ++time) {
        SCOPED_TRACE("panel drawn " + std::to_string(time + 1) + " times");
        speaker_on();
        // Without this check the later EXPECT_FALSE could pass just because the gate never opened.
        ASSERT_TRUE(speaker_gate_on());
        // 254 selects the sound-off label; the next test uses 1 for the sound-on label.
        game.sound_enabled = 254;
        draw_panel();
        EXPECT_FALSE(speaker_gate_on());
        EXPECT_TRUE(text_mismatches(screen, sound_label_position, label_sound_off).empty());
    }
}

TEST_F(Panel, SoundOnLabelLeavesTheSpeakerAlone)
{
    speaker_on();
    game.sound_enabled = 1;
    draw_sound_label();
    EXPECT_TRUE(speaker_gate_on());
    EXPECT_TRUE(text_mismatches(screen, sound_label_position, label_sound_on).empty());
}

// The shown text is a view that owns nothing, so it must refer to characters that outlive the
// case, such as the label constants.
struct LabelCase {
    std::string name;
    uint8_t demo_mode;
    uint8_t controls_inverted;
    std::string_view shown;
};

std::ostream& operator<<(std::ostream& out, const LabelCase& c)
{
    return out << c.name;
}

class ModeLabels : public ScreenTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(ModeLabels, ShowTheModeAfterAnInversionTile)
{
    const LabelCase& c = GetParam();
    game.demo_mode = c.demo_mode;
    // The player label is always drawn first and the demo label goes over it in demo mode, so
    // update_mode_label() meets a label already in place. In demo mode that label must survive
    // even with the controls inverted.
    draw_mode_label(label_player);
    if (c.demo_mode == 1)
        draw_mode_label(label_demo);
    game.controls_inverted = c.controls_inverted;
    update_mode_label();
    // Comparing with an empty vector, rather than asking for empty(), makes a failure print the
    // cells that differ.
    EXPECT_EQ(text_mismatches(screen, mode_label_position, c.shown), std::vector<int>{});
    EXPECT_EQ(text_mismatches(collision_layer, mode_label_position, c.shown), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P(Panel, ModeLabels,
                         ::testing::Values(LabelCase{"PlayerInverted", 0, 0xFF, label_invert},
                                           LabelCase{"PlayerBackToNormal", 0, 0, label_player},
                                           LabelCase{"DemoKeepsItsLabel", 1, 0xFF, label_demo}),
                         [](const ::testing::TestParamInfo<LabelCase>& param_info) {
                             return param_info.param.name;
                         });

// Both labels are drawn at the same place with no clearing between, so each must cover the one
// before it completely.
TEST_F(Panel, TwoInversionTilesInARowShowInvertThenPlayer)
{
    draw_mode_label(label_player);
    game.controls_inverted = 0xFF;
    update_mode_label();
    EXPECT_TRUE(text_mismatches(screen, mode_label_position, label_invert).empty());
    game.controls_inverted = 0;
    update_mode_label();
    EXPECT_TRUE(text_mismatches(screen, mode_label_position, label_player).empty());
}

TEST_F(Panel, ScoreCarriesIntoTheHighHalf)
{
    // 65535 is the largest value of the low 16 bits, so one more point must carry into the upper
    // half.
    game.score = 65535;
    add_score(1);
    EXPECT_EQ(game.score, 65536u);
    // Each cell is matched against the glyphs from 0 up to figure_blank, and figure glyphs are
    // numbered by their digit. Leading places must show 0, not a blank.
    EXPECT_EQ(glyphs_shown(screen, score_position, 8, tile_glyphs, 0, 0, 0, figure_blank),
              (std::vector<int>{0, 0, 0, 6, 5, 5, 3, 6}));
}

TEST_F(Panel, ScoreWrapsAtThirtyTwoBits)
{
    game.score = 0xFFFFFFF0u;
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10.
    add_score(0x20);
    EXPECT_EQ(game.score, 0x10u);
}

TEST_F(Panel, ScoreOfZeroPointsIsRedrawnUnchanged)
{
    game.score = 12345678;
    // add_score() also draws the score, so adding 0 is a way to show it without changing it.
    add_score(0);
    EXPECT_EQ(game.score, 12345678u);
    EXPECT_EQ(glyphs_shown(screen, score_position, 8, tile_glyphs, 0, 0, 0, figure_blank),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(game.glyph_set, GlyphSet::tile);
}

TEST_F(Panel, StartOfAGameShowsZerosTwoBallsAndLevelZero)
{
    game.balls_left = 2;
    game.level_number = 0;
    game.score = 0;
    draw_counters();
    // draw_counters() is followed by this call because the score figures are drawn by add_score().
    add_score(0);
    EXPECT_EQ(glyphs_shown(screen, score_position, 8, tile_glyphs, 0, 0, 0, figure_blank),
              std::vector<int>(8, 0));
    EXPECT_EQ(glyphs_shown(screen, balls_left_position, 2, tile_glyphs, 0, 0, 0, figure_blank),
              (std::vector<int>{0, 2}));
    EXPECT_EQ(glyphs_shown(screen, level_counter_position, 2, tile_glyphs, 0, 0, 0, figure_blank),
              (std::vector<int>{0, 0}));
}

TEST_F(Panel, DebugIndicatorsCoverEachOther)
{
    draw_debug_indicator(figure_ring_high);
    draw_debug_indicator(figure_ring_low);
    // Background and ground are both 0, so a pixel left over from the indicator drawn before would
    // break the match.
    EXPECT_TRUE(shows_glyph(screen, debug_indicator_position, tile_glyphs, figure_ring_low, 0, 0));
    draw_debug_indicator(figure_ring_high);
    EXPECT_TRUE(shows_glyph(screen, debug_indicator_position, tile_glyphs, figure_ring_high, 0, 0));
}

// The middle row is 16 cells long, frame included, which at 10 pixels a cell is the 160 pixel
// width of the box.
struct BoxCase {
    std::string name;
    void (*show)();
    std::string_view middle_row;
};

std::ostream& operator<<(std::ostream& out, const BoxCase& c)
{
    return out << c.name;
}

class MessageBoxes : public ScreenTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxes, StandAtTheirPlaceAndNowhereElse)
{
    const BoxCase& c = GetParam();
    screen.fill(201);
    c.show();
    EXPECT_EQ(text_mismatches(screen, {20, 90}, "{||||||||||||||}"), std::vector<int>{});
    EXPECT_EQ(text_mismatches(screen, {20, 100}, c.middle_row), std::vector<int>{});
    // In the raw string each backslash is one character and so one cell, 14 of them between the
    // corners.
    EXPECT_EQ(text_mismatches(screen, {20, 110}, R"([\\\\\\\\\\\\\\])"), std::vector<int>{});
    EXPECT_EQ(text_mismatches(collision_layer, {20, 100}, c.middle_row), std::vector<int>{});
    // Every pixel outside the three rows of cells must still hold the fill value 201.
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x)
            if (!in_rect(x, y, {20, 90}, 160, 30)) {
                ASSERT_EQ(screen[pixel_offset(x, y)], 201) << "at " << Position{x, y};
            }
}

INSTANTIATE_TEST_SUITE_P(Panel, MessageBoxes,
                         ::testing::Values(BoxCase{"GetReady", show_get_ready, "^  GET READY   `"},
                                           BoxCase{"GameOver", show_game_over, "^  GAME OVER   `"}),
                         [](const ::testing::TestParamInfo<BoxCase>& param_info) {
                             return param_info.param.name;
                         });

using Layers = ScreenTest;

TEST_F(Layers, FillPutsTheLowByteOnEvenAndTheHighByteOnOddPixels)
{
    // The word is laid down low byte first: 0x34 at byte 0, 0x12 at byte 1, and so on in pairs.
    fill_screen(0x1234);
    for (size_t i = 0; i < screen.size(); ++i)
        ASSERT_EQ(screen[i], i % 2 == 0 ? 0x34 : 0x12) << "byte " << i;
    clear_screen();
    EXPECT_TRUE(std::all_of(screen.begin(), screen.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Layers, ShowBackdropCopiesTheInteriorAndLoadsTheRamp)
{
    // The buffer gets values from 192 to 255, none of which equals the 9 on the screen, so copied
    // and untouched pixels cannot be confused.
    for (size_t i = 0; i < backdrop_buffer.size(); ++i)
        backdrop_buffer[i] = static_cast<uint8_t>(192 + i % 64);
    screen.fill(9);
    set_ramp_parameters(backdrop_variants[1].ramp);
    // The ramp must be built before show_backdrop(), which loads the display from
    // game.palette_buffer.
    build_ramp();
    show_backdrop();
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const bool interior = x >= 10 && x <= 189 && y >= 10;
            ASSERT_EQ(screen[pixel_offset(x, y)], interior ? backdrop_buffer[pixel_offset(x, y)] : 9)
                << "at " << Position{x, y};
        }
    const std::array<uint8_t, 768>& display = platform_palette();
    EXPECT_TRUE(std::equal(display.begin() + 3 * 192, display.end(), game.palette_buffer.begin() + 3 * 192));
}

TEST_F(Layers, ClearCollisionLayerClearsAll)
{
    collision_layer.fill(1);
    clear_collision_layer();
    EXPECT_TRUE(
        std::all_of(collision_layer.begin(), collision_layer.end(), [](uint8_t b) { return b == 0; }));
}

} // namespace
