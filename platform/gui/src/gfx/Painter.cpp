// The painter's fills, blends and single pixels.
#include "PainterClip.h"

namespace plat::gfx {

// Paints solid fills, translucent blends, coverage masks and single pixels straight into the rows
// of a surface. Coordinates come in relative to m_origin and are shifted to surface coordinates
// before any clipping, since m_clip is held in those and cut to the target's bounds on
// construction. Fills and setPixel end in fillSpan, which applies m_mix; the blends and the dotted
// frame write their pixels without it.
Painter::Painter(Surface& target, const Region& clip, POINT origin)
    : m_target(target), m_clip(clip.intersected(target.bounds())), m_origin(origin) {}

RECT Painter::toSurface(const RECT& rect) const {
    return RECT{rect.left + m_origin.x, rect.top + m_origin.y, rect.right + m_origin.x, rect.bottom + m_origin.y};
}

Pixel applyMix(int mix, Pixel p, Pixel d) {
    switch (mix) {
        case kMixCopy: return p;
        case kMixXor: return p ^ d;
        case kMixNot: return ~d;
        case kMixNop: return d;
        case kMixBlack: return 0;
        case kMixWhite: return ~Pixel(0);
        default: break;
    }
    // The mix's number less one is its truth table over (pen, destination), pen in the high bit.
    const unsigned table = unsigned(mix - 1) & 0xF;
    // Each set table bit adds the pixel bits where pen and destination have that combination. Mix
    // 9 gives table 8, so only i = 3 counts and the result is p & d.
    Pixel out = 0;
    for (unsigned i = 0; i < 4; ++i)
        if (table >> i & 1) out |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
    return out;
}

// Covers left up to but not including right and checks neither, so callers must clip first.
void Painter::fillSpan(Pixel* row, int left, int right, Pixel value) {
    if (m_mix == kMixCopy) {
        std::fill(row + left, row + right, value);
        return;
    }
    // Without alpha the top byte must survive the mix: kMixNot turns 0xFF102030 into 0xFFEFDFCF,
    // not 0x00EFDFCF.
    const Pixel keep = m_target.hasAlpha ? 0 : 0xFF000000u;
    for (int x = left; x < right; ++x) row[x] = (applyMix(m_mix, value, row[x]) & ~keep) | (row[x] & keep);
}

void Painter::fillRect(const RECT& rect, COLORREF color) {
    const Pixel value = pixelOnSurface(m_target, color);
    forEachVisible(toSurface(rect), [&](const RECT& part) {
        for (int y = part.top; y < part.bottom; ++y) fillSpan(m_target.row(y), part.left, part.right, value);
    });
}

void Painter::fillRegion(const Region& region, COLORREF color) {
    Region moved = region;
    moved.offset(m_origin.x, m_origin.y);
    const Pixel value = pixelOnSurface(m_target, color);
    // Lies inside the surface because m_clip does, so the rows need no further bounds check.
    const Region visible = moved.intersected(m_clip);
    for (const RECT& r : visible.rects())
        for (int y = r.top; y < r.bottom; ++y) fillSpan(m_target.row(y), r.left, r.right, value);
}

void Painter::blendRect(const RECT& rect, COLORREF color, std::uint8_t alpha) {
    const Pixel value = pixelOnSurface(m_target, color);
    forEachVisible(toSurface(rect), [&](const RECT& part) {
        for (int y = part.top; y < part.bottom; ++y) {
            Pixel* row = m_target.row(y);
            for (int x = part.left; x < part.right; ++x) row[x] = lerpPixel(row[x], value, alpha);
        }
    });
}

void Painter::blendMask(int x, int y, const CoverageMask& mask, COLORREF color) {
    if (!mask.data) return;
    const Pixel value = pixelOnSurface(m_target, color);
    const RECT area = toSurface(RECT{x, y, x + mask.width, y + mask.height});
    forEachVisible(area, [&](const RECT& part) {
        for (int py = part.top; py < part.bottom; ++py) {
            Pixel* row = m_target.row(py);
            // Shifted back by area.left so that surface x indexes the mask: with area.left 10,
            // cover[12] is the mask's byte 2, even when clipping hides the first columns.
            const std::uint8_t* cover = mask.data + std::ptrdiff_t(py - area.top) * mask.pitch - area.left;
            for (int px = part.left; px < part.right; ++px) {
                const unsigned a = cover[px];
                if (a == 255) row[px] = value;
                else if (a) row[px] = lerpPixel(row[px], value, a);
            }
        }
    });
}

void Painter::setPixel(int x, int y, COLORREF color) {
    const int sx = x + m_origin.x, sy = y + m_origin.y;
    if (!m_target.contains(sx, sy) || !m_clip.contains(sx, sy)) return;
    fillSpan(m_target.row(sy), sx, sx + 1, pixelOnSurface(m_target, color));
}

// A point outside the surface or the clip gives 0xFFFFFFFF, which is CLR_INVALID in GDI.
COLORREF Painter::getPixel(int x, int y) const {
    const int sx = x + m_origin.x, sy = y + m_origin.y;
    if (!m_target.contains(sx, sy) || !m_clip.contains(sx, sy)) return 0xFFFFFFFFu;
    return colorRefFromPixel(m_target.at(sx, sy));
}

void Painter::invertDottedFrame(const RECT& rect) {
    const RECT r = toSurface(rect);
    if (rectEmpty(r)) return;
    // A checkerboard over the frame, as a halftone brush drawn with PATINVERT would give.
    auto invertRow = [&](int y, int left, int right) {
        forEachVisible(RECT{left, y, right, y + 1}, [&](const RECT& part) {
            Pixel* row = m_target.row(y);
            // The dots are counted from the frame's corner, not the part's, so a clipped redraw
            // hits the same pixels and a second call restores them.
            for (int x = part.left; x < part.right; ++x)
                if (((x - r.left) + (y - r.top)) % 2 == 0) row[x] ^= 0x00FFFFFFu;
        });
    };
    for (int y = r.top; y < r.bottom; ++y) {
        if (y == r.top || y == r.bottom - 1) {
            invertRow(y, r.left, r.right);
        } else {
            invertRow(y, r.left, r.left + 1);
            // A frame one pixel wide has a single column; inverting it twice would erase it.
            if (r.right - 1 > r.left) invertRow(y, r.right - 1, r.right);
        }
    }
}

}  // namespace plat::gfx
