// Picture codecs: the run-length stream and the 6-bit packed backdrop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/platform.h"

// Decodes items into `destination` from byte `offset` on until at least
// `count` bytes are written, the stream runs out, or the layer ends.
void decode_rle(std::span<const uint8_t> stream, Layer& destination, size_t offset, size_t count);
// The groups of a 6-bit packed picture (3 bytes give 4 pixels of 192-255)
// into `destination` from byte 0, as many whole groups as both hold.
void unpack_packed_picture(std::span<const uint8_t> packed, Layer& destination);
