// The picture for the canvas: the frame buffer through the palette, redrawn only where it changed,
// and scaled to the page's device pixels when a whole multiple does not fit.
#include "hosts/web/web_picture.h"

#include <algorithm>
#include <cstring>

#include "port/png_file.h"

namespace {
constexpr int frame_width = 320;
} // namespace

// Keeps a copy of the raw palette for take_changes to compare with, then fills both colour tables
// from it. Every pixel already converted is out of date afterwards, so the caller converts all
// rows again.
void WebPicture::take_palette(const std::array<uint8_t, 768>& palette)
{
    last_palette_ = palette;
    // The DAC's 6-bit components widened as the screenshots widen them, so the
    // canvas and a screenshot of the same moment agree pixel for pixel.
    for (size_t i = 0; i < colours_.size(); ++i) {
        const uint32_t red = vga_component_to_8bit(palette[3 * i]);
        const uint32_t green = vga_component_to_8bit(palette[3 * i + 1]);
        const uint32_t blue = vga_component_to_8bit(palette[3 * i + 2]);
        // Red goes in the lowest byte: components 0xFF, 0x80, 0x00 give 0xFF0080FF, which a
        // little-endian memory holds as FF 80 00 FF.
        colours_[i] = red | green << 8 | blue << 16 | 0xFF000000u;
        scaler_palette_[3 * i] = palette[3 * i + 2];
        scaler_palette_[3 * i + 1] = palette[3 * i + 1];
        scaler_palette_[3 * i + 2] = palette[3 * i];
    }
}

// Brings last_frame_ and rgba_ up to date together, so a row must be compared with last_frame_
// before it is converted.
void WebPicture::convert_row(const Layer& frame, int row)
{
    const size_t first = static_cast<size_t>(row) * frame_width;
    std::copy_n(frame.begin() + static_cast<long>(first), frame_width,
                last_frame_.begin() + static_cast<long>(first));
    for (size_t i = first; i < first + frame_width; ++i) {
        const uint32_t colour = colours_[frame[i]];
        std::memcpy(&rgba_[4 * i], &colour, sizeof colour); // little-endian: R, G, B, A
    }
}

// Widens to the smallest span holding both, gap included: {3, 5} and {10, 12} give {3, 12}.
void WebPicture::ColumnSpan::add(const ColumnSpan& other)
{
    if (other.first == other.end)
        return;
    // An empty span takes the other as it is; its own first of 0 would otherwise stretch the
    // result to the left edge.
    if (first == end) {
        *this = other;
        return;
    }
    first = std::min(first, other.first);
    end = std::max(end, other.end);
}

void WebPicture::scale_to(const PictureLayout& layout)
{
    const int w = layout.target.w;
    const int h = layout.target.h;
    scaled_ = w > 0 && h > 0;
    if (scaled_) {
        // The buffer holds the picture alone, without borders, so the picture sits at its origin.
        PictureLayout placed = layout;
        placed.target.x = 0;
        placed.target.y = 0;
        scaler_.set_layout(w, h, placed);
        scaled_pixels_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF000000u);
        row_taps_ = scale_taps(Machine::frame_rows, layout.upscale_height, h);
        // Cleared first, because add only ever widens and spans of the former size would stay in.
        shown_columns_ = {};
        const std::vector<ScaleTap> column_taps = scale_taps(frame_width, layout.upscale_width, w);
        for (int x = 0; x < w; ++x) {
            const ScaleTap& tap = column_taps[static_cast<size_t>(x)];
            shown_columns_[tap.source].add({x, x + 1});
            // An output column tapping source 10 with a weight blends in 11 too, so it counts for
            // both. The last source column has no right neighbour.
            if (tap.weight != 0 && tap.source + 1 < frame_width)
                shown_columns_[tap.source + 1u].add({x, x + 1});
        }
    } else {
        scaled_pixels_ = {};
        row_taps_ = {};
    }
    take_all_next();
}

// Turns half-open ends into counts: rows 10 to 14 with columns {3, 12} are stored as 10, 4, 3, 9.
void WebPicture::add_run(int first, int end, ColumnSpan columns)
{
    int32_t* run = &runs_.runs[static_cast<size_t>(PictureRuns::fields * runs_.count)];
    run[0] = first;
    run[1] = end - first;
    run[2] = columns.first;
    run[3] = columns.end - columns.first;
    ++runs_.count;
}

const uint8_t* WebPicture::scaled_rgba() const
{
    return scaled_ ? reinterpret_cast<const uint8_t*>(scaled_pixels_.data()) : nullptr;
}

const PictureRuns* WebPicture::take_changes(Machine& machine)
{
    PictureScaler::SourceRows rows{};
    bool palette_is_new = false;
    machine.take_changes(rows, palette_is_new);
    // A palette written again with the same values does not force a whole redraw.
    const bool everything = !taken_once_ || (palette_is_new && machine.palette != last_palette_);
    PictureScaler::SourceRows changed{};
    if (everything) {
        take_palette(machine.palette);
        for (int row = 0; row < Machine::frame_rows; ++row)
            convert_row(machine.frame_buffer, row);
        taken_once_ = true;
        changed.fill(1);
        changed_columns_.fill({0, frame_width});
    } else {
        changed_columns_.fill({});
        for (int row = 0; row < Machine::frame_rows; ++row) {
            if (rows[static_cast<size_t>(row)] == 0)
                continue;
            const size_t first = static_cast<size_t>(row) * frame_width;
            // A row written with what it already held needs no drawing.
            const uint8_t* now = &machine.frame_buffer[first];
            const uint8_t* was = &last_frame_[first];
            if (std::memcmp(now, was, frame_width) == 0)
                continue;
            // Only the columns that differ are put: a moving ball changes a few.
            int from = 0;
            // Both scans stop inside the row, since memcmp has just found a difference.
            // Differences at 100 and 103 give {100, 104}.
            while (now[from] == was[from])
                ++from;
            int end = frame_width;
            while (now[end - 1] == was[end - 1])
                --end;
            changed_columns_[static_cast<size_t>(row)] = {from, end};
            // Only after the scans: this overwrites the old row they compare with.
            convert_row(machine.frame_buffer, row);
            changed[static_cast<size_t>(row)] = 1;
        }
    }

    runs_.count = 0;
    if (scaled_) {
        // The scaler reads last_frame_, so the rows above must be converted by now.
        scaler_.update(last_frame_.data(), scaler_palette_, changed, everything);
        const int width = scaler_.output_width();
        for (const RowSpan& span : scaler_.take_changed_rows()) {
            uint32_t* first_row =
                scaled_pixels_.data() + static_cast<size_t>(span.first) * static_cast<size_t>(width);
            scaler_.draw_rows(span.first, span.end, first_row, width * static_cast<int>(sizeof(uint32_t)));
            // The output columns that show a changed column of a row these output rows show.
            ColumnSpan columns;
            for (int y = span.first; y < span.end; ++y) {
                const ScaleTap& tap = row_taps_[static_cast<size_t>(y)];
                for (const size_t source : {size_t{tap.source}, size_t{tap.source} + 1u}) {
                    if (source >= changed_columns_.size() || (source != tap.source && tap.weight == 0))
                        continue;
                    const ColumnSpan& changed_here = changed_columns_[source];
                    // At three output columns to one, unblended, changed columns {10, 12} show in
                    // {30, 33} and {33, 36}, which makes {30, 36}.
                    if (changed_here.first != changed_here.end)
                        columns.add({shown_columns_[static_cast<size_t>(changed_here.first)].first,
                                     shown_columns_[static_cast<size_t>(changed_here.end - 1)].end});
                }
            }
            if (columns.first != columns.end)
                add_run(span.first, span.end, columns);
        }
    } else {
        int run_start = -1;
        ColumnSpan columns;
        // Goes one step past the last row, so that a run reaching the bottom is closed as well.
        for (int row = 0; row <= Machine::frame_rows; ++row) {
            const bool is_changed = row < Machine::frame_rows && changed[static_cast<size_t>(row)] != 0;
            if (is_changed && run_start < 0)
                run_start = row;
            // A run is one rectangle: neighbouring rows changed in {10, 12} and {40, 41} are put
            // as columns {10, 41}.
            if (is_changed)
                columns.add(changed_columns_[static_cast<size_t>(row)]);
            if (!is_changed && run_start >= 0) {
                add_run(run_start, row, columns);
                run_start = -1;
                columns = {};
            }
        }
    }
    // The runs belong to this object, and the next take overwrites them.
    return runs_.count > 0 ? &runs_ : nullptr;
}
