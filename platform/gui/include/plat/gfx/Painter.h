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

class Painter {
public:
    // clip in surface coordinates; origin is added to every coordinate given to the painter.
    Painter(Surface& target, const Region& clip, POINT origin = {0, 0});

    Surface& target() { return m_target; }
    const Region& clip() const { return m_clip; }
    POINT origin() const { return m_origin; }

    // Opaque fill; the colour's top byte goes to the alpha byte when the target has alpha.
    void fillRect(const RECT& rect, COLORREF color);
    void fillRegion(const Region& region, COLORREF color);
    // Source-over blend of one colour with a constant alpha (0-255).
    void blendRect(const RECT& rect, COLORREF color, std::uint8_t alpha);
    // Draws color where the mask covers, blended by coverage (text, anti-aliased shapes).
    void blendMask(int x, int y, const CoverageMask& mask, COLORREF color);
    void setPixel(int x, int y, COLORREF color);
    // CLR_INVALID (0xFFFFFFFF) outside the surface or the clip.
    COLORREF getPixel(int x, int y) const;

private:
    Surface& m_target;
    Region m_clip;
    POINT m_origin;
};

}  // namespace plat::gfx
