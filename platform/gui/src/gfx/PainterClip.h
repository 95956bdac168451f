// Internal: how every painter operation walks the visible parts of its rectangle, and the blend arithmetic that
// fills, masks and blits share.
#pragma once

#include "plat/gfx/Painter.h"

#include <algorithm>

namespace plat::gfx {

// Two channels at once: the bytes at bits 0-7 and 16-23 of x, each round(value / 255) of a 16-bit lane.
inline std::uint32_t div255Lanes(std::uint32_t x) {
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Each of the four bytes times a / 255, rounded.
inline Pixel scalePixel(Pixel p, unsigned a) {
    return div255Lanes((p & 0x00FF00FFu) * a) | (div255Lanes(((p >> 8) & 0x00FF00FFu) * a) << 8);
}

// d + (s - d) * a / 255 on each of the four bytes.
inline Pixel lerpPixel(Pixel d, Pixel s, unsigned a) {
    const unsigned b = 255 - a;
    return div255Lanes((s & 0x00FF00FFu) * a + (d & 0x00FF00FFu) * b) |
           (div255Lanes(((s >> 8) & 0x00FF00FFu) * a + ((d >> 8) & 0x00FF00FFu) * b) << 8);
}

// a + b on each of the four bytes, stopping at 255.
inline Pixel addSaturated(Pixel a, Pixel b) {
    auto lanes = [](std::uint32_t x, std::uint32_t y) {
        std::uint32_t sum = x + y;  // each lane at most 510
        const std::uint32_t carry = sum & 0x01000100u;
        return (sum | (carry - (carry >> 8))) & 0x00FF00FFu;
    };
    return lanes(a & 0x00FF00FFu, b & 0x00FF00FFu) | (lanes((a >> 8) & 0x00FF00FFu, (b >> 8) & 0x00FF00FFu) << 8);
}

inline RECT intersectRects(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
    return r;
}
inline bool rectEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

template <class F>
void Painter::forEachVisible(const RECT& surfaceRect, F&& f) const {
    const RECT wanted = intersectRects(surfaceRect, m_target.bounds());
    if (rectEmpty(wanted) || m_target.empty()) return;
    for (const RECT& c : m_clip.rects()) {
        if (c.bottom <= wanted.top) continue;
        if (c.top >= wanted.bottom) break;
        const RECT part = intersectRects(c, wanted);
        if (!rectEmpty(part)) f(part);
    }
}

}  // namespace plat::gfx
