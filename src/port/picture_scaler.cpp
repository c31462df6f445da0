// Scales the 320x200 picture on the CPU into 32-bit output rows, and redraws only the rows that changed.
#include "port/picture_scaler.h"

#include <algorithm>
#include <cstring>

#include "port/png_file.h"

namespace {

constexpr uint32_t opaque_black = 0xFF000000u;
constexpr uint32_t full_weight = 256;

} // namespace

std::vector<ScaleTap> scale_taps(int picture, int upscale, int target)
{
    std::vector<ScaleTap> taps;
    if (picture <= 0 || upscale < picture || target <= 0)
        return taps;
    taps.resize(static_cast<size_t>(target));
    const int64_t multiple = upscale / picture;
    for (int o = 0; o < target; ++o) {
        ScaleTap& tap = taps[static_cast<size_t>(o)];
        if (upscale == target) {
            tap.source = static_cast<uint16_t>(std::min<int64_t>(o / multiple, picture - 1));
            continue;
        }
        // The linear step samples the upscaled copy at (o + 0.5) * upscale / target - 0.5,
        // here in units of 1 / (2 * target) so that it stays exact.
        const int64_t position = (2 * int64_t{o} + 1) * upscale - target;
        const int64_t unit = 2 * int64_t{target};
        if (position <= 0) {
            tap.source = 0;
            continue;
        }
        const int64_t texel = position / unit;
        const int64_t next_texel = std::min<int64_t>(texel + 1, upscale - 1);
        const int64_t weight = ((position % unit) * 2 * full_weight + unit) / (2 * unit);
        const int64_t source = std::min<int64_t>(texel / multiple, picture - 1);
        const int64_t next_source = std::min<int64_t>(next_texel / multiple, picture - 1);
        if (source == next_source || weight == 0) {
            tap.source = static_cast<uint16_t>(source);
        } else if (weight >= full_weight) {
            tap.source = static_cast<uint16_t>(next_source);
        } else {
            tap.source = static_cast<uint16_t>(source);
            tap.weight = static_cast<uint16_t>(weight);
        }
    }
    return taps;
}

uint32_t blend_pixels(uint32_t a, uint32_t b, uint32_t weight_of_b)
{
    // Red and blue side by side in one multiply, green in another; no lane overflows.
    const uint32_t keep = full_weight - weight_of_b;
    const uint32_t red_blue =
        (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight_of_b + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t green =
        (((a & 0x0000FF00u) * keep + (b & 0x0000FF00u) * weight_of_b + 0x00008000u) >> 8) & 0x0000FF00u;
    return opaque_black | red_blue | green;
}

void PictureScaler::set_layout(int output_w, int output_h, const PictureLayout& layout)
{
    output_w_ = std::max(output_w, 0);
    output_h_ = std::max(output_h, 0);
    // The picture never reaches past the output, whatever the layout says.
    target_.x = std::clamp(layout.target.x, 0, output_w_);
    target_.y = std::clamp(layout.target.y, 0, output_h_);
    target_.w = std::clamp(layout.target.w, 0, output_w_ - target_.x);
    target_.h = std::clamp(layout.target.h, 0, output_h_ - target_.y);
    const int upscale_w = std::max(layout.upscale_width, picture_width);
    const int upscale_h = std::max(layout.upscale_height, picture_height);
    // A cut target keeps the scale of the whole one.
    column_taps_ = scale_taps(picture_width, upscale_w, std::max(layout.target.w, 1));
    row_taps_ = scale_taps(picture_height, upscale_h, std::max(layout.target.h, 1));
    column_taps_.resize(static_cast<size_t>(target_.w));
    row_taps_.resize(static_cast<size_t>(target_.h));
    scaled_rows_.assign(static_cast<size_t>(source_rows) * static_cast<size_t>(target_.w), opaque_black);
    everything_changed_ = true;
}

void PictureScaler::update(const uint8_t* pixels, const std::array<uint8_t, 768>& palette,
                           const SourceRows& rows, bool palette_changed)
{
    if (palette_changed) {
        for (size_t i = 0; i < colours_.size(); ++i) {
            const uint8_t* rgb = &palette[3 * i];
            colours_[i] = opaque_black | static_cast<uint32_t>(vga_component_to_8bit(rgb[0])) << 16 |
                          static_cast<uint32_t>(vga_component_to_8bit(rgb[1])) << 8 |
                          vga_component_to_8bit(rgb[2]);
        }
    }
    const bool all_rows = palette_changed || everything_changed_;
    for (int row = 0; row < source_rows; ++row) {
        if (!all_rows && !rows[static_cast<size_t>(row)])
            continue;
        scale_source_row(row, pixels);
        changed_since_taken_[static_cast<size_t>(row)] = 1;
    }
}

void PictureScaler::scale_source_row(int row, const uint8_t* pixels)
{
    const uint8_t* source = pixels + static_cast<size_t>(row) * picture_width;
    uint32_t* out = scaled_rows_.data() + static_cast<size_t>(row) * static_cast<size_t>(target_.w);
    for (const ScaleTap& tap : column_taps_) {
        const uint32_t colour = colours_[source[tap.source]];
        *out++ =
            tap.weight == 0 ? colour : blend_pixels(colour, colours_[source[tap.source + 1]], tap.weight);
    }
}

bool PictureScaler::shows_changed_source(int output_row, const SourceRows& rows) const
{
    const int row = output_row - target_.y;
    if (row < 0 || row >= target_.h)
        return false;
    const ScaleTap& tap = row_taps_[static_cast<size_t>(row)];
    return rows[tap.source] || (tap.weight != 0 && rows[tap.source + 1u]);
}

std::vector<RowSpan> PictureScaler::take_changed_rows()
{
    std::vector<RowSpan> spans;
    if (everything_changed_) {
        if (output_h_ > 0)
            spans.push_back(RowSpan{0, output_h_});
    } else {
        for (int y = 0; y < output_h_; ++y) {
            if (!shows_changed_source(y, changed_since_taken_))
                continue;
            if (!spans.empty() && spans.back().end == y)
                spans.back().end = y + 1;
            else
                spans.push_back(RowSpan{y, y + 1});
        }
    }
    changed_since_taken_.fill(0);
    everything_changed_ = false;
    return spans;
}

void PictureScaler::draw_rows(int first, int end, uint32_t* out, int pitch) const
{
    first = std::max(first, 0);
    end = std::min(end, output_h_);
    const auto width = static_cast<size_t>(output_w_);
    const auto left = static_cast<size_t>(target_.x);
    const auto inside = static_cast<size_t>(target_.w);
    for (int y = first; y < end; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) +
                                                 static_cast<ptrdiff_t>(y - first) * pitch);
        const int row = y - target_.y;
        if (row < 0 || row >= target_.h || inside == 0) {
            std::fill_n(line, width, opaque_black);
            continue;
        }
        std::fill_n(line, left, opaque_black);
        std::fill(line + left + inside, line + width, opaque_black);
        const ScaleTap& tap = row_taps_[static_cast<size_t>(row)];
        const uint32_t* upper = scaled_rows_.data() + static_cast<size_t>(tap.source) * inside;
        if (tap.weight == 0) {
            std::memcpy(line + left, upper, inside * sizeof(uint32_t));
            continue;
        }
        const uint32_t* lower = upper + inside;
        for (size_t x = 0; x < inside; ++x)
            line[left + x] = blend_pixels(upper[x], lower[x], tap.weight);
    }
}
