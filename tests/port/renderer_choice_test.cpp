// Choosing GL without loading it: software Mesa and machines without a graphics card go without GL.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "port/renderer_choice.h"

namespace {

// One pretend machine and the answer expected for it. The environment map holds just the variables
// that are set, so an empty map means nothing is set, which differs from a variable set to an
// empty value as in EmptySoftwareSwitch.
struct MachineCase {
    const char* name;
    std::map<std::string, std::string> environment;
    bool graphics_card;
    bool gl_on_a_card;
};

// GoogleTest finds this operator through the type's namespace and prints the case's name in a
// failure.
std::ostream& operator<<(std::ostream& out, const MachineCase& c)
{
    return out << c.name;
}

const MachineCase machine_cases[] = {
    {"NoGraphicsCard", {}, false, false},
    {"GraphicsCard", {}, true, true},
    {"MesaToldToDrawInSoftware", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, true, false},
    {"SoftwareSwitchedOff", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, true, true},
    {"EmptySoftwareSwitch", {{"LIBGL_ALWAYS_SOFTWARE", ""}}, true, true},
    {"GalliumLlvmpipe", {{"GALLIUM_DRIVER", "llvmpipe"}}, true, false},
    {"GalliumSoftpipe", {{"GALLIUM_DRIVER", "softpipe"}}, true, false},
    {"GalliumHardware", {{"GALLIUM_DRIVER", "radeonsi"}}, true, true},
    {"SdlToldToDrawInSoftware", {{"SDL_RENDER_DRIVER", "software"}}, true, false},
    {"SdlToldToDrawInSoftwareInCapitals", {{"SDL_RENDER_DRIVER", "Software"}}, true, false},
    {"SdlToldToUseGl", {{"SDL_RENDER_DRIVER", "opengl"}}, true, true},
};

class GlChoice : public testing::TestWithParam<MachineCase> {};

TEST_P(GlChoice, TakesGlOnlyWhereItMayRunOnAGraphicsCard)
{
    const MachineCase& c = GetParam();
    GraphicsMachine machine;
    // Stands in for getenv: null for a variable that is not set, else its text. The returned
    // pointer points into the parameter's own map, which stays alive and unchanged for the whole
    // test, so it is still valid after the lambda returns.
    machine.environment = [&](const char* name) -> const char* {
        const auto found = c.environment.find(name);
        return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    machine.graphics_card = c.graphics_card;
    EXPECT_EQ(gl_may_run_on_a_graphics_card(machine), c.gl_on_a_card);
}

INSTANTIATE_TEST_SUITE_P(Machines, GlChoice, testing::ValuesIn(machine_cases),
                         [](const testing::TestParamInfo<MachineCase>& param_info) {
                             // The name becomes part of the test's name, so each row needs its
                             // own, made of letters, digits and underscores.
                             return param_info.param.name;
                         });

// The AMD row carries "LLVM 15.0.6" just as the llvmpipe row does, and the Intel row begins with
// "Mesa" like the swrast one, so neither word alone may decide. An empty name counts as not
// software.
TEST(GlRendererName, TellsMesasRasterisersOnTheCpuFromGraphicsCards)
{
    struct Case {
        const char* gl_renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa X11 swrast", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_software_gl_renderer(c.gl_renderer), c.software) << '"' << c.gl_renderer << '"';
}

} // namespace
