// Whether GL would draw on a graphics card here, told without loading GL, and whether a GL renderer is
// software.
#include "port/renderer_choice.h"

#include <array>
#include <cctype>
#include <cstdlib>

#include "os/os.h"

namespace {

// Mesa's names for its CPU rasterisers, as GALLIUM_DRIVER takes them and as
// they show in GL_RENDERER ("llvmpipe (LLVM 15.0.6, 256 bits)").
constexpr std::array<std::string_view, 4> software_rasterisers{"llvmpipe", "softpipe", "swrast",
                                                               "software rasterizer"};

std::string lower_case(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool names_a_software_rasteriser(std::string_view text)
{
    const std::string lower = lower_case(text);
    for (const std::string_view name : software_rasterisers)
        if (lower.find(name) != std::string::npos)
            return true;
    return false;
}

} // namespace

GraphicsMachine GraphicsMachine::this_machine()
{
    GraphicsMachine machine;
    machine.environment = [](const char* name) -> const char* { return std::getenv(name); };
    machine.graphics_card = os::graphics_card_present();
    return machine;
}

bool gl_may_run_on_a_graphics_card(const GraphicsMachine& machine)
{
    const char* always_software = machine.environment("LIBGL_ALWAYS_SOFTWARE");
    if (always_software && *always_software != '\0' && std::string_view(always_software) != "0")
        return false;
    if (const char* driver = machine.environment("GALLIUM_DRIVER");
        driver && names_a_software_rasteriser(driver))
        return false;
    // SDL told to draw in software: its renderer would scale the whole window
    // on the CPU for every picture, where the software presenter draws the
    // rows that changed, the same pixels.
    if (const char* driver = machine.environment("SDL_RENDER_DRIVER");
        driver && lower_case(driver) == "software")
        return false;
    return machine.graphics_card;
}

bool is_software_gl_renderer(std::string_view gl_renderer)
{
    return names_a_software_rasteriser(gl_renderer);
}
