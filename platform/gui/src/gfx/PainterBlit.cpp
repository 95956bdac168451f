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

// Walks the visible destination rows of a blit with the source pixels each reads, in order:
// rowOp(Pixel* out, const Pixel* in, int count). Stretched rows are gathered into a line first.
template <class RowOp>
static void blitRows(Surface& target, const std::vector<RECT>& parts, const RECT& dst, const Surface& src,
                     const RECT& srcRect, RowOp&& rowOp) {
    const int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    const int sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
    if (dw == sw && dh == sh) {
        const int dx = srcRect.left - dst.left, dy = srcRect.top - dst.top;
        for (const RECT& part : parts) {
            const RECT readable = intersectRects(RECT{part.left + dx, part.top + dy, part.right + dx, part.bottom + dy},
                                                 src.bounds());
            for (int sy = readable.top; sy < readable.bottom; ++sy)
                rowOp(target.row(sy - dy) + readable.left - dx, src.row(sy) + readable.left, readable.right - readable.left);
        }
        return;
    }
    std::vector<Pixel> line;
    for (const RECT& part : parts) {
        const auto columns = nearestMap(dst.left, dw, srcRect.left, sw, part.left, part.right);
        // The map only grows, so the columns that read inside the source are one run.
        const auto first = std::find_if(columns.begin(), columns.end(), [](int sx) { return sx >= 0; });
        const auto last = std::find_if(first, columns.end(), [&](int sx) { return sx >= src.width; });
        const int offset = int(first - columns.begin()), count = int(last - first);
        line.resize(columns.size());
        for (int y = part.top; y < part.bottom && count > 0; ++y) {
            const int sy = srcRect.top + int((2LL * (y - dst.top) + 1) * sh / (2LL * dh));
            if (sy < 0 || sy >= src.height) continue;
            const Pixel* srcRow = src.row(sy);
            for (int i = offset; i < offset + count; ++i) line[std::size_t(i)] = srcRow[columns[std::size_t(i)]];
            rowOp(target.row(y) + part.left + offset, line.data() + offset, count);
        }
    }
}

// A row operation made of a pixel operation op(Pixel& d, Pixel s).
template <class Op>
static auto eachPixel(Op op) {
    return [op](Pixel* out, const Pixel* in, int count) {
        for (int i = 0; i < count; ++i) op(out[i], in[i]);
    };
}

// Calls use(f) with f(p, s, d) computing the raster operation; the common ones get code of their own.
template <class Use>
static void withRop(DWORD rop, Use&& use) {
    switch (ropIndex(rop)) {
        case 0xEE: return use([](Pixel, Pixel s, Pixel d) { return s | d; });
        case 0x88: return use([](Pixel, Pixel s, Pixel d) { return s & d; });
        case 0x66: return use([](Pixel, Pixel s, Pixel d) { return s ^ d; });
        case 0x33: return use([](Pixel, Pixel s, Pixel) { return ~s; });
        case 0xC0: return use([](Pixel p, Pixel s, Pixel) { return p & s; });
        default: return use([rop](Pixel p, Pixel s, Pixel d) { return applyRop(rop, p, s, d); });
    }
}

template <class RowOp>
static void runBlit(Painter& painter, const std::vector<RECT>& parts, const RECT& dst, const Surface& src,
                    const RECT& srcRect, RowOp&& rowOp) {
    if (auto copy = detachedSource(src, painter.target(), srcRect))
        blitRows(painter.target(), parts, dst, *copy, srcRect, rowOp);
    else
        blitRows(painter.target(), parts, dst, src, srcRect, rowOp);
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
    const Pixel p = pixelOnSurface(m_target, pattern);
    if (rop == kRopSrcCopy) {
        runBlit(*this, parts, d, src, srcRect, [](Pixel* out, const Pixel* in, int count) {
            std::memcpy(out, in, sizeof(Pixel) * std::size_t(count));
        });
        return;
    }
    withRop(rop, [&](auto f) {
        runBlit(*this, parts, d, src, srcRect, eachPixel([&](Pixel& out, Pixel s) { out = f(p, s, out); }));
    });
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
        runBlit(*this, parts, d, src, srcRect, eachPixel([&](Pixel& out, Pixel s) { out = lerpPixel(out, s, ca); }));
        return;
    }
    // The source is premultiplied: scale it by the constant alpha, then add what its alpha leaves of the
    // destination.
    runBlit(*this, parts, d, src, srcRect, eachPixel([&](Pixel& out, Pixel s) {
        const Pixel scaled = ca == 255 ? s : scalePixel(s, ca);
        const unsigned sa = pixelAlpha(scaled);
        if (sa == 255) out = scaled;
        else if (sa != 0 || scaled != 0) out = addSaturated(scaled, scalePixel(out, 255 - sa));
    }));
}

void Painter::transparentBlit(const RECT& dst, const Surface& src, const RECT& srcRect, COLORREF key) {
    const RECT d = toSurface(dst);
    if (rectEmpty(d) || rectEmpty(srcRect) || src.empty()) return;
    std::vector<RECT> parts;
    forEachVisible(d, [&](const RECT& part) { parts.push_back(part); });
    const Pixel keyPixel = pixelFromColorRef(key) & 0x00FFFFFFu;
    runBlit(*this, parts, d, src, srcRect, eachPixel([&](Pixel& out, Pixel s) {
        if ((s & 0x00FFFFFFu) != keyPixel) out = s;
    }));
}

}  // namespace plat::gfx
