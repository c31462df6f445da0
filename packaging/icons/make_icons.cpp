// Build-time tool: draws the desktop icons from the game's own tile glyphs and backdrop.
//
//   korvantis-icons TILE_GLYPHS.png VGA_PALETTE.txt BACKDROP.png OUT_DIR [SIZE...]
//
// writes OUT_DIR/korvantis-N.png for every hicolor size, or for the sizes
// given (the browser's page wants 192 and 512), and all of them in
// OUT_DIR/korvantis.ico for the Windows program. The icon is a tiny
// playfield: bevelled walls, a row of bricks, the ball and the paddle, drawn at
// the game's own pixel size and enlarged by whole numbers so the pixels stay
// crisp. The art keeps changing, so nothing here knows where a glyph's pixels
// sit: the ball is found by its bounding box, and a blank or missing piece of
// art falls back to the game's fixed pictures or to a black ground.
#include "port/png_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::array<int, 8> icon_sizes = {16, 22, 24, 32, 48, 64, 128, 256};

// Below this the walls, a brick and the ball no longer fit; every icon is
// drawn at the largest whole-number scale that keeps at least this many pixels.
constexpr int smallest_scene_size = 22;

constexpr int glyph_size = 10;
// A tile's bottom pixel row stays empty, so the ball may pass right under it.
constexpr int tile_height = glyph_size - 1;
constexpr int glyph_sheet_width = 160;
constexpr int glyph_sheet_height = 80;
constexpr int glyphs_per_row = 16;

constexpr uint8_t code_brick_left = 'G';
constexpr uint8_t code_brick_right = 'H';
constexpr uint8_t code_neighbour_left = '[';
constexpr uint8_t code_neighbour_right = '\\';
constexpr uint8_t code_extra_ball_left = ']';
constexpr uint8_t code_extra_ball_right = '^';
constexpr uint8_t code_wall_top = 'C';
constexpr uint8_t code_wall_bottom = 'D';
constexpr uint8_t code_wall_left = 'R';
constexpr uint8_t code_wall_right = 'Q';

// The ball as the play loop draws it (0 = not drawn); used when the
// extra-ball glyph is blank.
constexpr int play_ball_size = 4;
constexpr std::array<uint8_t, play_ball_size* play_ball_size> play_ball_picture = {
    0,  23, 23, 0,  //
    16, 23, 31, 23, //
    16, 23, 23, 23, //
    0,  16, 16, 0,  //
};

// The paddle's three rows, top to bottom.
constexpr std::array<uint8_t, 3> paddle_row_colours = {16, 23, 28};

// Black in the master palette; the ground when there is no backdrop.
constexpr uint8_t colour_black = 16;

// The ramp of the first backdrop variant (picture 2): start and step per
// channel in the game's 8-bit running units, red, green, blue.
struct RampParameters {
    std::array<uint8_t, 3> start;
    std::array<uint8_t, 3> step;
    std::array<uint8_t, 3> base;
};
constexpr RampParameters icon_backdrop_ramp = {{0, 0, 64}, {2, 2, 2}, {0, 63, 0}};

// Where in the 180x190 backdrop the icon's ground is cut from.
constexpr int backdrop_crop_x = 74;
constexpr int backdrop_crop_y = 80;

using Palette6 = std::array<std::array<uint8_t, 3>, 256>;

// Where pixel (x, y) sits in a picture stored row by row.
size_t picture_offset(int x, int y, int width)
{
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

struct Sprite {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // 0 = transparent
};

struct Art {
    IndexedImage glyphs;
    Palette6 palette{};
    std::optional<IndexedImage> backdrop;
};

void report(const std::string& message)
{
    std::fprintf(stderr, "korvantis-icons: %s\n", message.c_str());
}

bool load_palette(const std::string& path, Palette6& palette)
{
    std::ifstream file(path);
    if (!file) {
        report(path + ": cannot be read");
        return false;
    }
    std::array<bool, 256> seen{};
    std::string line;
    for (int line_number = 1; std::getline(file, line); ++line_number) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream fields(line);
        int index = -1;
        std::array<int, 3> rgb{-1, -1, -1};
        std::string rest;
        if (!(fields >> index >> rgb[0] >> rgb[1] >> rgb[2]) || (fields >> rest) || index < 0 ||
            index > 255 || std::any_of(rgb.begin(), rgb.end(), [](int c) { return c < 0 || c > 63; })) {
            report(path + ":" + std::to_string(line_number) +
                   ": expected \"index red green blue\" with index 0-255 and 6-bit components");
            return false;
        }
        for (size_t c = 0; c < 3; ++c)
            palette[static_cast<size_t>(index)][c] = static_cast<uint8_t>(rgb[c]);
        seen[static_cast<size_t>(index)] = true;
    }
    const auto missing = std::find(seen.begin(), seen.end(), false);
    if (missing != seen.end()) {
        report(path + ": palette entry " + std::to_string(missing - seen.begin()) + " is missing");
        return false;
    }
    return true;
}

bool load_art(const std::string& glyph_path, const std::string& palette_path,
              const std::string& backdrop_path, Art& art)
{
    std::string error;
    if (!read_indexed_png(glyph_path, art.glyphs, error)) {
        report(error);
        return false;
    }
    if (art.glyphs.width != glyph_sheet_width || art.glyphs.height != glyph_sheet_height) {
        report(glyph_path + ": a glyph sheet is 160x80, this one is " + std::to_string(art.glyphs.width) +
               "x" + std::to_string(art.glyphs.height));
        return false;
    }
    if (!load_palette(palette_path, art.palette))
        return false;
    // The backdrop only colours the ground; without it the icon is drawn on black.
    IndexedImage backdrop;
    if (read_indexed_png(backdrop_path, backdrop, error) && backdrop.width >= backdrop_crop_x + 32 &&
        backdrop.height >= backdrop_crop_y + 32)
        art.backdrop = std::move(backdrop);
    else
        report(backdrop_path + ": not usable, the icon gets a black ground");
    return true;
}

uint8_t glyph_pixel(const IndexedImage& sheet, uint8_t code, int x, int y)
{
    const int sheet_x = (code % glyphs_per_row) * glyph_size + x;
    const int sheet_y = (code / glyphs_per_row) * glyph_size + y;
    return sheet.pixels[picture_offset(sheet_x, sheet_y, sheet.width)];
}

// Two glyphs side by side, as the game draws a pair tile.
Sprite cut_pair(const IndexedImage& sheet, uint8_t left, uint8_t right)
{
    Sprite pair{2 * glyph_size, glyph_size, std::vector<uint8_t>(2 * glyph_size * glyph_size)};
    for (int y = 0; y < glyph_size; ++y)
        for (int x = 0; x < 2 * glyph_size; ++x)
            pair.pixels[picture_offset(x, y, pair.width)] =
                glyph_pixel(sheet, x < glyph_size ? left : right, x % glyph_size, y);
    return pair;
}

// The smallest sprite holding every drawn pixel; empty when nothing is drawn.
Sprite trim_sprite(const Sprite& sprite)
{
    int left = sprite.width, right = -1, top = sprite.height, bottom = -1;
    for (int y = 0; y < sprite.height; ++y)
        for (int x = 0; x < sprite.width; ++x)
            if (sprite.pixels[picture_offset(x, y, sprite.width)] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return {};
    Sprite trimmed{right - left + 1, bottom - top + 1, {}};
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            trimmed.pixels.push_back(sprite.pixels[picture_offset(x, y, sprite.width)]);
    return trimmed;
}

Sprite select_ball(const IndexedImage& sheet, int room_width, int room_height)
{
    // The big ball of the extra-ball tile reads better than the 4x4 play ball,
    // but only where there is room for it.
    Sprite ball = trim_sprite(cut_pair(sheet, code_extra_ball_left, code_extra_ball_right));
    if (ball.width > 0 && ball.width <= room_width && ball.height <= room_height)
        return ball;
    return {play_ball_size, play_ball_size,
            std::vector<uint8_t>(play_ball_picture.begin(), play_ball_picture.end())};
}

// A pair tile, or the brick where the art has left the pair blank.
Sprite select_pair(const IndexedImage& sheet, uint8_t left, uint8_t right)
{
    Sprite pair = cut_pair(sheet, left, right);
    if (std::all_of(pair.pixels.begin(), pair.pixels.end(), [](uint8_t pixel) { return pixel == 0; }))
        return cut_pair(sheet, code_brick_left, code_brick_right);
    return pair;
}

class Scene {
  public:
    explicit Scene(int size)
        : size_(size), pixels_(static_cast<size_t>(size) * static_cast<size_t>(size), colour_black)
    {
    }

    int size() const { return size_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }

    void put_pixel(int x, int y, uint8_t colour)
    {
        if (x >= clip_left_ && x < clip_right_ && y >= clip_top_ && y < clip_bottom_)
            pixels_[picture_offset(x, y, size_)] = colour;
    }

    void draw_sprite(const Sprite& sprite, int left, int top)
    {
        for (int y = 0; y < sprite.height; ++y)
            for (int x = 0; x < sprite.width; ++x)
                if (const uint8_t colour = sprite.pixels[picture_offset(x, y, sprite.width)])
                    put_pixel(left + x, top + y, colour);
    }

    void set_clip(int left, int top, int right, int bottom)
    {
        clip_left_ = left;
        clip_top_ = top;
        clip_right_ = right;
        clip_bottom_ = bottom;
    }

  private:
    int size_;
    std::vector<uint8_t> pixels_;
    int clip_left_ = 0;
    int clip_top_ = 0;
    int clip_right_ = size_;
    int clip_bottom_ = size_;
};

void draw_ground(Scene& scene, const Art& art)
{
    if (!art.backdrop)
        return;
    const IndexedImage& backdrop = *art.backdrop;
    for (int y = 0; y < scene.size(); ++y)
        for (int x = 0; x < scene.size(); ++x)
            scene.put_pixel(
                x, y,
                backdrop.pixels[picture_offset(backdrop_crop_x + x, backdrop_crop_y + y, backdrop.width)]);
}

// A closed bevelled frame whose rows are sampled across the wall glyphs, so the
// light side faces the inside as in the game; the corners meet along a mitre.
void draw_walls(Scene& scene, const IndexedImage& sheet, int thickness)
{
    const int last = scene.size() - 1;
    auto glyph_depth = [thickness](int distance) {
        return ((2 * distance + 1) * glyph_size) / (2 * thickness);
    };
    for (int y = 0; y <= last; ++y)
        for (int x = 0; x <= last; ++x) {
            const int to_top = y, to_bottom = last - y, to_left = x, to_right = last - x;
            const int nearest = std::min({to_top, to_bottom, to_left, to_right});
            if (nearest >= thickness)
                continue;
            constexpr int middle = glyph_size / 2;
            uint8_t colour;
            if (nearest == to_top)
                colour = glyph_pixel(sheet, code_wall_top, middle, glyph_depth(to_top));
            else if (nearest == to_bottom)
                colour =
                    glyph_pixel(sheet, code_wall_bottom, middle, glyph_size - 1 - glyph_depth(to_bottom));
            else if (nearest == to_left)
                colour = glyph_pixel(sheet, code_wall_left, glyph_depth(to_left), middle);
            else
                colour = glyph_pixel(sheet, code_wall_right, glyph_size - 1 - glyph_depth(to_right), middle);
            if (colour != 0)
                scene.put_pixel(x, y, colour);
        }
}

// Lays out one playfield in a square of `size` game pixels.
Scene compose_scene(const Art& art, int size)
{
    Scene scene(size);
    draw_ground(scene, art);

    const int wall = size >= 32 ? 2 : 1;
    const int inner_left = wall, inner_right = size - wall;
    scene.set_clip(inner_left, wall, inner_right, size - wall);

    // The paddle on the bottom rows, a little left of the middle; the smallest
    // icon has no room for it.
    int free_bottom = size - wall;
    if (size >= smallest_scene_size) {
        const int paddle_width = size / 2 + 2;
        const int paddle_left = size / 2 - paddle_width / 2 - size / 8;
        const int paddle_top =
            size - wall - static_cast<int>(paddle_row_colours.size()) - (size >= 32 ? 1 : 0);
        for (size_t row = 0; row < paddle_row_colours.size(); ++row)
            for (int x = 0; x < paddle_width; ++x)
                scene.put_pixel(paddle_left + x, paddle_top + static_cast<int>(row), paddle_row_colours[row]);
        free_bottom = paddle_top;
    }

    // A row of tiles: a brick in the middle, cut neighbours in colour. Where
    // space is short the row hangs behind the top wall to leave the big ball
    // its room, but always shows the lower rows of the brick.
    const Sprite brick = select_pair(art.glyphs, code_brick_left, code_brick_right);
    const Sprite neighbour = select_pair(art.glyphs, code_neighbour_left, code_neighbour_right);
    const Sprite big_ball = trim_sprite(cut_pair(art.glyphs, code_extra_ball_left, code_extra_ball_right));
    constexpr int fewest_brick_rows_shown = 4;
    const int tiles_top =
        std::clamp(free_bottom - big_ball.height - tile_height,
                   wall - (tile_height - fewest_brick_rows_shown), wall + (size >= 32 ? 1 : 0));
    const int brick_left = size / 2 - brick.width / 2;
    scene.draw_sprite(neighbour, brick_left - neighbour.width, tiles_top);
    scene.draw_sprite(brick, brick_left, tiles_top);
    scene.draw_sprite(neighbour, brick_left + brick.width, tiles_top);

    // The ball, rising from the paddle towards the bricks on the right.
    const int free_top = tiles_top + tile_height;
    const int free_height = free_bottom - free_top;
    const Sprite ball = select_ball(art.glyphs, inner_right - inner_left, free_height);
    const int ball_top = free_top + (free_height - ball.height + 1) / 2;
    const int ball_left = std::min(size / 2 + size / 16, inner_right - 1 - ball.width);
    scene.draw_sprite(ball, ball_left, ball_top);

    scene.set_clip(0, 0, size, size);
    draw_walls(scene, art.glyphs, wall);
    return scene;
}

// The largest whole-number enlargement that still leaves a scene big enough.
int select_scale(int icon_size)
{
    for (int scale = icon_size / smallest_scene_size; scale > 1; --scale)
        if (icon_size % scale == 0)
            return scale;
    return 1;
}

IndexedImage draw_icon(const Art& art, int icon_size)
{
    const int scale = select_scale(icon_size);
    const Scene scene = compose_scene(art, icon_size / scale);

    IndexedImage icon;
    icon.width = icon_size;
    icon.height = icon_size;
    icon.pixels.resize(static_cast<size_t>(icon_size) * static_cast<size_t>(icon_size));
    for (int y = 0; y < icon_size; ++y)
        for (int x = 0; x < icon_size; ++x)
            icon.pixels[picture_offset(x, y, icon_size)] =
                scene.pixels()[picture_offset(x / scale, y / scale, scene.size())];

    // Master palette below 192, the backdrop's ramp above, as the game shows a level.
    std::array<uint8_t, 3> running = icon_backdrop_ramp.start;
    for (size_t entry = 0; entry < 256; ++entry) {
        std::array<uint8_t, 3> colour = art.palette[entry];
        if (entry == 192)
            colour = icon_backdrop_ramp.base;
        else if (entry > 192 && entry < 255)
            for (size_t c = 0; c < 3; ++c)
                colour[c] = static_cast<uint8_t>(running[c] / 4);
        else if (entry == 255)
            colour = {0, 0, 0};
        if (entry >= 192)
            for (size_t c = 0; c < 3; ++c)
                running[c] = static_cast<uint8_t>(running[c] + icon_backdrop_ramp.step[c]);
        for (size_t c = 0; c < 3; ++c)
            icon.palette_rgb8[entry * 3 + c] = vga_component_to_8bit(colour[c]);
    }
    return icon;
}

void put_le(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Every size as an 8-bit indexed bitmap, as icons were drawn in the game's own
// day. The scene fills its square, so the transparency mask is all clear.
std::string windows_icon(const std::vector<IndexedImage>& icons)
{
    constexpr uint32_t directory_size = 6;
    constexpr uint32_t entry_size = 16;
    constexpr uint32_t header_size = 40;
    constexpr uint32_t colour_table_size = 256 * 4;
    std::string directory;
    std::string images;
    put_le(directory, 0, 2);
    put_le(directory, 1, 2); // an icon, not a cursor
    put_le(directory, static_cast<uint32_t>(icons.size()), 2);
    for (const IndexedImage& icon : icons) {
        const auto width = static_cast<uint32_t>(icon.width);
        const auto height = static_cast<uint32_t>(icon.height);
        const uint32_t row_bytes = (width + 3) / 4 * 4;
        const uint32_t mask_row_bytes = (width + 31) / 32 * 4;
        const uint32_t bitmap_size = (row_bytes + mask_row_bytes) * height;
        const uint32_t image_size = header_size + colour_table_size + bitmap_size;

        put_le(directory, width % 256, 1); // 0 stands for 256
        put_le(directory, height % 256, 1);
        put_le(directory, 0, 1); // 0: all 256 colours
        put_le(directory, 0, 1);
        put_le(directory, 1, 2); // planes
        put_le(directory, 8, 2); // bits per pixel
        put_le(directory, image_size, 4);
        put_le(directory,
               directory_size + entry_size * static_cast<uint32_t>(icons.size()) +
                   static_cast<uint32_t>(images.size()),
               4);

        put_le(images, header_size, 4);
        put_le(images, width, 4);
        put_le(images, height * 2, 4); // the picture and its mask
        put_le(images, 1, 2);
        put_le(images, 8, 2);
        put_le(images, 0, 4); // uncompressed
        put_le(images, bitmap_size, 4);
        put_le(images, 0, 4);
        put_le(images, 0, 4);
        put_le(images, 256, 4);
        put_le(images, 0, 4);
        for (size_t entry = 0; entry < 256; ++entry) {
            images.push_back(static_cast<char>(icon.palette_rgb8[entry * 3 + 2]));
            images.push_back(static_cast<char>(icon.palette_rgb8[entry * 3 + 1]));
            images.push_back(static_cast<char>(icon.palette_rgb8[entry * 3]));
            images.push_back(0);
        }
        // Bottom row first, each padded to four bytes.
        for (int y = icon.height - 1; y >= 0; --y) {
            for (int x = 0; x < icon.width; ++x)
                images.push_back(static_cast<char>(icon.pixels[picture_offset(x, y, icon.width)]));
            images.append(row_bytes - width, '\0');
        }
        images.append(static_cast<size_t>(mask_row_bytes) * height, '\0');
    }
    return directory + images;
}

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        report(path + ": cannot be written");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s TILE_GLYPHS.png VGA_PALETTE.txt BACKDROP.png OUT_DIR [SIZE...]\n",
                     argv[0]);
        return 2;
    }
    std::vector<int> sizes(icon_sizes.begin(), icon_sizes.end());
    if (argc > 5) {
        sizes.clear();
        for (int i = 5; i < argc; ++i) {
            const int size = std::atoi(argv[i]);
            if (size < 1 || size > 1024) {
                std::fprintf(stderr, "korvantis-icons: %s is no icon size (1 to 1024)\n", argv[i]);
                return 2;
            }
            sizes.push_back(size);
        }
    }
    Art art;
    if (!load_art(argv[1], argv[2], argv[3], art))
        return 1;
    const std::string out_dir = argv[4];
    std::vector<IndexedImage> icons;
    for (const int size : sizes) {
        icons.push_back(draw_icon(art, size));
        std::string error;
        if (!write_indexed_png(out_dir + "/korvantis-" + std::to_string(size) + ".png", icons.back(),
                               error)) {
            report(error);
            return 1;
        }
    }
    return write_file(out_dir + "/korvantis.ico", windows_icon(icons)) ? 0 : 1;
}
