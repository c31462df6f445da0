// A graphics card on Linux, told from the device nodes: DRM's render and card nodes, or NVIDIA's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/posix/graphics_devices.h"

namespace {

TEST(GraphicsDevices, ARenderOrCardNodeOrNvidiasDeviceIsACard)
{
    struct Case {
        const char* name;
        std::vector<std::string> dri_nodes;
        bool nvidia_device;
        bool card;
    };
    const Case cases[] = {
        {"nothing at all", {}, false, false},
        {"a render node", {"by-path", "card0", "renderD128"}, false, true},
        {"a card node only", {"card1"}, false, true},
        {"only other names in the folder", {"by-path"}, false, false},
        {"NVIDIA's driver", {}, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names_a_graphics_card(c.dri_nodes, c.nvidia_device), c.card) << c.name;
}

} // namespace
