// korvantis-gallery: screenshots of the stored art drawn by the game's own routines, headless.
//
//   korvantis-gallery <output folder>
//
// Writes title.png, high_score_header.png, backdrop_0.png .. backdrop_9.png
// (each variant behind the panel and walls, with every tile and the GET READY
// box) and text_glyphs.png and tile_glyphs.png (both sets, enlarged).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "port/png_file.h"
#include "screen/codecs.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "screen/palette.h"
#include "screen/panel.h"
#include "screen/pictures.h"
#include "screen/stored_assets.h"

namespace {

// In the 320-pixel-wide mode 0x13 this is 49 full rows, since 49 * 320 = 15680.
constexpr size_t high_score_header_pixels = 15680;
constexpr int sheet_scale = 4;
// Sixteen cells of 20 pixels fill the 320-pixel width exactly, so a larger cell would push the
// last column off the screen.
constexpr int sheet_cell = 20; // a glyph and its margin
// A ground no tile glyph uses, so that transparent pixels stand out.
constexpr uint16_t sheet_ground = 0x6868;

// Saves the top left width by height pixels of the global screen, in the palette in force at the
// time of the call. Both must therefore be complete beforehand. On failure it reports to stderr
// and returns false, leaving the caller to carry on.
bool write_screen(const std::string& path, int width, int height, int scale)
{
    IndexedImage image;
    image.width = width * scale;
    image.height = height * scale;
    image.pixels.resize(static_cast<size_t>(image.width * image.height));
    // Integer division repeats each source pixel: at scale 4, output columns 0 to 3 all read
    // screen column 0 and column 4 reads column 1.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.pixels[static_cast<size_t>(y * image.width + x)] =
                screen[pixel_offset(x / scale, y / scale)];
    const std::array<uint8_t, 768>& palette = platform_palette();
    for (size_t i = 0; i < palette.size(); ++i)
        image.palette_rgb8[i] = vga_component_to_8bit(palette[i]);
    std::string error;
    if (!write_indexed_png(path, image, error)) {
        std::fprintf(stderr, "korvantis-gallery: %s\n", error.c_str());
        return false;
    }
    std::printf("  %s\n", path.c_str());
    return true;
}

void draw_cells(std::string_view codes, int column, int row)
{
    // A space draws nothing but still takes up a column, which keeps the groups apart: "UV fg"
    // from column 1 puts U at 1, V at 2 and f at 4.
    for (const char code : codes) {
        if (code != ' ')
            draw_glyph(static_cast<uint8_t>(code), {glyph_size * column, glyph_size * row});
        ++column;
    }
}

// Every tile picture in its footprint: pairs side by side, blocks two over two.
void draw_every_tile()
{
    select_tile_glyphs();
    draw_cells(R"(GHOP[\]^WXYZ_`ab)", 1, 2);
    draw_cells("UV fg LM IJ e", 1, 4);
    draw_cells("TS hi", 1, 5);
    draw_cells("ABCDEFQR KNcdjklm", 1, 7);
    for (uint8_t figure = 0; figure <= figure_blank; ++figure)
        draw_glyph(figure, {glyph_size * (2 + figure), glyph_size * 13});
}

bool draw_variant(const std::string& folder, int variant)
{
    game.backdrop_index = static_cast<uint8_t>(variant);
    next_backdrop();
    show_backdrop();
    draw_panel();
    draw_mode_label(label_player);
    game.score = 12345678;
    add_score(0);
    game.balls_left = 2;
    game.level_number = static_cast<uint8_t>(variant);
    draw_counters();
    draw_debug_indicator(figure_ring_low);
    draw_every_tile();
    // Drawn after the tiles, so that the box lies on top wherever they overlap.
    show_get_ready();
    return write_screen(folder + "/backdrop_" + std::to_string(variant) + ".png", screen_width, screen_height,
                        1);
}

bool draw_sheet(const std::string& path, bool text_set)
{
    fill_screen(sheet_ground);
    if (text_set)
        select_text_glyphs();
    else
        select_tile_glyphs();
    // Sixteen glyphs to a row, each 5 pixels in from its cell's corner: glyph 37 is in column 5 of
    // row 2, at x 105, y 45.
    for (int glyph = 0; glyph < 128; ++glyph)
        draw_glyph(static_cast<uint8_t>(glyph), {glyph % 16 * sheet_cell + 5, glyph / 16 * sheet_cell + 5});
    return write_screen(path, screen_width, 8 * sheet_cell, sheet_scale);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvantis-gallery <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    use_headless_machine();
    reset_game_state();
    platform_set_video_mode(0x13);
    load_master_palette();

    // The &= below still evaluates its right side after a failure, so one unwritable picture
    // doesn't stop the others; it only turns the exit code into 1.
    bool written = true;
    show_title();
    written &= write_screen(folder + "/title.png", screen_width, screen_height, 1);

    clear_screen();
    decode_rle(high_score_header, screen, 0, high_score_header_pixels);
    // The ramp has to be loaded before write_screen, which takes its colours from the platform
    // palette.
    set_ramp_parameters(high_score_ramp);
    build_ramp();
    load_ramp();
    written &= write_screen(folder + "/high_score_header.png", screen_width, screen_height, 1);

    for (int variant = 0; variant < static_cast<int>(backdrop_variants.size()); ++variant)
        written &= draw_variant(folder, variant);

    // draw_sheet loads no palette of its own, so the sheets take the colours in force after the
    // last backdrop.
    written &= draw_sheet(folder + "/text_glyphs.png", true);
    written &= draw_sheet(folder + "/tile_glyphs.png", false);
    return written ? 0 : 1;
}
