// Picture codecs: the run-length decoder and the 6-bit packed groups.
#include "screen/codecs.h"

#include <algorithm>
#include <cstring>

#include "screen/layers.h"

namespace {
constexpr uint8_t run_marker = 0xFF;
} // namespace

void decode_rle(std::span<const uint8_t> stream, Layer& destination, size_t offset, size_t count)
{
    size_t written = 0;
    size_t read = 0;
    size_t next = offset;
    // Both guards: a stream that runs out stops the decoding, and nothing
    // lands beyond the end of the layer.
    while (written < count && read < stream.size() && next < destination.size()) {
        if (stream[read] != run_marker) {
            // The literals up to the next run, the count or the layer's end, in one copy.
            const size_t most = std::min({stream.size() - read, count - written, destination.size() - next});
            const void* marker = std::memchr(stream.data() + read, run_marker, most);
            const size_t literals =
                marker ? static_cast<size_t>(static_cast<const uint8_t*>(marker) - (stream.data() + read))
                       : most;
            std::memcpy(destination.data() + next, stream.data() + read, literals);
            read += literals;
            next += literals;
            written += literals;
            continue;
        }
        ++read;
        if (stream.size() - read < 2)
            break; // a run cut short by the end of the stream writes nothing
        const uint8_t length = stream[read];
        const uint8_t value = stream[read + 1];
        read += 2;
        // A run that crosses the requested count is written whole (kept on
        // purpose: up to 254 bytes beyond the count).
        const size_t room = destination.size() - next;
        std::fill_n(destination.begin() + static_cast<long>(next), std::min<size_t>(length, room), value);
        next += length;
        written += length;
    }
    // A picture decoded straight onto the screen is shown as it lands.
    const size_t end = std::min(next, destination.size());
    note_layer_bytes_written(offset, end);
    if (&destination == &screen && end > offset) {
        const size_t first_row = offset / screen_width;
        platform_note_rows_written(static_cast<int>(first_row),
                                   static_cast<int>((end - 1) / screen_width - first_row + 1));
    }
}

void unpack_packed_picture(std::span<const uint8_t> packed, Layer& destination)
{
    const size_t groups = std::min(packed.size() / 3, destination.size() / 4);
    // Plain pointers: through the layer's reference the loop reloaded it for every byte.
    const uint8_t* const from = packed.data();
    uint8_t* const to = destination.data();
    for (size_t g = 0; g < groups; ++g) {
        const uint8_t b0 = from[3 * g];
        const uint8_t b1 = from[3 * g + 1];
        const uint8_t b2 = from[3 * g + 2];
        // The two fields of each pair stand in swapped order.
        to[4 * g] = static_cast<uint8_t>((((b0 & 0x03) << 4) | (b1 >> 4)) | 0xC0);
        to[4 * g + 1] = static_cast<uint8_t>((b0 >> 2) | 0xC0);
        to[4 * g + 2] = static_cast<uint8_t>((b2 & 0x3F) | 0xC0);
        to[4 * g + 3] = static_cast<uint8_t>((((b1 & 0x0F) << 2) | (b2 >> 6)) | 0xC0);
    }
    note_layer_bytes_written(0, 4 * groups);
}
