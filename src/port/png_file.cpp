// Indexed PNG files through libpng.
#include "port/png_file.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "os/os.h"

namespace {

// Converts between an IndexedImage in memory and a PNG file whose pixels are palette indices.
// Writing encodes the whole picture into a byte vector first and then passes it to the os layer in
// one call, while reading decodes row by row from an open file into the caller's image. Both
// functions give libpng no error handler of their own, so a libpng error jumps back to the setjmp
// in that function, which frees the libpng structs and returns false with `error` filled. The
// deleter here closes the input file when the reader returns.
struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

} // namespace

bool write_indexed_png(const std::string& path, const IndexedImage& image, std::string& error)
{
    // The row loop below reads width bytes from y * width, so the sizes must agree exactly: 320 x
    // 200 needs 64000 pixels. The casts come before the multiplication so that the product is not
    // computed in int.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
        error = path + ": image size does not match its pixels";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // The destroy call accepts null structs, so it serves whether the first or the second
        // allocation failed.
        png_destroy_write_struct(&png, &info);
        error = path + ": out of memory";
        return false;
    }
    // Made in memory and written at once: a write that fails then gives the
    // system's reason, and leaves no part of a file.
    std::vector<uint8_t> encoded;
    // A libpng error in the calls below returns here with a nonzero value, so this must stand
    // before the first of them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = path + ": libpng failed to make the image";
        return false;
    }
    png_set_write_fn(
        png, &encoded,
        [](png_structp writer, png_bytep bytes, png_size_t count) {
            // The io pointer is `encoded`, as passed above. libpng delivers the file in many
            // pieces, so each one is appended.
            auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(writer));
            out->insert(out->end(), bytes, bytes + count);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Entry i takes three bytes in a row: entry 5 comes from bytes 15, 16 and 17.
    png_color palette[256];
    for (size_t i = 0; i < 256; ++i) {
        palette[i].red = image.palette_rgb8[3 * i];
        palette[i].green = image.palette_rgb8[3 * i + 1];
        palette[i].blue = image.palette_rgb8[3 * i + 2];
    }
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::string reason;
    if (!os::write_output_file(path, encoded.data(), encoded.size(), reason)) {
        error = path + ": " + reason;
        return false;
    }
    return true;
}

bool read_indexed_png(const std::string& path, IndexedImage& image, std::string& error)
{
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + ": out of memory";
        return false;
    }
    // The image is resized and filled further down, so an error during the rows leaves it partly
    // filled; only a true return means it is complete.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + ": not a readable PNG file";
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colour_type = png_get_color_type(png, info);
    const int bit_depth = png_get_bit_depth(png, info);
    // Checked before `image` is touched, so a refusal here leaves the caller's image as it was.
    if (colour_type != PNG_COLOR_TYPE_PALETTE) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + ": not an indexed (palette) PNG";
        return false;
    }
    // Gives each 1, 2 or 4-bit index a byte of its own without scaling it, so index 3 stays 3 and
    // a row fills width bytes. It has to be set before png_read_update_info.
    if (bit_depth < 8)
        png_set_packing(png);
    png_read_update_info(png, info);

    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.assign(static_cast<size_t>(width) * height, 0);
    // A short palette leaves the rest black: 16 entries fill bytes 0 to 47 and the others stay 0.
    image.palette_rgb8.fill(0);
    png_colorp palette = nullptr;
    int palette_entries = 0;
    if (png_get_PLTE(png, info, &palette, &palette_entries)) {
        for (size_t i = 0; i < static_cast<size_t>(std::min(palette_entries, 256)); ++i) {
            image.palette_rgb8[3 * i] = palette[i].red;
            image.palette_rgb8[3 * i + 1] = palette[i].green;
            image.palette_rgb8[3 * i + 2] = palette[i].blue;
        }
    }
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, image.pixels.data() + static_cast<size_t>(y) * width, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}
