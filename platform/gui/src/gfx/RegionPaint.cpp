// Painting regions on a DC: FillRgn, PaintRgn and FrameRgn. The region is in the DC's logical coordinates; the
// painter moves it by the origin and cuts it by the clip like any other shape.
#include "plat/Errors.h"
#include "plat/GdiRegion.h"
#include "plat/LastError.h"

#include "DcAccess.h"

#include <optional>

namespace {

using plat::gfx::Region;

// Fills shape with the brush, or with the DC's selected brush when none is given.
BOOL fillShape(HDC hdc, const Region& shape, std::optional<HBRUSH> brush) {
    plat::gfx::DrawAccess access(hdc);
    if (!access) return FALSE;
    const auto color = brush ? plat::gfx::brushColor(*brush) : plat::gfx::selectedBrushColor(access.dc());
    if (!color) return FALSE;
    access.painter().fillRegion(shape, *color);
    return TRUE;
}

// What a frame leaves inside: the pixels whose neighbours width to the left and right and height above and below
// all lie in the region too.
Region innerPart(const Region& region, int width, int height) {
    Region inner = region;
    for (const POINT shift : {POINT{-width, 0}, POINT{width, 0}, POINT{0, -height}, POINT{0, height}}) {
        Region moved = region;
        moved.offset(shift.x, shift.y);
        inner = inner.intersected(moved);
    }
    return inner;
}

}  // namespace

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
    auto object = plat::gfx::findRegion(region);
    return object && fillShape(hdc, object->region, brush);
}

BOOL PaintRgn(HDC hdc, HRGN region) {
    auto object = plat::gfx::findRegion(region);
    return object && fillShape(hdc, object->region, std::nullopt);
}

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height) {
    if (width < 1 || height < 1) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    auto object = plat::gfx::findRegion(region);
    return object && fillShape(hdc, object->region.subtracted(innerPart(object->region, width, height)), brush);
}
