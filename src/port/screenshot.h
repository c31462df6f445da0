// Screenshots: the 320x200 picture through the palette as an indexed PNG, optionally enlarged.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "pc/platform.h"
#include "port/png_file.h"

// The frame through the palette, each pixel a `scale` x `scale` block (nearest pixels).
IndexedImage screenshot_image(const Layer& frame, const std::array<uint8_t, 768>& palette, int scale);

// Writes the frame as a PNG at `path`. Returns false with the reason in `error`.
bool write_screenshot(const std::string& path, const Layer& frame, const std::array<uint8_t, 768>& palette,
                      int scale, std::string& error);

// korvantis-YYYY-MM-DD-HHMMSS.png, with -2, -3 ... for further shots in the same second.
std::string screenshot_file_name(const std::tm& local_time, int attempt);

// Writes the frame into `folder` (made when missing) under a name from the
// local time that no file has yet, so no picture is ever overwritten.
// Returns the path, or nullopt with the reason in `error`.
std::optional<std::string> save_screenshot_in(const std::string& folder, std::time_t when, const Layer& frame,
                                              const std::array<uint8_t, 768>& palette, int scale,
                                              std::string& error);
