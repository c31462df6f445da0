// Palettes: the master palette, ramps built from their nine parameters, and the cycle of backdrop variants.
#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "golden.h"
#include "screen/codecs.h"
#include "screen/palette.h"
#include "screen/pictures.h"
#include "screen_test_support.h"

namespace {

// Checks the palette code through the game record and the headless display. A test stores nine
// ramp parameters, builds the ramp into game.palette_buffer and, where the display matters, loads
// it and reads platform_palette(). The order set, build, load matters, because building alone
// leaves the displayed colours as they were. Colours are compared as Rgb triples that entry_of()
// cuts from a flat array of 768 bytes. Ramps runs one body over several named ramps, while the
// Palette tests cover field order, wrapping, loading and the turn of the backdrops.
struct Rgb {
    int red, green, blue;
    friend bool operator==(Rgb, Rgb) = default;
};

std::ostream& operator<<(std::ostream& out, Rgb c)
{
    return out << '(' << c.red << ", " << c.green << ", " << c.blue << ')';
}

// Entry n starts at byte 3 * n, so entry 192 is bytes 576 to 578. The entry must lie in 0 to 255.
Rgb entry_of(const std::array<uint8_t, 768>& palette, int entry)
{
    const size_t i = static_cast<size_t>(3 * entry);
    return {palette[i], palette[i + 1], palette[i + 2]};
}

// Entry 192 takes the base colour, 193 is the first computed step and 254 the last. Entry 255 is
// the same for all ramps, so it is not part of the case.
struct RampCase {
    std::string name;
    RampParameters ramp;
    Rgb entry_192, entry_193, entry_254;
};

// GoogleTest prints the parameter with this; without it a failure would list the raw bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const RampCase& c)
{
    return out << c.name;
}

class Ramps : public ScreenTest, public ::testing::WithParamInterface<RampCase> {};

TEST_P(Ramps, HaveTheirBaseAndEnds)
{
    const RampCase& c = GetParam();
    set_ramp_parameters(c.ramp);
    build_ramp();
    EXPECT_EQ(entry_of(game.palette_buffer, 192), c.entry_192) << "the base colour, not start / 4";
    EXPECT_EQ(entry_of(game.palette_buffer, 193), c.entry_193);
    EXPECT_EQ(entry_of(game.palette_buffer, 254), c.entry_254);
    // The ramp stops at 254, and the last entry stays black whatever the parameters are.
    EXPECT_EQ(entry_of(game.palette_buffer, 255), (Rgb{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, Ramps,
    ::testing::Values(RampCase{"Variant0", backdrop_variants[0].ramp, {0, 63, 0}, {0, 0, 16}, {31, 31, 47}},
                      RampCase{"Variant1", backdrop_variants[1].ramp, {0, 63, 0}, {1, 0, 0}, {62, 31, 0}},
                      RampCase{"Title", title_ramp, {0, 0, 0}, {1, 1, 1}, {62, 62, 62}},
                      RampCase{"HighScores", high_score_ramp, {0, 0, 0}, {1, 8, 0}, {62, 38, 15}}),
    [](const ::testing::TestParamInfo<RampCase>& param_info) { return param_info.param.name; });

using Palette = ScreenTest;

// Nine different values make a swap of any two fields show. The second value, 2, must arrive in
// ramp_start_green and the third, 3, in ramp_start_blue; the base keeps the plain red, green, blue
// order.
TEST_F(Palette, TheRecordKeepsStartAndStepAsRedBlueGreen)
{
    set_ramp_parameters({1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(std::vector<int>({game.ramp_start_red, game.ramp_start_blue, game.ramp_start_green,
                                game.ramp_step_red, game.ramp_step_blue, game.ramp_step_green,
                                game.ramp_base_red, game.ramp_base_green, game.ramp_base_blue}),
              std::vector<int>({1, 3, 2, 4, 6, 5, 7, 8, 9}));
}

TEST_F(Palette, TheTitleRampIsTheGreyScale)
{
    set_ramp_parameters(title_ramp);
    build_ramp();
    // Entries 193 to 254 are the computed ones; 192 and 255 do not follow the rule and are left
    // out.
    for (int i = 1; i <= 62; ++i)
        ASSERT_EQ(entry_of(game.palette_buffer, 192 + i), (Rgb{i, i, i})) << "entry " << 192 + i;
}

// Entry 192 + i is start + i * step, kept to eight bits and then divided by 4 to give a six-bit
// colour. Start 64 and step 4 put the overflow between i = 47 and i = 48, well inside the ramp.
TEST_F(Palette, RunningValuesWrapAtEightBits)
{
    set_ramp_parameters({64, 0, 0, 4, 0, 0, 0, 0, 0});
    build_ramp();
    EXPECT_EQ(entry_of(game.palette_buffer, 192 + 47).red, 63); // 64 + 47 * 4 = 252
    EXPECT_EQ(entry_of(game.palette_buffer, 192 + 48).red, 0);  // 256 wraps to 0
    // 64 + 49 * 4 = 260 wraps to 4, and 4 / 4 is 1, so the ramp climbs again from the bottom.
    EXPECT_EQ(entry_of(game.palette_buffer, 192 + 49).red, 1);
}

TEST_F(Palette, BuildingChangesNoDisplayedColourUntilLoaded)
{
    load_master_palette();
    // Taken by value, so it keeps the old colours even if the accessor refers to the live palette.
    const std::array<uint8_t, 768> before = platform_palette();
    set_ramp_parameters(backdrop_variants[3].ramp);
    build_ramp();
    EXPECT_EQ(platform_palette(), before);

    // Of the 768 bytes, the first 576 must stay as they were and the last 192 must now equal the
    // built ramp.
    load_ramp();
    const std::array<uint8_t, 768>& after = platform_palette();
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 3 * 192, before.begin()))
        << "loading the ramp touches entries 192-255 only";
    EXPECT_TRUE(std::equal(after.begin() + 3 * 192, after.end(), game.palette_buffer.begin() + 3 * 192));
    EXPECT_EQ(entry_of(after, 255), (Rgb{0, 0, 0}));
}

TEST_F(Palette, MasterPaletteIsTheVgaPowerOnPalette)
{
    // This replaces all 256 entries, the ramp range included, so a ramp has to be loaded after it
    // to be seen.
    load_master_palette();
    const std::array<uint8_t, 768>& display = platform_palette();
    EXPECT_EQ(std::vector<uint8_t>(display.begin(), display.end()),
              std::vector<uint8_t>(master_palette.begin(), master_palette.end()));
    // The comparison above would still hold if master_palette itself were changed, so some entries
    // are pinned by value. Components run from 0 to 63.
    EXPECT_EQ(entry_of(display, 1), (Rgb{0, 0, 42}));
    EXPECT_EQ(entry_of(display, 6), (Rgb{42, 21, 0})) << "brown, not dark yellow";
    EXPECT_EQ(entry_of(display, 15), (Rgb{63, 63, 63}));
    EXPECT_EQ(entry_of(display, 16), (Rgb{0, 0, 0}));
    EXPECT_EQ(entry_of(display, 23), (Rgb{24, 24, 24}));
    EXPECT_EQ(entry_of(display, 31), (Rgb{63, 63, 63}));
    EXPECT_EQ(entry_of(display, 32), (Rgb{0, 0, 63}));
    EXPECT_EQ(entry_of(display, 104), (Rgb{0, 0, 28}));
    EXPECT_EQ(entry_of(display, 247), (Rgb{11, 12, 16}));
    for (int entry = 248; entry <= 255; ++entry)
        EXPECT_EQ(entry_of(display, entry), (Rgb{0, 0, 0})) << "entry " << entry;
}

TEST_F(Palette, NextBackdropTakesTheVariantsInTurnAndWrapsAfterNine)
{
    for (int expected = 0; expected < 10; ++expected) {
        SCOPED_TRACE("variant " + std::to_string(expected));
        // The index names the variant that the next call will take. The first call uses variant 0
        // and leaves 1; the tenth uses variant 9 and leaves 0.
        ASSERT_EQ(game.backdrop_index, expected);
        next_backdrop();
        const RampParameters& ramp = backdrop_variants[static_cast<size_t>(expected)].ramp;
        EXPECT_EQ(game.ramp_start_green, ramp.start_green);
        EXPECT_EQ(game.ramp_start_blue, ramp.start_blue);
        EXPECT_EQ(game.ramp_step_red, ramp.step_red);
        EXPECT_EQ(game.ramp_step_green, ramp.step_green);
        EXPECT_EQ(game.ramp_step_blue, ramp.step_blue);
        Layer picture{};
        // Picture numbers start at 1, so picture 1 is backdrop_pictures[0].
        unpack_packed_picture(backdrop_pictures[static_cast<size_t>(
                                  backdrop_variants[static_cast<size_t>(expected)].picture - 1)],
                              picture);
        EXPECT_EQ(backdrop_buffer[pixel_offset(10, 10)], picture[0]);
        // The picture is 180 by 190 pixels and starts at (10, 10), so its last pixel lands at
        // (189, 199): 180 * 189 + 179 = 34199.
        EXPECT_EQ(backdrop_buffer[pixel_offset(189, 199)], picture[34199]);
    }
    EXPECT_EQ(game.backdrop_index, 0);
}

// The ten backdrops as the level starts show them, one after the other: which stored picture fills
// the playfield, and the ramp the display then holds. Rewritten with KORVANTIS_REGENERATE=1.
TEST_F(Palette, EveryBackdropShowsItsPictureInItsRamp)
{
    std::vector<Layer> pictures(backdrop_pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i)
        unpack_packed_picture(backdrop_pictures[i], pictures[i]);
    // Returns the number, from 1, of the first stored picture whose 190 rows all match the
    // playfield part of backdrop_buffer. Rows are compared one at a time because they lie 180
    // bytes apart in the picture but a full screen width apart in the buffer.
    auto picture_shown = [&pictures] {
        for (size_t i = 0; i < pictures.size(); ++i) {
            bool same = true;
            for (int y = 0; y < 190 && same; ++y)
                same = std::equal(pictures[i].begin() + 180 * y, pictures[i].begin() + 180 * y + 180,
                                  backdrop_buffer.begin() + pixel_index(10, 10 + y));
            if (same)
                return std::to_string(i + 1);
        }
        return std::string("none of the stored ones");
    };

    load_master_palette();
    std::ostringstream dump;
    dump << "# Each level's backdrop in turn, from the first: the stored picture in the playfield,\n"
         << "# then the display's entries 192-255 as red green blue (6 bits each)\n";
    for (int level = 1; level <= 10; ++level) {
        // next_backdrop() prepares the picture and builds the ramp; show_backdrop() then loads
        // that ramp, so the display is read only after both.
        next_backdrop();
        show_backdrop();
        dump << "backdrop " << level << ": picture " << picture_shown() << "\n";
        const std::array<uint8_t, 768>& display = platform_palette();
        for (int entry = 192; entry < 256; ++entry) {
            const Rgb c = entry_of(display, entry);
            // 192 is a multiple of 8, so the 64 entries come out as eight lines of eight.
            dump << "  " << std::setw(3) << entry << ":" << std::setw(3) << c.red << std::setw(3) << c.green
                 << std::setw(3) << c.blue << (entry % 8 == 7 ? "\n" : "");
        }
    }
    const std::filesystem::path golden =
        std::filesystem::path(KORVANTIS_SCREEN_GOLDEN) / "backdrop_ramps.txt";
    // A rewriting run ends as skipped, so it cannot be taken for a passed comparison.
    if (regenerating()) {
        write_golden(golden, dump.str());
        GTEST_SKIP() << "rewrote " << golden;
    }
    EXPECT_TRUE(matches_golden_text(golden, dump.str()));
}

TEST_F(Palette, VariantsFiveAndEightAreTheSame)
{
    EXPECT_EQ(backdrop_variants[5].picture, backdrop_variants[8].picture);
    // Comparing the bytes covers all nine parameters at once.
    EXPECT_EQ(std::memcmp(&backdrop_variants[5].ramp, &backdrop_variants[8].ramp, sizeof(RampParameters)), 0);
    // With this shared base, entry 192 is pure green whichever backdrop is shown.
    for (const BackdropVariant& variant : backdrop_variants)
        EXPECT_EQ((Rgb{variant.ramp.base_red, variant.ramp.base_green, variant.ramp.base_blue}),
                  (Rgb{0, 63, 0}));
}

} // namespace
