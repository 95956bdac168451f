// Area-averaging shrink in two passes, across then down, each a weighted sum over the source pixels that an
// output pixel's span overlaps. Premultiplied pixels average correctly without separating alpha.
#include "AreaShrink.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace plat::text {
namespace {

using Channels = std::array<float, 4>;  // blue, green, red, alpha

struct Tap {
    int source;
    float weight;
};

// For each of `to` output pixels, the source pixels of a line of `from` that its span covers, with the share
// of the span each one holds.
std::vector<std::vector<Tap>> spans(int from, int to) {
    const double step = double(from) / to;
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    for (int o = 0; o < to; ++o) {
        const double start = o * step, end = (o + 1) * step;
        for (int i = int(start); i < from && i < end; ++i) {
            const double overlap = std::min(end, i + 1.0) - std::max(start, double(i));
            if (overlap > 0) taps[std::size_t(o)].push_back({i, float(overlap / step)});
        }
    }
    return taps;
}

void addWeighted(Channels& sum, gfx::Pixel p, float weight) {
    for (int c = 0; c < 4; ++c) sum[std::size_t(c)] += float((p >> (8 * c)) & 0xFF) * weight;
}

void addWeighted(Channels& sum, const Channels& value, float weight) {
    for (std::size_t c = 0; c < 4; ++c) sum[c] += value[c] * weight;
}

gfx::Pixel toPixel(const Channels& sum) {
    gfx::Pixel p = 0;
    for (int c = 0; c < 4; ++c)
        p |= gfx::Pixel(std::clamp(std::lround(sum[std::size_t(c)]), 0L, 255L)) << (8 * c);
    return p;
}

}  // namespace

gfx::Surface shrinkByArea(const gfx::Surface& source, int width, int height) {
    const auto columns = spans(source.width, width), rows = spans(source.height, height);
    std::vector<Channels> across(std::size_t(width) * std::size_t(source.height), Channels{});
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < width; ++x)
            for (const Tap& tap : columns[std::size_t(x)])
                addWeighted(across[std::size_t(y) * width + x], source.at(tap.source, y), tap.weight);

    gfx::Surface out(width, height);
    out.hasAlpha = true;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Channels sum{};
            for (const Tap& tap : rows[std::size_t(y)])
                addWeighted(sum, across[std::size_t(tap.source) * width + x], tap.weight);
            out.at(x, y) = toPixel(sum);
        }
    return out;
}

}  // namespace plat::text
