// The picture for the canvas: the frame buffer through the palette, redrawn only when it changed.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

class WebPicture {
  public:
    // The RGBA pixels when the frame or the palette changed since the last
    // picture taken, else null.
    const uint8_t* take_if_changed(const Layer& frame, const std::array<uint8_t, 768>& palette);
    // The RGBA pixels of the frame as it stands.
    const uint8_t* take(const Layer& frame, const std::array<uint8_t, 768>& palette);
    uint64_t pictures_taken() const { return pictures_taken_; }

  private:
    Layer last_frame_{};
    std::array<uint8_t, 768> last_palette_{};
    std::array<uint8_t, 320 * 200 * 4> rgba_{};
    bool taken_once_ = false;
    uint64_t pictures_taken_ = 0;
};
