// Reading a small input file whole: only a regular file, and never past a size limit.
#pragma once

#include <cstddef>
#include <string>

// Fills `text` with the file at `path` and returns true. Returns false with
// the reason when it cannot be opened or read, is not a regular file (a
// folder, a FIFO or a device is never waited on), or holds more than `limit`
// bytes, of which no more than `limit` + 1 are ever read.
bool read_small_regular_file(const std::string& path, size_t limit, std::string& text, std::string& reason);
