// Resizing a picture by taking the nearest source pixel: icons loaded at the system's size and bitmaps made at
// a size other than their image's.
#pragma once

#include "plat/gfx/Surface.h"

#include <cstdint>

namespace plat::gfx {

inline Surface scaledNearest(const Surface& source, int width, int height) {
    Surface out(width, height);
    out.hasAlpha = source.hasAlpha;
    if (source.empty()) return out;
    for (int y = 0; y < height; ++y) {
        const Pixel* from = source.row(int(std::int64_t(y) * source.height / height));
        Pixel* to = out.row(y);
        for (int x = 0; x < width; ++x) to[x] = from[std::int64_t(x) * source.width / width];
    }
    return out;
}

}  // namespace plat::gfx
