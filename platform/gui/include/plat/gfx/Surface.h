// A surface: 32-bit pixels in rows, the one thing every drawing operation of the layer writes to. Bitmaps, DIB
// sections, the screen and the back buffers of painting are all surfaces.
#pragma once

#include "plat/GuiTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::gfx {

// A pixel as a 32-bit DIB holds it: 0xAARRGGBB, stored B, G, R, A in memory.
using Pixel = std::uint32_t;

inline constexpr Pixel makePixel(unsigned r, unsigned g, unsigned b, unsigned a = 0) {
    return (Pixel(a) << 24) | (Pixel(r) << 16) | (Pixel(g) << 8) | Pixel(b);
}
inline constexpr unsigned pixelRed(Pixel p) { return (p >> 16) & 0xFF; }
inline constexpr unsigned pixelGreen(Pixel p) { return (p >> 8) & 0xFF; }
inline constexpr unsigned pixelBlue(Pixel p) { return p & 0xFF; }
inline constexpr unsigned pixelAlpha(Pixel p) { return p >> 24; }
// A COLORREF is 0x00BBGGRR; its top byte becomes the pixel's alpha (the device's rule for 32-bit alpha DIBs).
inline constexpr Pixel pixelFromColorRef(COLORREF c) {
    return makePixel(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24);
}
inline constexpr COLORREF colorRefFromPixel(Pixel p) {
    return COLORREF(pixelRed(p)) | (COLORREF(pixelGreen(p)) << 8) | (COLORREF(pixelBlue(p)) << 16);
}

// Rows may run bottom-up in memory (a bottom-up DIB): then pitch is negative and pixels points at the top row.
// A surface either owns its pixels (storage) or views memory that someone else owns (a DIB section's bits).
struct Surface {
    int width = 0;
    int height = 0;
    std::ptrdiff_t pitch = 0;  // in pixels, from one row to the next one down
    Pixel* pixels = nullptr;   // the top row
    // The alpha byte carries meaning (a 32-bit DIB section or a decoded image with alpha); drawing keeps it.
    bool hasAlpha = false;
    std::vector<Pixel> storage;

    Surface() = default;
    // An owned surface, every pixel 0.
    Surface(int w, int h) { allocate(w, h); }
    Surface(const Surface& other) { *this = other; }
    Surface& operator=(const Surface& other) {
        if (this == &other) return *this;
        allocate(other.width, other.height);
        hasAlpha = other.hasAlpha;
        for (int y = 0; y < height; ++y)
            std::copy(other.row(y), other.row(y) + width, row(y));
        return *this;
    }
    Surface(Surface&& other) noexcept { *this = std::move(other); }
    Surface& operator=(Surface&& other) noexcept {
        const bool owned = other.pixels == other.storage.data();
        width = other.width, height = other.height, pitch = other.pitch, hasAlpha = other.hasAlpha;
        storage = std::move(other.storage);
        pixels = owned ? storage.data() : other.pixels;
        other.width = other.height = 0, other.pitch = 0, other.pixels = nullptr;
        return *this;
    }

    void allocate(int w, int h) {
        width = w > 0 ? w : 0;
        height = h > 0 ? h : 0;
        storage.assign(std::size_t(width) * std::size_t(height), 0);
        pitch = width;
        pixels = storage.data();
    }
    // A view of memory owned elsewhere; bottomUp: the memory holds the bottom row first.
    void view(Pixel* memory, int w, int h, bool bottomUp) {
        storage.clear();
        width = w, height = h;
        pitch = bottomUp ? -std::ptrdiff_t(w) : std::ptrdiff_t(w);
        pixels = bottomUp && h > 0 ? memory + std::ptrdiff_t(h - 1) * w : memory;
    }

    bool empty() const { return width <= 0 || height <= 0 || !pixels; }
    Pixel* row(int y) { return pixels + std::ptrdiff_t(y) * pitch; }
    const Pixel* row(int y) const { return pixels + std::ptrdiff_t(y) * pitch; }
    Pixel& at(int x, int y) { return row(y)[x]; }
    Pixel at(int x, int y) const { return row(y)[x]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    RECT bounds() const { return RECT{0, 0, width, height}; }
};

}  // namespace plat::gfx
