// The editor's palette: every kind of cell a level may hold, with its name, on the panel's pages.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

struct PaletteEntry {
    // The tile's codes row by row from its top left, as tile_shape gives them.
    std::string_view codes;
    uint8_t rows;
    uint8_t columns;
    // Eight characters at most a line, in the game's font: no umlauts.
    std::string_view name;
    std::string_view second_line; // beside a block's lower row
    uint8_t page;
};

// clang-format off
inline constexpr std::array<PaletteEntry, 30> palette_entries = {{
    {" ",    1, 1, "LEER",     "",       0}, // paints nothing: erases whole tiles
    {"GH",   1, 2, "STEIN",    "",       0},
    {"OP",   1, 2, "ZIEGEL",   "",       0}, // scores like a brick, counts for nothing
    {"LM",   1, 2, "BONUS",    "",       0},
    {"IJ",   1, 2, "BONUS 2",  "",       0},
    {"UVTS", 2, 2, "1000",     "PUNKTE", 0},
    {"[\\",  1, 2, "LI<>RE",   "",       0},
    {"]^",   1, 2, "BALL +1",  "",       0},
    {"WX",   1, 2, "SCHNELL",  "",       0},
    {"YZ",   1, 2, "LANGSAM",  "",       0},
    {"_`",   1, 2, "NAGEL",    "",       0},
    {"e",    1, 1, "ABLENKER", "",       1},
    {"ab",   1, 2, "WEITER",   "",       1},
    {"fghi", 2, 2, "AUTOMA-",  "TIK",    1},
    {"K",    1, 1, "KUGEL",    "",       1},
    {"N",    1, 1, "KRISTALL", "",       1},
    {"c",    1, 1, "KAPSEL L", "",       1},
    {"d",    1, 1, "KAPSEL R", "",       1},
    {"j",    1, 1, "FENSTER1", "",       1},
    {"k",    1, 1, "FENSTER2", "",       1},
    {"l",    1, 1, "FENSTER3", "",       1},
    {"m",    1, 1, "FENSTER4", "",       1},
    {"A",    1, 1, "ECKE OL",  "",       2},
    {"B",    1, 1, "ECKE OR",  "",       2},
    {"C",    1, 1, "KANTE O",  "",       2},
    {"D",    1, 1, "KANTE U",  "",       2},
    {"E",    1, 1, "ECKE UL",  "",       2},
    {"F",    1, 1, "ECKE UR",  "",       2},
    {"R",    1, 1, "SEITE L",  "",       2}, // R stands down the left, as the frame has it
    {"Q",    1, 1, "SEITE R",  "",       2},
}};
// clang-format on

inline constexpr uint8_t palette_eraser = 0;
inline constexpr uint8_t palette_brick = 1;

enum : uint8_t { page_tiles = 0, page_more_tiles = 1, page_walls = 2, page_counts = 3, page_keys = 4 };
inline constexpr uint8_t page_count = 5;
inline constexpr std::array<std::string_view, page_count> page_titles = {"KACHELN", "SONDER", "MAUERN",
                                                                         "ZAEHLUNG", "TASTEN"};
// Lines of the panel's pages below the title.
inline constexpr int page_lines = 12;

// The entry a code belongs to, or -1.
int palette_entry_of(uint8_t code);
// The panel line at which an entry stands on its page, from 0.
int palette_line_of(int entry);
