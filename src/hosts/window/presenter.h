// The two ways the window shows the picture: scaled on the CPU into the window itself, or through GL.
//
// Both scale with PictureScaler, so both look the same, and both redraw only
// the rows of the picture that changed. The software way touches no GL at
// all, which on a machine without a graphics card saves the CPU time and the
// memory that a GL rasteriser on the CPU would take.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/platform.h"
#include "port/picture_scaler.h"

class Presenter {
  public:
    explicit Presenter(bool integer_scaling) : integer_scaling_(integer_scaling) {}
    virtual ~Presenter() = default;
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Shows the picture, with the source rows and palette that changed since
    // the last call. `show_whole` puts the whole window up again (it was
    // uncovered or resized). True when the picture is on the screen: also when
    // it differs in nothing from the one shown already, which counts as presented.
    bool present(const Layer& pixels, const std::array<uint8_t, 768>& palette,
                 const PictureScaler::SourceRows& changed_rows, bool palette_changed, bool show_whole);

    // "software", or the name of the SDL renderer (for the benchmarks).
    virtual std::string name() const = 0;
    // Whether presenting waits for the display's refresh by itself.
    virtual bool waits_for_refresh() const { return false; }

  protected:
    // The size in pixels of what the picture is drawn into; false when there
    // is none. `content_lost`: it was made anew, so everything is redrawn.
    virtual bool output_size(int& width, int& height, bool& content_lost) = 0;
    // Draws the scaler's rows of `spans` into the output and shows them;
    // with `show_whole`, the whole output goes up.
    virtual void show(const std::vector<RowSpan>& spans, bool show_whole) = 0;

    PictureScaler scaler_;

  private:
    bool integer_scaling_;
    std::vector<RowSpan> spans_;
};

// Into the window's own surface, with no GL: SDL's window framebuffer (shared
// memory on X11), updated row span by row span. Nothing when the window has
// no such surface.
std::unique_ptr<Presenter> create_software_presenter(SDL_Window* window, bool integer_scaling);
// Through SDL's accelerated renderer with vsync: one streaming texture the
// size of the window, one upload of the changed rows and one draw a picture.
// Never SDL's own software renderer, which the software presenter outdoes;
// with `refuse_software_gl`, nothing when the GL renderer turns out to run on
// the CPU. The window should have been made with SDL_WINDOW_OPENGL.
std::unique_ptr<Presenter> create_gl_presenter(SDL_Window* window, bool integer_scaling,
                                               bool refuse_software_gl);
