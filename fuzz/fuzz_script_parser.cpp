// libFuzzer target: the script parser.
#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broken = fuzz_script_parser(data, size);
    if (!broken.empty()) {
        // The message goes out before the abort, which ends the process and makes libFuzzer save
        // the failing input.
        std::fprintf(stderr, "fuzz_script_parser: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
