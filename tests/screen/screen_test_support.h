// Shared fixture and helpers of the screen tests: clean layers and glyph recognition.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "screen/glyphs.h"
#include "screen/layers.h"
#include "screen/stored_assets.h"

std::ostream& operator<<(std::ostream& out, Position position);

// Fresh record, fresh machine, all three layers 0.
class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

// The glyph of `set` that cell `at` of `layer` shows when drawn over colour
// `ground` with background `background` (0 for transparent), or -1 for none.
int glyph_shown(const Layer& layer, Position at, const std::array<uint8_t, glyph_set_bytes>& set,
                uint8_t background, uint8_t ground, int first, int last);
// The glyphs of `count` cells side by side.
std::vector<int> glyphs_shown(const Layer& layer, Position at, int count,
                              const std::array<uint8_t, glyph_set_bytes>& set, uint8_t background,
                              uint8_t ground, int first, int last);
// Whether cell `at` of `layer` shows exactly that glyph, drawn as above.
bool shows_glyph(const Layer& layer, Position at, const std::array<uint8_t, glyph_set_bytes>& set, int glyph,
                 uint8_t background, uint8_t ground);
// The places (0 first) where a row of text-set cells from `at` differs from `text`,
// drawn with its opaque background 16.
std::vector<int> text_mismatches(const Layer& layer, Position at, std::string_view text);
