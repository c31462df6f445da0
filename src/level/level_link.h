// Level sets in links: the set file's text, compressed, in a URL's fragment, "#levels=NAME:DATA".
//
// DATA is the text compressed as raw DEFLATE (what a browser's
// CompressionStream("deflate-raw") makes) in base64url without padding; NAME
// is the set file's name, which names its high-score file as on the PC. The
// decoder never reads a fragment longer than a set's link can be, and never
// inflates past the largest set file, so a crafted link costs next to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "level/level_file.h"

inline constexpr std::string_view level_link_key = "levels=";
inline constexpr size_t longest_level_link_name = 64;
// Raw DEFLATE adds at most 5 bytes to each 65,535 of stored data; a little room besides.
inline constexpr size_t longest_level_link_data = (largest_level_set_file_bytes + 1024) * 4 / 3 + 4;
inline constexpr size_t longest_level_link =
    1 + level_link_key.size() + longest_level_link_name + 1 + longest_level_link_data;

struct LevelLink {
    std::string name; // letters, digits, '.', '-' and '_'; never a folder
    std::string text; // the set file as it was shared
};

struct LevelLinkReading {
    std::optional<LevelLink> link;
    std::string error; // why not, when there is no link
};

// Reads "#levels=NAME:DATA" (the '#' may be left off). The text still needs
// read_level_set: the link only carries it.
LevelLinkReading read_level_link(std::string_view fragment);

// The fragment for a set file of that name and text, '#' included.
std::string make_level_link(std::string_view name, std::string_view text);

// Raw DEFLATE (RFC 1951), for the links. inflate_raw stops with an error as
// soon as the output would pass `most` bytes or the input is broken.
std::vector<uint8_t> deflate_raw(std::span<const uint8_t> input);
bool inflate_raw(std::span<const uint8_t> input, size_t most, std::vector<uint8_t>& output,
                 std::string& error);

std::string encode_base64url(std::span<const uint8_t> bytes);
// False for any character outside the alphabet, padding included, or a length no encoding has.
bool decode_base64url(std::string_view text, std::vector<uint8_t>& bytes);
