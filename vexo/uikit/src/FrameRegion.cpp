// Framing a region: what is left of the region after it is eroded by the frame's width and height is its border.
#include "Regions.h"
#include "RegionBlock.h"

#include "plat/Gdi.h"

namespace {

// inner becomes inner intersected with source moved by (dx, dy).
bool intersectShifted(CRegionBlock& inner, const CRegionBlock& source, int dx, int dy) {
    CRegionBlock shifted;
    if (!shifted.CopyFrom(source)) return false;
    shifted.Translate(dx, dy);
    return IntersectRegion(inner, inner, shifted);
}

}  // namespace

BOOL FrameRegion(HDC dc, HRGN region, HBRUSH brush, int frameWidth, int frameHeight) {
    if (!dc) return FALSE;
    CRegionBlock source;
    if (!source.Load(region) || source.Count() == 0) return FALSE;

    CRegionBlock inner;
    if (!inner.CopyFrom(source)) return FALSE;
    inner.Translate(-frameWidth, 0);
    if (!intersectShifted(inner, source, frameWidth, 0) || !intersectShifted(inner, source, 0, -frameHeight) ||
        !intersectShifted(inner, source, 0, frameHeight))
        return FALSE;

    CRegionBlock frame;
    if (!SubtractRegion(frame, source, inner)) return FALSE;
    const HRGN border = frame.CreateRegion();
    if (!border) return FALSE;
    const BOOL filled = FillRgn(dc, border, brush);
    DeleteObject(border);
    return filled;
}
