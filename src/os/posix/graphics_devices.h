// Whether Linux shows a graphics card: the kernel's DRM nodes, or NVIDIA's own driver.
#pragma once

#include <string>
#include <vector>

// `dri_nodes` are the names in /dev/dri; `nvidia_device` is /dev/nvidiactl.
bool names_a_graphics_card(const std::vector<std::string>& dri_nodes, bool nvidia_device);
