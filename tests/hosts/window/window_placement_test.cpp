// The window's starting size: fitted to the display it opens on, or as asked where that fits.
#include <gtest/gtest.h>

#include <string>

#include "hosts/window/window_placement.h"

namespace {

// One row of the table below, which pairs a display's usable size and a request with the scale
// that must come back.
struct ScaleCase {
    const char* name;
    int usable_w;
    int usable_h;
    // 0 means nothing was asked for: 1920 x 1040 then starts at 3, though a request for 4 is
    // granted there and one for 9 comes down to 4.
    int requested;
    int expected;
};

// GoogleTest finds this by the type's namespace and shows a failing case by name instead of as raw
// bytes.
void PrintTo(const ScaleCase& c, std::ostream* out)
{
    *out << c.name;
}

class StartingScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(StartingScale, FitsTheDisplay)
{
    const ScaleCase& c = GetParam();
    EXPECT_EQ(starting_window_scale(c.usable_w, c.usable_h, c.requested), c.expected);
}

// clang-format off
const ScaleCase scale_cases[] = {
    {"FullHdLeavesATenthFree",      1920, 1040, 0, 3},
    {"FourKDisplay",                3840, 2120, 0, 7},
    {"SmallLaptop",                 1366,  728, 0, 2},
    {"TinyDisplayStillOne",          300,  200, 0, 1},
    {"PortraitDisplayByItsWidth",   1080, 1880, 0, 3},
    {"AskedAndFits",                1920, 1040, 2, 2},
    {"AskedToFillTheDisplayWhole",  1920, 1040, 4, 4},
    {"AskedTooLargeIsTheLargest",   1920, 1040, 9, 4},
    {"AskedOnATinyDisplayIsOne",     300,  200, 5, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Window, StartingScale, ::testing::ValuesIn(scale_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

} // namespace
