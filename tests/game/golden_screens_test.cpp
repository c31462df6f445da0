// Golden screenshots: the legend page, the high-score screen, the GAME OVER box, debug mode and every level's
// walls and tiles, compared as decoded pixels and palette.
//
// When the art changes on purpose: KORVANTIS_REGENERATE=1 ctest --test-dir <build> -R GoldenScreens
// rewrites the PNGs under tests/game/golden/; review them before committing.
#include "game/attract.h"
#include "game/debug_keys.h"
#include "game_test_support.h"
#include "golden_picture.h"
#include "level/level_set.h"
#include "port/png_file.h"
#include "scores/high_score_screens.h"
#include "screen/layers.h"
#include "screen/panel.h"

namespace {

const std::filesystem::path golden_folder = KORVANTIS_GAME_GOLDEN;
// Where a picture that differs from its golden file is kept for a look.
const std::filesystem::path actual_folder = KORVANTIS_GAME_ACTUAL;

IndexedImage picture_of(const Layer& layer, int width, int height)
{
    IndexedImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.pixels.push_back(layer[pixel_offset(x, y)]);
    const auto& palette = platform_palette();
    for (size_t i = 0; i < palette.size(); ++i)
        image.palette_rgb8[i] = vga_component_to_8bit(palette[i]);
    return image;
}

void expect_matches_golden(const IndexedImage& image, const std::string& name)
{
    const std::filesystem::path golden = golden_folder / (name + ".png");
    if (regenerating()) {
        ASSERT_TRUE(rewrite_golden_picture(image, golden));
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_TRUE(matches_golden_picture(image, golden, actual_folder));
}

void expect_screen_matches_golden(const std::string& name)
{
    expect_matches_golden(picture_of(screen, screen_width, screen_height), name);
}

HighScoreEntry entry(const char* name, uint32_t score)
{
    HighScoreEntry e{};
    e.name.fill(' ');
    for (size_t i = 0; name[i] != '\0' && i < e.name.size(); ++i)
        e.name[i] = static_cast<uint8_t>(name[i]);
    e.score = score;
    return e;
}

class GoldenScreensTest : public GameTest {};

TEST_F(GoldenScreensTest, LegendPage)
{
    draw_legend();
    expect_screen_matches_golden("legend");
}

TEST_F(GoldenScreensTest, HighScoreScreen)
{
    const HighScoreEntry table[] = {
        entry("ANNA", 12345678), entry("BERND", 1000000),
        entry("CLARA", 99999),   entry("DIETER", 65536),
        entry("EVA", 65535),     entry("FRITZ", 50015),
        entry("GRETA", 4096),    entry("HANS", 1015),
        entry("ILSE", 1000),     entry("JOHANN", 115),
        entry("KARL", 100),      entry("LENA", 30),
        entry("MAX", 15),        entry("", 0),
    };
    std::copy(std::begin(table), std::end(table), game.high_scores.begin());
    show_high_scores();
    expect_screen_matches_golden("high_scores");
}

TEST_F(GoldenScreensTest, GameOverBox)
{
    serve_first_level();
    show_game_over();
    expect_screen_matches_golden("game_over");
}

TEST_F(GoldenScreensTest, DebugModeUnlockedInPlay)
{
    serve_first_level();
    push_keys({0x1117, 0x00B9}); // Ctrl-W, then the second code
    PlayExit exit{};
    ASSERT_FALSE(run_frame(exit));
    ASSERT_FALSE(run_frame(exit));
    ASSERT_EQ(game.debug_mode, 1);
    expect_screen_matches_golden("debug_mode");
}

// What the ball can hit at the serve of each level, the walls, the tiles and the paddle, five levels a
// row: a tile moved, added or taken away anywhere shows here.
TEST_F(GoldenScreensTest, EveryLevelsWallsAndTilesAtTheServe)
{
    constexpr int per_row = 5;
    constexpr int playfield_pixels = 200;
    IndexedImage sheet;
    sheet.width = per_row * playfield_pixels;
    sheet.height = (builtin_level_count + per_row - 1) / per_row * playfield_pixels;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * static_cast<size_t>(sheet.height), 0);
    for (int level = 1; level <= builtin_level_count; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        game.level_ptr = static_cast<uint16_t>((level - 1) * level_record_bytes);
        ASSERT_EQ(run_step(Step::level_start), Step::serve);
        ASSERT_EQ(run_step(Step::serve), Step::play);
        const int left = (level - 1) % per_row * playfield_pixels;
        const int top = (level - 1) / per_row * playfield_pixels;
        for (int y = 0; y < playfield_pixels; ++y)
            for (int x = 0; x < playfield_pixels; ++x)
                sheet.pixels[static_cast<size_t>(top + y) * static_cast<size_t>(sheet.width) +
                             static_cast<size_t>(left + x)] = collision_layer[pixel_offset(x, y)];
    }
    load_master_palette();
    const auto& palette = platform_palette();
    for (size_t i = 0; i < palette.size(); ++i)
        sheet.palette_rgb8[i] = vga_component_to_8bit(palette[i]);
    expect_matches_golden(sheet, "levels_at_the_serve");
}

} // namespace
