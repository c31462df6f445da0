// Indexed PNG files for the browser build, without libpng: the pixels in stored deflate blocks.
#include <cstdio>
#include <string>
#include <vector>

#include "port/png_file.h"

namespace {

// A stored block gives its length in 16 bits, so this is the most one can hold.
constexpr size_t largest_stored_block = 65535;

// Passing an earlier result as `crc` continues it over more bytes, since the two inversions cancel
// out.
uint32_t crc32_of(const uint8_t* bytes, size_t count, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t adler32_of(const std::vector<uint8_t>& bytes)
{
    uint32_t a = 1;
    uint32_t b = 0;
    for (const uint8_t byte : bytes) {
        // Reducing at each step keeps both sums below 65521, so neither addition can overflow.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void put_be32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the data alone, while the checksum covers type and data. `type` must have at
// least four characters; exactly four are copied.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    put_be32(out, static_cast<uint32_t>(data.size()));
    // An index, not a pointer, because the inserts may move the vector's storage.
    const size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, crc32_of(out.data() + type_at, out.size() - type_at));
}

// A zlib stream of stored blocks: every byte as it is, no compression.
std::vector<uint8_t> stored_zlib_stream(const std::vector<uint8_t>& raw)
{
    // The pair must be a multiple of 31 when read as one big-endian number: 0x7801 is 30721, or 31
    // * 991.
    std::vector<uint8_t> stream = {0x78, 0x01};
    size_t at = 0;
    // Runs once even for empty input, because the stream needs a final block. 70000 bytes become
    // blocks of 65535 and 4465.
    do {
        const size_t length = std::min(largest_stored_block, raw.size() - at);
        const bool last = at + length == raw.size();
        stream.push_back(last ? 1 : 0);
        // Length and its complement go low byte first, unlike the big-endian checksum that ends
        // the stream.
        stream.push_back(static_cast<uint8_t>(length));
        stream.push_back(static_cast<uint8_t>(length >> 8));
        stream.push_back(static_cast<uint8_t>(~length));
        stream.push_back(static_cast<uint8_t>(~length >> 8));
        stream.insert(stream.end(), raw.begin() + static_cast<long>(at),
                      raw.begin() + static_cast<long>(at + length));
        at += length;
    } while (at < raw.size());
    put_be32(stream, adler32_of(raw));
    return stream;
}

} // namespace

bool write_indexed_png(const std::string& path, const IndexedImage& image, std::string& error)
{
    const auto width = static_cast<size_t>(image.width);
    const auto height = static_cast<size_t>(image.height);
    // The signs are tested first, since a negative size turned into size_t would be huge. Matching
    // the pixel count keeps the row copies within the vector.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != width * height) {
        error = "cannot write " + path + ": the picture has no pixels";
        return false;
    }
    std::vector<uint8_t> header;
    put_be32(header, static_cast<uint32_t>(width));
    put_be32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 3, 0, 0, 0}); // 8-bit indexed, no interlace
    // Each row: filter type 0 (none), then its indices.
    std::vector<uint8_t> raw;
    raw.reserve(height * (width + 1));
    for (size_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), image.pixels.begin() + static_cast<long>(y * width),
                   image.pixels.begin() + static_cast<long>((y + 1) * width));
    }
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(file, "IHDR", header);
    // The palette has to come before the image data that indexes it.
    put_chunk(file, "PLTE", std::vector<uint8_t>(image.palette_rgb8.begin(), image.palette_rgb8.end()));
    put_chunk(file, "IDAT", stored_zlib_stream(raw));
    put_chunk(file, "IEND", {});

    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // The close comes first in the expression so that it happens even after a failed write. It can
    // fail itself, when buffered bytes can't be written out.
    ok = std::fclose(out) == 0 && ok;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

// Fails for any path and leaves the image untouched.
bool read_indexed_png(const std::string& path, IndexedImage&, std::string& error)
{
    // Only the build-time tools read pictures, and they run on the host.
    error = path + ": the browser build reads no PNG files";
    return false;
}
