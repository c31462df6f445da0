// The picture for the canvas: the frame buffer through the palette, redrawn only where it changed.
#pragma once

#include <array>
#include <cstdint>

#include "pc/machine.h"

// Runs of changed rows, for the page to put on the canvas: `count` runs of
// `first` row and `rows` rows each.
struct PictureRuns {
    int32_t count = 0;
    std::array<int32_t, 2 * Machine::frame_rows> runs{};
};

class WebPicture {
  public:
    // What changed since the last picture taken (the frame buffer's written
    // rows that really differ, or all of it for a new palette), with the RGBA
    // pixels of those rows brought up to date; null when nothing changed.
    const PictureRuns* take_changes(Machine& machine);
    // The whole picture as it stands, all rows up to date.
    const uint8_t* take(Machine& machine);
    const uint8_t* rgba() const { return rgba_.data(); }

  private:
    void convert_row(const Layer& frame, int row);
    void take_palette(const std::array<uint8_t, 768>& palette);

    Layer last_frame_{};
    std::array<uint8_t, 768> last_palette_{};
    std::array<uint32_t, 256> colours_{};
    std::array<uint8_t, 320 * 200 * 4> rgba_{};
    PictureRuns runs_;
    bool taken_once_ = false;
};
