// The draft makers of the artwork generator, one per stored picture or glyph sheet.
#pragma once

#include "art_canvas.h"

#include <string_view>

Canvas make_text_glyphs();
Canvas make_tile_glyphs();
Canvas make_title_picture();
Canvas make_panel_picture();
Canvas make_high_score_header();
// Backdrop pictures 1-4, in fields 0-63 plus 192.
Canvas make_backdrop(int picture);

// A word in the bold font, enlarged and rounded, as coverage: 1 inside, 0 outside.
FloatMap make_word_mask(std::string_view text, int scale_x, int scale_y, int spacing, int padding);
