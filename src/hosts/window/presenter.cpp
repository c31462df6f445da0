// What both presenters share: the layout for the output's size, and the rows to redraw.
#include "hosts/window/presenter.h"

#include "port/picture_layout.h"

bool Presenter::present(const Layer& pixels, const std::array<uint8_t, 768>& palette,
                        const PictureScaler::SourceRows& changed_rows, bool palette_changed, bool show_whole)
{
    int width = 0;
    int height = 0;
    bool content_lost = false;
    if (!output_size(width, height, content_lost) || width <= 0 || height <= 0)
        return false;
    if (content_lost || width != scaler_.output_width() || height != scaler_.output_height()) {
        const PictureLayout layout =
            integer_scaling_ ? layout_integer(width, height) : layout_smooth(width, height);
        scaler_.set_layout(width, height, layout);
        show_whole = true;
    }
    scaler_.update(pixels.data(), palette, changed_rows, palette_changed);
    scaler_.take_changed_rows(spans_);
    // Rows the game rewrote with the same pixels: the screen shows this picture already.
    if (spans_.empty() && !show_whole)
        return true;
    show(spans_, show_whole);
    return true;
}
