// Golden screenshots: the legend page, the high-score screen and the GAME OVER box, byte for byte.
//
// When the art changes on purpose: KORVANTIS_REGENERATE=1 ctest --test-dir <build> -R GoldenScreens
// rewrites the PNGs under tests/game/golden/; review them before committing.
#include "game/attract.h"
#include "game_test_support.h"
#include "platform/png_file.h"
#include "scores/high_scores.h"
#include "screen/layers.h"
#include "screen/panel.h"

namespace {

const std::filesystem::path golden_folder = KORVANTIS_GAME_GOLDEN;
// Where a picture that differs from its golden file is kept for a look.
const std::filesystem::path actual_folder = KORVANTIS_GAME_ACTUAL;

bool regenerating()
{
    const char* flag = std::getenv("KORVANTIS_REGENERATE");
    return flag != nullptr && std::string(flag) == "1";
}

void expect_screen_matches_golden(const std::string& name)
{
    IndexedImage image;
    image.width = screen_width;
    image.height = screen_height;
    image.pixels.assign(screen.begin(), screen.end());
    const auto& palette = platform_palette();
    for (size_t i = 0; i < palette.size(); ++i)
        image.palette_rgb8[i] = vga_component_to_8bit(palette[i]);

    const std::filesystem::path written = std::filesystem::current_path() / (name + ".png");
    std::string error;
    ASSERT_TRUE(write_indexed_png(written.string(), image, error)) << error;

    const std::filesystem::path golden = golden_folder / (name + ".png");
    if (regenerating()) {
        std::filesystem::copy_file(written, golden, std::filesystem::copy_options::overwrite_existing);
        GTEST_SKIP() << "rewrote " << golden;
    }
    ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing; run with KORVANTIS_REGENERATE=1";
    if (read_whole_file(written) != read_whole_file(golden)) {
        std::filesystem::create_directories(actual_folder);
        const std::filesystem::path kept = actual_folder / (name + ".png");
        std::filesystem::copy_file(written, kept, std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << name << " differs from " << golden << "; the new picture is " << kept
                      << " (if the change is meant, regenerate with KORVANTIS_REGENERATE=1)";
    }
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

} // namespace
