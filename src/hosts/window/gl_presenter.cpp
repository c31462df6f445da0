// The GL presenter: the picture scaled on the CPU into one streaming texture the window's size, drawn once.
#include <SDL.h>

#include <string>
#include <string_view>

#include "hosts/window/presenter.h"
#include "port/renderer_choice.h"

namespace {

constexpr unsigned gl_renderer_query = 0x1F01; // GL_RENDERER

// The GL_RENDERER string of the renderer's context, current on this thread; empty for a renderer without GL.
std::string gl_renderer_of(const SDL_RendererInfo& info)
{
    if (std::string_view(info.name).rfind("opengl", 0) != 0)
        return {};
    using GetString = const unsigned char* (*)(unsigned);
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = get_string ? get_string(gl_renderer_query) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

class GlPresenter final : public Presenter {
  public:
    GlPresenter(SDL_Renderer* renderer, const SDL_RendererInfo& info, bool integer_scaling)
        : Presenter(integer_scaling), renderer_(renderer), name_(info.name),
          vsync_((info.flags & SDL_RENDERER_PRESENTVSYNC) != 0)
    {
    }

    ~GlPresenter() override
    {
        if (texture_)
            SDL_DestroyTexture(texture_);
        SDL_DestroyRenderer(renderer_);
    }

    std::string name() const override { return name_; }
    bool waits_for_refresh() const override { return vsync_; }

  protected:
    bool output_size(int& width, int& height, bool& content_lost) override
    {
        if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0)
            return false;
        if (!texture_ || width != texture_w_ || height != texture_h_) {
            if (texture_)
                SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         width, height);
            if (!texture_)
                return false;
            SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
            // Every pixel is drawn as it is, whatever its alpha.
            SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
            texture_w_ = width;
            texture_h_ = height;
            content_lost = true;
        }
        return true;
    }

    void show(const std::vector<RowSpan>& spans, bool) override
    {
        // One upload: the rows from the first change to the last, all of them
        // written, since a locked area need not keep what it held.
        if (!spans.empty()) {
            const SDL_Rect rows{0, spans.front().first, texture_w_, spans.back().end - spans.front().first};
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture_, &rows, &pixels, &pitch) == 0) {
                scaler_.draw_rows(rows.y, rows.y + rows.h, static_cast<uint32_t*>(pixels), pitch);
                SDL_UnlockTexture(texture_);
            }
        }
        // One draw: the texture covers the whole window, borders and all.
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

  private:
    SDL_Renderer* renderer_;
    SDL_Texture* texture_ = nullptr;
    int texture_w_ = 0;
    int texture_h_ = 0;
    std::string name_;
    bool vsync_;
};

} // namespace

std::unique_ptr<Presenter> create_gl_presenter(SDL_Window* window, bool integer_scaling,
                                               bool refuse_software_gl)
{
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!renderer)
        return nullptr;
    SDL_RendererInfo info{};
    // SDL's own software renderer (SDL_RENDER_DRIVER=software) is no GL: it
    // would scale and copy the whole window for every picture, where the
    // software presenter puts up the rows that changed.
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::string_view(info.name) == "software" ||
        (refuse_software_gl && is_software_gl_renderer(gl_renderer_of(info)))) {
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return std::make_unique<GlPresenter>(renderer, info, integer_scaling);
}
