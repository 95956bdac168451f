// What every image decoder's target asks of a decoded image: within the size limits, every pixel readable.
#pragma once

#include "plat/gfx/ImageDecoder.h"

#include <cstdlib>
#include <optional>

inline void checkDecodedImage(const std::optional<plat::gfx::Surface>& image) {
    if (!image) return;
    if (!plat::gfx::imageSizeAllowed(std::uint64_t(image->width), std::uint64_t(image->height))) std::abort();
    plat::gfx::Pixel all = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) all |= image->at(x, y);
    volatile plat::gfx::Pixel kept = all;
    (void)kept;
}
