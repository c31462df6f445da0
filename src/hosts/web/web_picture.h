// The picture for the canvas: the frame buffer through the palette, redrawn only where it changed,
// and scaled to the page's device pixels when a whole multiple does not fit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "port/picture_layout.h"
#include "port/picture_scaler.h"

// Runs of changed rows, for the page to put on the canvas it shows: `count`
// runs of `first` row and `rows` rows each, changed only in the `width`
// columns from column `x` on.
struct PictureRuns {
    static constexpr int fields = 4; // first, rows, x, width
    int32_t count = 0;
    std::array<int32_t, fields * Machine::frame_rows> runs{};
};

class WebPicture {
  public:
    // What changed since the last picture taken (the frame buffer's written
    // rows that really differ, or all of it for a new palette or a new
    // size), with the RGBA pixels of those rows brought up to date; null when
    // nothing changed. The runs are rows of the scaled picture while there is
    // one, else of the 320x200 picture.
    const PictureRuns* take_changes(Machine& machine);
    // The next take gives the whole picture.
    void take_all_next() { taken_once_ = false; }
    // The 320x200 picture as RGBA, up to date as of the last take.
    const uint8_t* rgba() const { return rgba_.data(); }

    // Scales the picture as the layout says: target.w x target.h device
    // pixels, from the whole multiple upscale_width x upscale_height. A zero
    // size shows the 320x200 picture as it is (the browser scales it).
    void scale_to(const PictureLayout& layout);
    // The scaled picture as RGBA, scaled_width() pixels a row; null while unscaled.
    const uint8_t* scaled_rgba() const;
    int scaled_width() const { return scaled_ ? scaler_.output_width() : 0; }

  private:
    // Columns [first, end) of a row; empty when first == end.
    struct ColumnSpan {
        int first = 0;
        int end = 0;
        void add(const ColumnSpan& other);
    };

    void convert_row(const Layer& frame, int row);
    void add_run(int first, int end, ColumnSpan columns);
    void take_palette(const std::array<uint8_t, 768>& palette);

    Layer last_frame_{};
    std::array<uint8_t, 768> last_palette_{};
    std::array<uint32_t, 256> colours_{};
    std::array<uint8_t, 320 * 200 * 4> rgba_{};
    // The columns of each row that changed in the last take.
    std::array<ColumnSpan, Machine::frame_rows> changed_columns_{};
    PictureRuns runs_;
    bool taken_once_ = false;

    bool scaled_ = false;
    PictureScaler scaler_;
    // The palette as the scaler takes it, red and blue swapped: its
    // 0xAARRGGBB pixels then lie in memory as R, G, B, A, as a canvas wants them.
    std::array<uint8_t, 768> scaler_palette_{};
    std::vector<uint32_t> scaled_pixels_;
    // The scaled picture's taps, and the output columns each of the
    // picture's columns shows in (blended at a seam included).
    std::vector<ScaleTap> row_taps_;
    std::array<ColumnSpan, 320> shown_columns_{};
};
