// Internal: how every painter operation walks the visible parts of its rectangle, and the blend arithmetic that
// fills, masks and blits share.
#pragma once

#include "plat/gfx/Painter.h"

#include <algorithm>

namespace plat::gfx {

// round(x / 255) for x in 0..255*255, without a division.
inline unsigned div255(unsigned x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// d + (s - d) * a / 255 on each of the four bytes.
inline Pixel lerpPixel(Pixel d, Pixel s, unsigned a) {
    Pixel out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned dc = (d >> shift) & 0xFF, sc = (s >> shift) & 0xFF;
        out |= Pixel(div255(sc * a + dc * (255 - a))) << shift;
    }
    return out;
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
