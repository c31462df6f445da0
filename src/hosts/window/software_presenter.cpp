// The software presenter: the picture scaled on the CPU straight into the window's surface, no GL.
#include <SDL.h>

#include <vector>

#include "hosts/window/presenter.h"

namespace {

class SoftwarePresenter final : public Presenter {
  public:
    SoftwarePresenter(SDL_Window* window, bool integer_scaling) : Presenter(integer_scaling), window_(window)
    {
    }

    std::string name() const override { return "software"; }

  protected:
    bool output_size(int& width, int& height, bool& content_lost) override
    {
        // SDL makes the surface anew after a resize; the old one's pixels are gone.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (!surface)
            return false;
        content_lost = surface != surface_;
        surface_ = surface;
        width = surface->w;
        height = surface->h;
        direct_ = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                  surface->format->format == SDL_PIXELFORMAT_ARGB8888;
        if (!direct_)
            converted_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        return true;
    }

    void show(const std::vector<RowSpan>& spans, bool show_whole) override
    {
        rects_.clear();
        auto* pixels = static_cast<uint8_t*>(surface_->pixels);
        const int pitch = surface_->pitch;
        const bool locked = !SDL_MUSTLOCK(surface_) || SDL_LockSurface(surface_) == 0;
        for (const RowSpan& span : spans) {
            if (direct_) {
                scaler_.draw_rows(span.first, span.end,
                                  reinterpret_cast<uint32_t*>(pixels + span.first * pitch), pitch);
            } else {
                // A surface of another format (a 16-bit display, say) takes the rows converted.
                const int row_bytes = surface_->w * 4;
                uint32_t* rows =
                    converted_.data() + static_cast<size_t>(span.first) * static_cast<size_t>(surface_->w);
                scaler_.draw_rows(span.first, span.end, rows, row_bytes);
                if (locked)
                    SDL_ConvertPixels(surface_->w, span.end - span.first, SDL_PIXELFORMAT_ARGB8888, rows,
                                      row_bytes, surface_->format->format, pixels + span.first * pitch,
                                      pitch);
            }
            rects_.push_back(SDL_Rect{0, span.first, surface_->w, span.end - span.first});
        }
        if (SDL_MUSTLOCK(surface_) && locked)
            SDL_UnlockSurface(surface_);
        if (show_whole)
            SDL_UpdateWindowSurface(window_);
        else if (!rects_.empty())
            SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    }

  private:
    SDL_Window* window_;
    SDL_Surface* surface_ = nullptr;
    bool direct_ = true;
    std::vector<uint32_t> converted_;
    std::vector<SDL_Rect> rects_;
};

} // namespace

std::unique_ptr<Presenter> create_software_presenter(SDL_Window* window, bool integer_scaling)
{
    // The window's surface must be the window's own memory, not a texture of a
    // GL renderer that SDL would otherwise put behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_GetWindowSurface(window))
        return nullptr;
    return std::make_unique<SoftwarePresenter>(window, integer_scaling);
}
