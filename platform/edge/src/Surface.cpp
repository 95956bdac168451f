// Drawing between kit surfaces: each blit walks the destination's clipped rectangle once, mapping every pixel back
// to its source pixel, so a plain, stretched, keyed and blended blit are one loop.
#include "plat/edge/Surface.h"

#include "plat/gfx/ImageDecoder.h"

#include <algorithm>

namespace plat::edge {
namespace {

using gfx::Pixel;

std::uint32_t blendChannel(std::uint32_t src, std::uint32_t dst, std::uint32_t alpha) {
    return (src * alpha + dst * (255 - alpha) + 127) / 255;
}

Pixel blendOver(Pixel src, Pixel dst, std::uint32_t alpha) {
    const Pixel rgb = gfx::makePixel(blendChannel(gfx::pixelRed(src), gfx::pixelRed(dst), alpha),
                                     blendChannel(gfx::pixelGreen(src), gfx::pixelGreen(dst), alpha),
                                     blendChannel(gfx::pixelBlue(src), gfx::pixelBlue(dst), alpha));
    return rgb | 0xFF000000u;
}

RECT wholeOf(const gfx::Surface& s) { return RECT{0, 0, s.width, s.height}; }

RECT clampedSource(const gfx::Surface& s, const RECT* r) {
    RECT out = r ? *r : wholeOf(s);
    out.left = std::max<LONG>(out.left, 0), out.top = std::max<LONG>(out.top, 0);
    out.right = std::min<LONG>(out.right, s.width), out.bottom = std::min<LONG>(out.bottom, s.height);
    return out;
}

// The part of dst that lies within clip and the target.
RECT drawnPart(const gfx::Surface& target, const RECT& clip, const RECT& dst) {
    return RECT{std::max<LONG>({dst.left, clip.left, 0}), std::max<LONG>({dst.top, clip.top, 0}),
                std::min<LONG>({dst.right, clip.right, LONG(target.width)}),
                std::min<LONG>({dst.bottom, clip.bottom, LONG(target.height)})};
}

// The one loop of every blit: each pixel of dst within clip and the target maps back to its source pixel.
void blitInto(gfx::Surface& target, const RECT& clip, const RECT& dst, const Surface& src, const RECT* srcRect,
              int opacity) {
    const RECT from = clampedSource(src.Pixels(), srcRect);
    const int srcW = from.right - from.left, srcH = from.bottom - from.top;
    const int dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0 || opacity <= 0 || target.empty()) return;
    const std::uint32_t constant = std::uint32_t(std::min(opacity, 255));
    const std::optional<Color> key = src.ColorKey();
    const bool alphaSource = src.HasAlpha();
    const RECT drawn = drawnPart(target, clip, dst);
    const int top = drawn.top, bottom = drawn.bottom, left = drawn.left, right = drawn.right;
    for (int y = top; y < bottom; ++y) {
        const Pixel* srcRow = src.Pixels().row(from.top + int(std::int64_t(y - dst.top) * srcH / dstH));
        Pixel* out = target.row(y);
        for (int x = left; x < right; ++x) {
            const Pixel s = srcRow[from.left + int(std::int64_t(x - dst.left) * srcW / dstW)];
            if (key && (s & 0xFFFFFF) == *key) continue;
            const std::uint32_t alpha = alphaSource ? gfx::pixelAlpha(s) * constant / 255 : constant;
            if (alpha == 255) out[x] = s | 0xFF000000u;
            else if (alpha > 0) out[x] = blendOver(s, out[x], alpha);
        }
    }
}

}  // namespace

bool Surface::Create(int width, int height) {
    if (width <= 0 || height <= 0 || !gfx::imageSizeAllowed(std::uint64_t(width), std::uint64_t(height)))
        return false;
    m_pixels.allocate(width, height);
    m_pixels.hasAlpha = m_alpha;
    if (!m_alpha) std::fill(m_pixels.storage.begin(), m_pixels.storage.end(), 0xFF000000u);
    return true;
}

bool Surface::LoadImage(std::span<const std::uint8_t> bytes) {
    return adopt(gfx::decodeImage(bytes));
}

bool Surface::LoadImageFile(LPCWSTR path) {
    return adopt(gfx::decodeImageFile(path));
}

// A picture without alpha is opaque everywhere, also when it lands on an alpha surface.
bool Surface::adopt(std::optional<gfx::Surface> decoded) {
    if (!decoded) return false;
    const bool keepAlpha = m_alpha && decoded->hasAlpha;
    m_pixels = std::move(*decoded);
    if (!keepAlpha) {
        for (int y = 0; y < m_pixels.height; ++y)
            for (Pixel* p = m_pixels.row(y); p != m_pixels.row(y) + m_pixels.width; ++p) *p |= 0xFF000000u;
    }
    m_pixels.hasAlpha = m_alpha;
    return true;
}

bool Surface::Scale(int width, int height) {
    if (m_pixels.empty()) return false;
    Surface scaled(m_alpha);
    if (!scaled.Create(width, height)) return false;
    const gfx::Surface& from = m_pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            scaled.m_pixels.at(x, y) = from.at(int(std::int64_t(x) * from.width / width),
                                               int(std::int64_t(y) * from.height / height));
    m_pixels = std::move(scaled.m_pixels);
    return true;
}

void Surface::Blit(int x, int y, const Surface& src, const RECT* srcRect, int opacity) {
    const RECT from = clampedSource(src.m_pixels, srcRect);
    // A source rectangle cut at the left or top moves the picture, not the destination corner.
    const RECT asked = srcRect ? *srcRect : from;
    const int dx = x + (from.left - asked.left), dy = y + (from.top - asked.top);
    BlitStretched(RECT{dx, dy, dx + (from.right - from.left), dy + (from.bottom - from.top)}, src, &from, opacity);
}

void Surface::BlitStretched(const RECT& dst, const Surface& src, const RECT* srcRect, int opacity) {
    blitInto(m_pixels, RECT{0, 0, m_pixels.width, m_pixels.height}, dst, src, srcRect, opacity);
}

void BlitOnto(gfx::Surface& target, const RECT& clip, int x, int y, const Surface& src, const RECT* srcRect) {
    const RECT from = clampedSource(src.Pixels(), srcRect);
    const RECT asked = srcRect ? *srcRect : from;
    const int dx = x + (from.left - asked.left), dy = y + (from.top - asked.top);
    blitInto(target, clip, RECT{dx, dy, dx + (from.right - from.left), dy + (from.bottom - from.top)}, src, &from,
             kOpaque);
}

// Each target pixel takes the source pixels it covers, weighted by how much of each it covers; ink keeps its own
// colour (weighted by its opacity). A one-pixel stroke shown narrower than a pixel keeps its darkness: the opacity
// is raised by the shrink across (or down, whichever is more).
void BlitShrunkOnto(gfx::Surface& target, const RECT& clip, const RECT& dst, const Surface& src, const RECT& srcRect) {
    const RECT from = clampedSource(src.Pixels(), &srcRect);
    const std::int64_t srcW = from.right - from.left, srcH = from.bottom - from.top;
    const std::int64_t dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0 || target.empty()) return;
    const std::optional<Color> key = src.ColorKey();
    const bool alphaSource = src.HasAlpha();
    const RECT drawn = drawnPart(target, clip, dst);
    const int top = drawn.top, bottom = drawn.bottom, left = drawn.left, right = drawn.right;
    // In units of 1/dstW of a source pixel across (1/dstH down), target pixel t covers [t * srcW, (t + 1) * srcW)
    // and source pixel s covers [s * dstW, (s + 1) * dstW).
    auto overlap = [](std::int64_t t, std::int64_t srcSize, std::int64_t s, std::int64_t dstSize) {
        return std::max<std::int64_t>(0, std::min((t + 1) * srcSize, (s + 1) * dstSize) -
                                             std::max(t * srcSize, s * dstSize));
    };
    // A target pixel covers srcW x srcH units of weight, divided by the larger shrink (srcW / dstW or srcH / dstH).
    const std::int64_t whole = std::min(srcH * dstW, srcW * dstH);
    for (int y = top; y < bottom; ++y) {
        const std::int64_t ty = y - dst.top;
        const std::int64_t sy0 = ty * srcH / dstH, sy1 = std::min(srcH, ((ty + 1) * srcH + dstH - 1) / dstH);
        Pixel* out = target.row(y);
        for (int x = left; x < right; ++x) {
            const std::int64_t tx = x - dst.left;
            const std::int64_t sx0 = tx * srcW / dstW, sx1 = std::min(srcW, ((tx + 1) * srcW + dstW - 1) / dstW);
            std::int64_t ink = 0, red = 0, green = 0, blue = 0;
            for (std::int64_t sy = sy0; sy < sy1; ++sy) {
                const std::int64_t wy = overlap(ty, srcH, sy, dstH);
                const Pixel* row = src.Pixels().row(from.top + int(sy));
                for (std::int64_t sx = sx0; sx < sx1; ++sx) {
                    const Pixel p = row[from.left + sx];
                    if (key && (p & 0xFFFFFF) == *key) continue;
                    const std::int64_t weight = wy * overlap(tx, srcW, sx, dstW) * (alphaSource ? gfx::pixelAlpha(p) : 255);
                    ink += weight;
                    red += weight * gfx::pixelRed(p), green += weight * gfx::pixelGreen(p), blue += weight * gfx::pixelBlue(p);
                }
            }
            if (ink == 0) continue;
            const std::uint32_t alpha = std::uint32_t(std::min<std::int64_t>(255, (ink + whole / 2) / whole));
            const Pixel colour = gfx::makePixel(std::uint32_t(red / ink), std::uint32_t(green / ink), std::uint32_t(blue / ink));
            if (alpha == 255) out[x] = colour | 0xFF000000u;
            else if (alpha > 0) out[x] = blendOver(colour, out[x], alpha);
        }
    }
}

void Surface::Fill(Color color, const RECT* rect, int opacity) {
    if (m_pixels.empty() || opacity <= 0) return;
    const RECT r = clampedSource(m_pixels, rect);
    const Pixel solid = 0xFF000000u | (color & 0xFFFFFF);
    const std::uint32_t alpha = std::uint32_t(std::min(opacity, 255));
    for (int y = r.top; y < r.bottom; ++y) {
        Pixel* out = m_pixels.row(y);
        for (int x = r.left; x < r.right; ++x) out[x] = alpha == 255 ? solid : blendOver(solid, out[x], alpha);
    }
}

}  // namespace plat::edge
