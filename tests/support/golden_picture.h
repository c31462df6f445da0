// Golden pictures: indexed PNGs compared by what they decode to, pixels and palette, not by their bytes,
// so that another libpng or zlib, which may pack the same picture differently, changes nothing.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "golden.h"
#include "port/png_file.h"

// `image` against the golden PNG: same size, same palette indices, same 256 colours. On a
// difference the new picture is written into `actual_folder`, for a look.
inline ::testing::AssertionResult matches_golden_picture(const IndexedImage& image,
                                                         const std::filesystem::path& golden,
                                                         const std::filesystem::path& actual_folder)
{
    // A missing golden is a failure, never a pass, so a picture that has just been added cannot go
    // unchecked.
    if (!std::filesystem::exists(golden))
        return ::testing::AssertionFailure() << golden << " is missing; make it with KORVANTIS_REGENERATE=1";
    IndexedImage expected;
    std::string error;
    if (!read_indexed_png(golden.string(), expected, error))
        return ::testing::AssertionFailure() << error;

    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // `failure` counts as failed from the moment it is made and only gathers text; `differs` alone
    // decides whether it is returned, so each branch that adds a difference must set it too.
    bool differs = false;
    // Sizes go first: the pixel loop below indexes both pictures with one counter, which needs
    // equal dimensions, and pixels.size() equal to width times height in each.
    if (image.width != expected.width || image.height != expected.height) {
        failure << "the picture is " << image.width << "x" << image.height << ", the golden one "
                << expected.width << "x" << expected.height;
        differs = true;
    } else {
        size_t wrong = 0;
        for (size_t i = 0; i < image.pixels.size(); ++i) {
            if (image.pixels[i] == expected.pixels[i])
                continue;
            // Only the first wrong pixel is described, the rest just counted. In a picture 320
            // wide, i = 1607 becomes (7, 5): remainder 7, quotient 5.
            if (wrong == 0) {
                const auto width = static_cast<size_t>(image.width);
                failure << "pixel (" << i % width << ", " << i / width << ") is " << int{image.pixels[i]}
                        << ", the golden one " << int{expected.pixels[i]};
            }
            ++wrong;
        }
        if (wrong > 0) {
            failure << "; " << wrong << " pixels differ";
            differs = true;
        }
        // The palette is compared even when pixels already differ, and the loop stops at the first
        // unequal entry. Entry 65 takes bytes 195 to 197.
        for (size_t entry = 0; entry < 256; ++entry) {
            const size_t at = 3 * entry;
            if (image.palette_rgb8[at] != expected.palette_rgb8[at] ||
                image.palette_rgb8[at + 1] != expected.palette_rgb8[at + 1] ||
                image.palette_rgb8[at + 2] != expected.palette_rgb8[at + 2]) {
                // int{} makes the bytes print as numbers; a stream would write a uint8_t as a
                // character.
                failure << (differs ? "; " : "") << "palette entry " << entry << " is ("
                        << int{image.palette_rgb8[at]} << ", " << int{image.palette_rgb8[at + 1]} << ", "
                        << int{image.palette_rgb8[at + 2]} << "), the golden one ("
                        << int{expected.palette_rgb8[at]} << ", " << int{expected.palette_rgb8[at + 1]}
                        << ", " << int{expected.palette_rgb8[at + 2]} << ")";
                differs = true;
                break;
            }
        }
    }
    if (!differs)
        return ::testing::AssertionSuccess();
    std::filesystem::create_directories(actual_folder);
    // The copy keeps the golden's file name, so goldens of the same name in different folders need
    // different actual folders, or the later one replaces the earlier.
    const std::filesystem::path kept = actual_folder / golden.filename();
    // When this write fails, the result still reports the difference, only without a path to look
    // at.
    if (write_indexed_png(kept.string(), image, error))
        failure << "\nthe new picture is " << kept;
    failure << "\n(if the change is meant, regenerate with KORVANTIS_REGENERATE=1)";
    return failure;
}

// Writes `image` over the golden PNG, for KORVANTIS_REGENERATE=1.
inline ::testing::AssertionResult rewrite_golden_picture(const IndexedImage& image,
                                                         const std::filesystem::path& golden)
{
    std::string error;
    // Missing parent folders are made first, as writing a file does not create them.
    std::filesystem::create_directories(golden.parent_path());
    if (!write_indexed_png(golden.string(), image, error))
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}
