// Owning holders for SDL objects, each destroyed by its own SDL function.
#pragma once

#include <SDL.h>

#include <memory>

struct SdlDestroyer {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

using WindowHolder = std::unique_ptr<SDL_Window, SdlDestroyer>;
using RendererHolder = std::unique_ptr<SDL_Renderer, SdlDestroyer>;
using TextureHolder = std::unique_ptr<SDL_Texture, SdlDestroyer>;
