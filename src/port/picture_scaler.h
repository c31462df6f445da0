// Scales the 320x200 picture on the CPU into 32-bit output rows, and redraws only the rows that changed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "port/picture_layout.h"

// How one output column (or row) shows the picture: a source pixel, blended
// with the next one by `weight` 256ths. Weight 0 is the source pixel whole.
struct ScaleTap {
    uint16_t source = 0;
    uint16_t weight = 0;
    friend bool operator==(const ScaleTap&, const ScaleTap&) = default;
};

// The look of the picture along one axis: nearest neighbour up to `upscale`
// (a whole multiple of `picture`), then linear to `target`, sampled at pixel
// centres with the edge pixels held. So every source pixel becomes a run of
// whole output pixels, and only a seam between two runs may blend.
std::vector<ScaleTap> scale_taps(int picture, int upscale, int target);

// One 32-bit output pixel: 0xAARRGGBB, alpha always 0xFF.
uint32_t blend_pixels(uint32_t a, uint32_t b, uint32_t weight_of_b);

// A run of output rows [first, end).
struct RowSpan {
    int first = 0;
    int end = 0;
    friend bool operator==(const RowSpan&, const RowSpan&) = default;
};

class PictureScaler {
  public:
    static constexpr int source_rows = 200;
    using SourceRows = std::array<uint8_t, source_rows>;

    // The output size and where the picture goes in it. A new layout redraws
    // every output row, the black border around the picture included.
    void set_layout(int output_w, int output_h, const PictureLayout& layout);
    int output_width() const { return output_w_; }
    int output_height() const { return output_h_; }

    // The picture has new content in the source rows marked in `rows`, or all
    // over when the palette took new colours. A marked row whose pixels did
    // not change counts as unchanged.
    void update(const uint8_t* pixels, const std::array<uint8_t, 768>& palette, const SourceRows& rows,
                bool palette_changed);
    // The output rows that show anything updated since the last call.
    std::vector<RowSpan> take_changed_rows();
    // The same into `spans`, whose memory is kept from picture to picture.
    void take_changed_rows(std::vector<RowSpan>& spans);
    // Draws the output rows [first, end) at `out`, `pitch` bytes apart.
    void draw_rows(int first, int end, uint32_t* out, int pitch) const;

  private:
    void scale_source_row(int row, const uint8_t* pixels);

    int output_w_ = 0;
    int output_h_ = 0;
    PictureRect target_;
    std::vector<ScaleTap> column_taps_;
    std::vector<ScaleTap> row_taps_;
    // Opaque black until the first palette comes.
    std::array<uint32_t, 256> colours_ = [] {
        std::array<uint32_t, 256> black{};
        black.fill(0xFF000000u);
        return black;
    }();
    // Every source row, scaled across to the target's width.
    std::vector<uint32_t> scaled_rows_;
    // The source rows as last scaled: a row the game rewrote with the same
    // pixels (a paddle standing still, a ball drawn where it was) is not scaled
    // or shown again.
    std::vector<uint8_t> scaled_source_ = std::vector<uint8_t>(picture_width * picture_height);
    // Output pixels a source pixel across, when that is a whole number and no
    // seam blends (960 wide: 3); 0 otherwise, where the taps say it pixel by pixel.
    int whole_factor_ = 0;
    // The output rows that show each source row, whole or blended at a seam.
    std::array<RowSpan, source_rows> shown_in_{};
    SourceRows changed_since_taken_{};
    bool everything_changed_ = true;
};
