// libFuzzer target: the level-set reader and checker.
#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broken = fuzz_level_set(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "fuzz_level_set: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
