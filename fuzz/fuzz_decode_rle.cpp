// libFuzzer target: the run-length decoder.
#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

// Turns a broken rule into a printed message and an abort, which libFuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broken = fuzz_decode_rle(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "fuzz_decode_rle: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
