// The one painter of the layer: draws on a surface, every operation moved by the origin and cut by the clip, then
// done scanline by scanline. The GDI calls find their DC and call it; controls and the game kit may call it too.
#pragma once

#include "plat/gfx/Region.h"
#include "plat/gfx/Surface.h"

#include <cstdint>

namespace plat::gfx {

// An 8-bit coverage mask (0 = none, 255 = full), such as an anti-aliased glyph.
struct CoverageMask {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes from one row to the next
};

// How a line is drawn: the pen's colour, width in pixels and dash style. The gaps of a dashed line take gapColor
// when fillGaps is set (a DC's OPAQUE background mode) and are left alone otherwise.
struct LineStyle {
    enum class Dash { Solid, Dashed };
    COLORREF color = 0;
    int width = 1;
    Dash dash = Dash::Solid;
    bool fillGaps = false;
    COLORREF gapColor = 0;
};

// Mix modes of SetROP2 (the binary raster operations of pens and brushes).
constexpr int kMixBlack = 1, kMixNot = 6, kMixXor = 7, kMixNop = 11, kMixCopy = 13, kMixWhite = 16;

// The pixel a colour gives on a surface: the COLORREF's top byte becomes the alpha of a surface that has alpha.
inline Pixel pixelOnSurface(const Surface& s, COLORREF c) {
    const Pixel p = pixelFromColorRef(c);
    return s.hasAlpha ? p : (p & 0x00FFFFFFu);
}

class Painter {
public:
    // clip in surface coordinates; origin is added to every coordinate given to the painter.
    Painter(Surface& target, const Region& clip, POINT origin = {0, 0});

    Surface& target() { return m_target; }
    const Region& clip() const { return m_clip; }
    POINT origin() const { return m_origin; }
    // SetROP2's mode for fills, lines and pixels; kMixCopy unless a DC asks for another.
    void setMix(int mix) { m_mix = mix; }

    // Opaque fill; the colour's top byte goes to the alpha byte when the target has alpha.
    void fillRect(const RECT& rect, COLORREF color);
    // region in the painter's coordinates (moved by the origin like every other shape).
    void fillRegion(const Region& region, COLORREF color);
    // Source-over blend of one colour with a constant alpha (0-255).
    void blendRect(const RECT& rect, COLORREF color, std::uint8_t alpha);
    // Draws color where the mask covers, blended by coverage (text, anti-aliased shapes).
    void blendMask(int x, int y, const CoverageMask& mask, COLORREF color);
    void setPixel(int x, int y, COLORREF color);
    // CLR_INVALID (0xFFFFFFFF) outside the surface or the clip.
    COLORREF getPixel(int x, int y) const;
    // Inverts every other pixel of the rectangle's one-pixel frame (the focus rectangle; drawn twice it is gone).
    void invertDottedFrame(const RECT& rect);

    // Blits. src is read in its own surface coordinates (no origin), dst is moved by the origin. When the sizes
    // differ the source is stretched by nearest pixel. Source pixels outside the source surface are skipped.
    // rop: a ternary raster operation code (SRCCOPY ...); pattern: the brush colour for codes that use one.
    void blit(const RECT& dst, const Surface& src, const RECT& srcRect, DWORD rop, COLORREF pattern = 0);
    // A raster operation without a source (PatBlt, BLACKNESS, DSTINVERT ...).
    void patternBlit(const RECT& dst, DWORD rop, COLORREF pattern);
    // Constant alpha (0-255) and, with perPixelAlpha, the source's own premultiplied alpha.
    void alphaBlend(const RECT& dst, const Surface& src, const RECT& srcRect, std::uint8_t constantAlpha,
                    bool perPixelAlpha);
    // Copies every source pixel whose colour is not key (alpha ignored).
    void transparentBlit(const RECT& dst, const Surface& src, const RECT& srcRect, COLORREF key);

    // Shapes. A line leaves out its last point; dashPhase carries a dash pattern from one segment to the next.
    void drawLine(POINT from, POINT to, const LineStyle& pen, int* dashPhase = nullptr);
    // Two colours with alpha (0xAARRGGBB) spread from the first edge to the opposite one.
    void gradientRect(const RECT& rect, Pixel from, Pixel to, bool vertical);

private:
    // Calls f(surfaceRect) for each part of a rectangle (in surface coordinates) that lies inside the clip.
    template <class F>
    void forEachVisible(const RECT& surfaceRect, F&& f) const;
    RECT toSurface(const RECT& rect) const;
    void fillSpan(Pixel* row, int left, int right, Pixel value);
    void stampSquare(int cx, int cy, int width, COLORREF color);

    Surface& m_target;
    Region m_clip;
    POINT m_origin;
    int m_mix = kMixCopy;
};

// Raster operation codes of BitBlt and PatBlt.
constexpr DWORD kRopSrcCopy = 0x00CC0020, kRopSrcPaint = 0x00EE0086, kRopSrcAnd = 0x008800C6,
                kRopSrcInvert = 0x00660046, kRopSrcErase = 0x00440328, kRopNotSrcCopy = 0x00330008,
                kRopNotSrcErase = 0x001100A6, kRopMergeCopy = 0x00C000CA, kRopMergePaint = 0x00BB0226,
                kRopPatCopy = 0x00F00021, kRopPatPaint = 0x00FB0A09, kRopPatInvert = 0x005A0049,
                kRopDstInvert = 0x00550009, kRopBlackness = 0x00000042, kRopWhiteness = 0x00FF0062;

// The result of a ternary raster operation for pattern p, source s and destination d, bit by bit.
Pixel applyRop(DWORD rop, Pixel p, Pixel s, Pixel d);
// The result of a SetROP2 mix for pen colour p over destination d.
Pixel applyMix(int mix, Pixel p, Pixel d);

}  // namespace plat::gfx
