// Whether GL would draw on a graphics card here, told without loading GL, and whether a GL renderer is
// software.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// What decides for GL on this machine: Mesa's environment variables and
// whether the system shows a graphics card. Tests fill one in by hand.
struct GraphicsMachine {
    std::function<const char*(const char*)> environment;
    bool graphics_card = false; // os::graphics_card_present()
    static GraphicsMachine this_machine();
};

// False where GL can only be a rasteriser on the CPU: no graphics card, or
// Mesa (or SDL's renderer) told to draw in software. Loading GL to ask it would cost more time and
// memory than the whole game, so the answer comes from outside GL.
bool gl_may_run_on_a_graphics_card(const GraphicsMachine& machine);

// A GL_RENDERER string of a rasteriser on the CPU (llvmpipe, softpipe, swrast).
bool is_software_gl_renderer(std::string_view gl_renderer);
