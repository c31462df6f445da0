// Scales the 320x200 picture on the CPU into 32-bit output rows, and redraws only the rows that changed.
#include "port/picture_scaler.h"

#include <algorithm>
#include <cstring>

#include "port/png_file.h"

namespace {

constexpr uint32_t opaque_black = 0xFF000000u;
constexpr uint32_t full_weight = 256;

// The whole number of output pixels that every source pixel gets across, or
// 0 when the taps do anything else (a blended seam, a cut target).
int whole_factor_of(const std::vector<ScaleTap>& taps)
{
    if (taps.empty() || taps.size() % picture_width != 0)
        return 0;
    const size_t factor = taps.size() / picture_width;
    for (size_t o = 0; o < taps.size(); ++o)
        if (taps[o].weight != 0 || taps[o].source != o / factor)
            return 0;
    return static_cast<int>(factor);
}

template <int factor>
void repeat_pixels_by(const uint8_t* source, const std::array<uint32_t, 256>& colours, uint32_t* out)
{
    for (int x = 0; x < picture_width; ++x) {
        const uint32_t colour = colours[source[x]];
        for (int i = 0; i < factor; ++i)
            out[factor * x + i] = colour;
    }
}

// Each colour looked up once and stored `factor` times: the window scales the
// changed rows of every picture, and at 960 wide this is its common case.
KORVANTIS_WIDE_VECTORS void repeat_pixels(int factor, const uint8_t* source,
                                          const std::array<uint32_t, 256>& colours, uint32_t* out)
{
    switch (factor) {
    case 2:
        return repeat_pixels_by<2>(source, colours, out);
    case 3:
        return repeat_pixels_by<3>(source, colours, out);
    case 4:
        return repeat_pixels_by<4>(source, colours, out);
    default:
        for (int x = 0; x < picture_width; ++x)
            out = std::fill_n(out, factor, colours[source[x]]);
    }
}

// blend_pixels over a whole row, a byte at a time: every channel of a pixel
// (alpha too, 0xFF in both) is the same sum in 16 bits, so the compiler
// blends many pixels at once. A seam row at 720 high is a row in four.
KORVANTIS_WIDE_VECTORS void blend_row(const uint32_t* upper, const uint32_t* lower, uint32_t weight_of_lower,
                                      uint32_t* out, size_t pixels)
{
    const auto* a = reinterpret_cast<const uint8_t*>(upper);
    const auto* b = reinterpret_cast<const uint8_t*>(lower);
    auto* blended = reinterpret_cast<uint8_t*>(out);
    const auto keep = static_cast<uint16_t>(full_weight - weight_of_lower);
    const auto weight = static_cast<uint16_t>(weight_of_lower);
    for (size_t i = 0; i < pixels * sizeof(uint32_t); ++i)
        blended[i] = static_cast<uint8_t>(static_cast<uint16_t>(a[i] * keep + b[i] * weight + 0x80) >> 8);
}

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
    whole_factor_ = whole_factor_of(column_taps_);
    shown_in_.fill(RowSpan{});
    for (int row = 0; row < target_.h; ++row) {
        const ScaleTap& tap = row_taps_[static_cast<size_t>(row)];
        const int y = target_.y + row;
        for (const int source : {int{tap.source}, tap.weight != 0 ? tap.source + 1 : -1}) {
            if (source < 0 || source >= source_rows)
                continue;
            RowSpan& shown = shown_in_[static_cast<size_t>(source)];
            if (shown.first >= shown.end)
                shown = RowSpan{y, y + 1};
            else
                shown.end = y + 1;
        }
    }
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
        const uint8_t* source = pixels + static_cast<size_t>(row) * picture_width;
        uint8_t* scaled_source = scaled_source_.data() + static_cast<size_t>(row) * picture_width;
        if (!all_rows && std::memcmp(source, scaled_source, picture_width) == 0)
            continue;
        std::memcpy(scaled_source, source, picture_width);
        scale_source_row(row, pixels);
        changed_since_taken_[static_cast<size_t>(row)] = 1;
    }
}

void PictureScaler::scale_source_row(int row, const uint8_t* pixels)
{
    const uint8_t* source = pixels + static_cast<size_t>(row) * picture_width;
    uint32_t* out = scaled_rows_.data() + static_cast<size_t>(row) * static_cast<size_t>(target_.w);
    if (whole_factor_ > 0)
        return repeat_pixels(whole_factor_, source, colours_, out);
    for (const ScaleTap& tap : column_taps_) {
        const uint32_t colour = colours_[source[tap.source]];
        *out++ =
            tap.weight == 0 ? colour : blend_pixels(colour, colours_[source[tap.source + 1]], tap.weight);
    }
}

std::vector<RowSpan> PictureScaler::take_changed_rows()
{
    std::vector<RowSpan> spans;
    take_changed_rows(spans);
    return spans;
}

void PictureScaler::take_changed_rows(std::vector<RowSpan>& spans)
{
    spans.clear();
    if (everything_changed_) {
        if (output_h_ > 0)
            spans.push_back(RowSpan{0, output_h_});
    } else {
        // Each source row shows in a run of output rows, and the runs follow
        // each other down the picture: the changed rows' runs, joined.
        for (int row = 0; row < source_rows; ++row) {
            const RowSpan& shown = shown_in_[static_cast<size_t>(row)];
            if (!changed_since_taken_[static_cast<size_t>(row)] || shown.first >= shown.end)
                continue;
            if (!spans.empty() && spans.back().end >= shown.first)
                spans.back().end = std::max(spans.back().end, shown.end);
            else
                spans.push_back(shown);
        }
    }
    changed_since_taken_.fill(0);
    everything_changed_ = false;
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
        blend_row(upper, upper + inside, tap.weight, line + left, inside);
    }
}
