// libFuzzer target: the score-file loader.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_entries.h"

// The loader reads its file from the current directory: a scratch one, away from any real table.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/korvantis-fuzz-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) {
        std::perror("fuzz_load_high_scores: no scratch folder");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string broken = fuzz_load_high_scores(data, size);
    if (!broken.empty()) {
        std::fprintf(stderr, "fuzz_load_high_scores: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
