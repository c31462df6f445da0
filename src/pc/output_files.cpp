// Files the run writes besides the game's own: checked at the start, and a later failure ends with code 1.
#include <cstdio>

#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

constexpr int output_failed_exit_code = 1;

bool output_failed = false;

} // namespace

void report_output_failure(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "korvantis: cannot write %s: %s\n", path.c_str(), reason.c_str());
    output_failed = true;
}

int platform_exit_code()
{
    return output_failed ? output_failed_exit_code : 0;
}
