// libFuzzer target: the packed-picture and backdrop unpacker.
#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broken = fuzz_unpack_picture(data, size);
    // An empty string means the input passed; any other text is the failure message, and the run
    // ends as a crash.
    if (!broken.empty()) {
        std::fprintf(stderr, "fuzz_unpack_picture: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
