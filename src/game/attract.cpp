// Attract sequence (title, high scores, then the demo) and the legend page with its two layers.
#include "game/attract.h"

#include <cstdint>
#include <string_view>

#include "core/game_state.h"
#include "core/input.h"
#include "pc/platform.h"
#include "scores/high_score_screens.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "screen/pictures.h"

namespace {

constexpr int legend_rows = 20;
constexpr int legend_columns = 32;
constexpr int attract_wait_passes = 44;

struct LegendPlacement {
    int row;
    int column;
    std::string_view glyphs;
};

constexpr LegendPage build_legend_page(std::initializer_list<LegendPlacement> placements)
{
    LegendPage page{};
    page.fill(' ');
    for (const LegendPlacement& placement : placements) {
        if (placement.row < 0 || placement.row >= legend_rows || placement.column < 0 ||
            placement.column + static_cast<int>(placement.glyphs.size()) > legend_columns)
            throw "legend placement outside its page";
        for (size_t i = 0; i < placement.glyphs.size(); ++i)
            page[static_cast<size_t>(placement.row * legend_columns + placement.column) + i] =
                static_cast<uint8_t>(placement.glyphs[i]);
    }
    return page;
}

// A key is a poll with a character code: steering and extended keys are used up and ignored.
bool poll_for_key()
{
    return character_of(read_input().key) != 0;
}

} // namespace

// The brick's line says 100 points while a brick scores 15 in play: kept as the game has it.
constexpr LegendPage legend_text_page = build_legend_page({
    {1, 11, "KORVANTIS"},
    {3, 0, "--------------------------------"},
    {6, 4, "100 PUNKTE"},
    {6, 18, "100 PUNKTE"},
    {9, 4, "1000 PUNKTE"},
    {9, 19, "AUTOMATIK"},
    {11, 4, "SCHNELL"},
    {11, 21, "LANGSAM"},
    {13, 4, "EXTRABALL"},
    {13, 15, "LINKS<>RECHTS"},
    {15, 4, "NAGEL"},
    {15, 22, "WEITER"},
    {17, 4, "ABLENKER"},
    {17, 20, "ABLENKER"},
});

// Tile codes beside their meanings: each tile at the outer edge of its row.
// clang-format off
constexpr LegendPage legend_tile_page = build_legend_page({
    {6, 1, "GH"},        {6, 29, "GH"},        // brick
    {8, 1, "UV"},        {8, 29, "fg"},        // score block and autopilot block, upper halves
    {9, 1, "TS"},        {9, 29, "hi"},        // their lower halves
    {11, 1, "WX"},       {11, 29, "YZ"},       // fast pair, slow pair
    {13, 1, "\x5D\x5E"}, {13, 29, "\x5B\x5C"}, // extra-ball pair, invert pair
    {15, 1, "\x5F\x60"}, {15, 29, "ab"},       // nail pair, clear pair
    {17, 1, "e"},        {17, 29, "e"},        // deflectors
});
// clang-format on

bool wait_for_key_or_timeout()
{
    for (int pass = 0; pass < attract_wait_passes; ++pass) {
        const uint32_t polls = game.frame_delay_count;
        for (uint32_t i = 0; i < polls; ++i) {
            // Polls that would find nothing go by at once; the last of the pass is made.
            i += platform_skip_empty_polls(polls - i - 1);
            if (poll_for_key())
                return true;
        }
    }
    return false;
}

void attract_sequence()
{
    show_title();
    if (wait_for_key_or_timeout())
        return;
    show_high_scores();
    if (wait_for_key_or_timeout())
        return;
    game.demo_mode = 1;
}

void draw_legend()
{
    clear_screen();
    select_text_glyphs();
    draw_page(legend_text_page, legend_rows, Position{0, 0});
    // The tile set's spaces and backgrounds draw nothing, so the text stays visible around the tiles.
    select_tile_glyphs();
    draw_page(legend_tile_page, legend_rows, Position{0, 0});
}

void show_legend()
{
    draw_legend();
    for (;;) {
        platform_skip_empty_polls(UINT32_MAX);
        if (poll_for_key())
            break;
    }
    clear_screen();
}
