// The painter's blits: raster operations, stretching, alpha blending and colour keys.
#include "PainterClip.h"

#include <cstring>
#include <optional>
#include <vector>

namespace plat::gfx {
namespace {

unsigned ropIndex(DWORD rop) { return (rop >> 16) & 0xFF; }
// Whether the operation's result depends on the source (its truth table differs between S=0 and S=1).
bool ropUsesSource(DWORD rop) { return ((ropIndex(rop) >> 2) & 0x33) != (ropIndex(rop) & 0x33); }

// For each destination column or row of a blit, the source column or row it reads (nearest pixel).
std::vector<int> nearestMap(int dstStart, int dstSize, int srcStart, int srcSize, int from, int to) {
    std::vector<int> map(std::size_t(to - from));
    for (int d = from; d < to; ++d) {
        const long long offset = (2LL * (d - dstStart) + 1) * srcSize / (2LL * dstSize);
        map[std::size_t(d - from)] = srcStart + int(offset);
    }
    return map;
}

// A copy of the source when it is the target itself, so that overlapping blits read what was there before.
std::optional<Surface> detachedSource(const Surface& src, const Surface& target, const RECT& srcRect) {
    if (src.pixels != target.pixels) return std::nullopt;
    const RECT area = intersectRects(srcRect, src.bounds());
    Surface copy(src.width, src.height);
    copy.hasAlpha = src.hasAlpha;
    for (int y = area.top; y < area.bottom; ++y)
        std::memcpy(copy.row(y) + area.left, src.row(y) + area.left, sizeof(Pixel) * std::size_t(area.right - area.left));
    return copy;
}

}  // namespace

Pixel applyRop(DWORD rop, Pixel p, Pixel s, Pixel d) {
    switch (ropIndex(rop)) {
        case 0xCC: return s;
        case 0xEE: return s | d;
        case 0x88: return s & d;
        case 0x66: return s ^ d;
        case 0x44: return s & ~d;
        case 0x33: return ~s;
        case 0x11: return ~(s | d);
        case 0xC0: return p & s;
        case 0xBB: return ~s | d;
        case 0xF0: return p;
        case 0x5A: return p ^ d;
        case 0x55: return ~d;
        case 0x00: return 0;
        case 0xFF: return ~Pixel(0);
        default: break;
    }
    // The index byte is the truth table over (pattern, source, destination), pattern in the high bit.
    const unsigned table = ropIndex(rop);
    Pixel out = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (table >> i & 1) out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return out;
}

// Walks the visible destination pixels of a blit with the source pixel each one reads: op(Pixel& d, Pixel s).
template <class Op>
static void blitPixels(Surface& target, const std::vector<RECT>& parts, const RECT& dst, const Surface& src,
                       const RECT& srcRect, Op&& op) {
    const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    const int sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    for (const RECT& part : parts) {
        const auto columns = nearestMap(dst.left, dw, srcRect.left, sw, part.left, part.right);
        for (int y = part.top; y < part.bottom; ++y) {
            const int sy = srcRect.top + int((2LL * (y - dst.top) + 1) * sh / (2LL * dh));
            if (sy < 0 || sy >= src.height) continue;
            const Pixel* srcRow = src.row(sy);
            Pixel* row = target.row(y);
            for (int x = part.left; x < part.right; ++x) {
                const int sx = columns[std::size_t(x - part.left)];
                if (sx >= 0 && sx < src.width) op(row[x], srcRow[sx]);
            }
        }
    }
}

template <class Op>
static void runBlit(Painter& painter, const std::vector<RECT>& parts, const RECT& dst, const Surface& src,
                    const RECT& srcRect, Op&& op) {
    if (auto copy = detachedSource(src, painter.target(), srcRect))
        blitPixels(painter.target(), parts, dst, *copy, srcRect, op);
    else
        blitPixels(painter.target(), parts, dst, src, srcRect, op);
}

void Painter::blit(const RECT& dst, const Surface& src, const RECT& srcRect, DWORD rop, COLORREF pattern) {
    if (!ropUsesSource(rop)) {
        patternBlit(dst, rop, pattern);
        return;
    }
    const RECT d = toSurface(dst);
    if (rectEmpty(d) || rectEmpty(srcRect) || src.empty()) return;
    std::vector<RECT> parts;
    forEachVisible(d, [&](const RECT& part) { parts.push_back(part); });
    const bool sameSize = d.right - d.left == srcRect.right - srcRect.left && d.bottom - d.top == srcRect.bottom - srcRect.top;
    if (rop == kRopSrcCopy && sameSize && src.pixels != m_target.pixels) {
        // The common case: straight row copies of the part that lies on the source.
        const int dx = srcRect.left - d.left, dy = srcRect.top - d.top;
        for (const RECT& part : parts) {
            const RECT readable = intersectRects(RECT{part.left + dx, part.top + dy, part.right + dx, part.bottom + dy},
                                                 src.bounds());
            for (int sy = readable.top; sy < readable.bottom; ++sy)
                std::memcpy(m_target.row(sy - dy) + readable.left - dx, src.row(sy) + readable.left,
                            sizeof(Pixel) * std::size_t(readable.right - readable.left));
        }
        return;
    }
    const Pixel p = pixelOnSurface(m_target, pattern);
    runBlit(*this, parts, d, src, srcRect, [&](Pixel& out, Pixel s) { out = applyRop(rop, p, s, out); });
}

void Painter::patternBlit(const RECT& dst, DWORD rop, COLORREF pattern) {
    const Pixel p = pixelOnSurface(m_target, pattern);
    forEachVisible(toSurface(dst), [&](const RECT& part) {
        for (int y = part.top; y < part.bottom; ++y) {
            Pixel* row = m_target.row(y);
            for (int x = part.left; x < part.right; ++x) row[x] = applyRop(rop, p, 0, row[x]);
        }
    });
}

void Painter::alphaBlend(const RECT& dst, const Surface& src, const RECT& srcRect, std::uint8_t constantAlpha,
                         bool perPixelAlpha) {
    const RECT d = toSurface(dst);
    if (rectEmpty(d) || rectEmpty(srcRect) || src.empty() || constantAlpha == 0) return;
    std::vector<RECT> parts;
    forEachVisible(d, [&](const RECT& part) { parts.push_back(part); });
    const unsigned ca = constantAlpha;
    if (!perPixelAlpha) {
        runBlit(*this, parts, d, src, srcRect, [&](Pixel& out, Pixel s) { out = lerpPixel(out, s, ca); });
        return;
    }
    // The source is premultiplied: scale it by the constant alpha, then add what its alpha leaves of the
    // destination.
    runBlit(*this, parts, d, src, srcRect, [&](Pixel& out, Pixel s) {
        const unsigned sa = ca == 255 ? pixelAlpha(s) : div255(pixelAlpha(s) * ca);
        if (sa == 255 && ca == 255) {
            out = s;
            return;
        }
        Pixel result = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const unsigned sc = ca == 255 ? (s >> shift) & 0xFF : div255(((s >> shift) & 0xFF) * ca);
            const unsigned value = sc + div255(((out >> shift) & 0xFF) * (255 - sa));
            result |= Pixel(std::min(value, 255u)) << shift;
        }
        out = result;
    });
}

void Painter::transparentBlit(const RECT& dst, const Surface& src, const RECT& srcRect, COLORREF key) {
    const RECT d = toSurface(dst);
    if (rectEmpty(d) || rectEmpty(srcRect) || src.empty()) return;
    std::vector<RECT> parts;
    forEachVisible(d, [&](const RECT& part) { parts.push_back(part); });
    const Pixel keyPixel = pixelFromColorRef(key) & 0x00FFFFFFu;
    runBlit(*this, parts, d, src, srcRect, [&](Pixel& out, Pixel s) {
        if ((s & 0x00FFFFFFu) != keyPixel) out = s;
    });
}

}  // namespace plat::gfx
