// Fuzzing entry points: each takes any bytes, runs one decoder on them and checks what must hold.
//
// The libFuzzer targets and the bounded random test of the ordinary suite
// call the same functions. Each returns what broke, or an empty string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// parse_script on the bytes as script text.
std::string fuzz_script_parser(const uint8_t* data, size_t size);
// decode_rle: two bytes of offset, two of count, then the stream.
std::string fuzz_decode_rle(const uint8_t* data, size_t size);
// unpack_packed_picture on the bytes, and unpack_backdrop on the number the first byte picks.
std::string fuzz_unpack_picture(const uint8_t* data, size_t size);
// decode_high_scores on the bytes.
std::string fuzz_decode_high_scores(const uint8_t* data, size_t size);
// load_high_scores from a score file of these bytes in the current directory.
std::string fuzz_load_high_scores(const uint8_t* data, size_t size);
// read_level_set on the bytes as a set file; a set it takes is written and read back.
std::string fuzz_level_set(const uint8_t* data, size_t size);
// read_level_link on the bytes as a fragment, and inflate_raw on them as DEFLATE.
std::string fuzz_level_link(const uint8_t* data, size_t size);
