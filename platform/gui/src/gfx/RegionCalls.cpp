// The HRGN calls: thin wrappers that find the region object and call the Region behind it.
#include "plat/GdiRegion.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace plat::gfx {

// Turns HRGN handles into shared RegionObjects and carries each call over to the Region value
// inside. Creating calls check their arguments, build a Region by value and register it through
// createRegionObject; the other calls look their handles up here first and then read or replace
// the region in place. The returned shared_ptr keeps the object alive until the call ends. A
// failed lookup has already set ERROR_INVALID_HANDLE, so callers just return their own failure
// value.
std::shared_ptr<RegionObject> findRegion(HRGN region) {
    auto object = findGdiObject<RegionObject>(reinterpret_cast<HGDIOBJ>(region), GdiKind::Region);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

HRGN createRegionObject(Region region) {
    return reinterpret_cast<HRGN>(registerGdiObject(std::make_shared<RegionObject>(std::move(region))));
}

}  // namespace plat::gfx

using plat::gfx::createRegionObject;
using plat::gfx::findRegion;
using plat::gfx::Region;

namespace {

// Rectangles given with their edges either way round cover the same area.
RECT ordered(int left, int top, int right, int bottom) {
    // Edges (10, 20, 4, 5) come out as (4, 5, 10, 20).
    return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    return createRegionObject(Region(ordered(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    // The corners go on unordered because roundRect normalizes the rectangle and takes the
    // absolute corner sizes itself.
    return createRegionObject(Region::roundRect(RECT{left, top, right, bottom}, ellipseWidth, ellipseHeight));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    return createRegionObject(Region::ellipse(RECT{left, top, right, bottom}));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    if (!rect) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    // A single polygon is a list of one, so the address of the by-value count serves as the counts
    // array for the length of the call.
    return CreatePolyPolygonRgn(points, &count, 1, fillMode);
}

HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode) {
    if (!points || !counts || polygons <= 0 || (fillMode != ALTERNATE && fillMode != WINDING))
        return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    // A zero count passes: polyPolygon draws no edges for a polygon of fewer than two points, but
    // still steps past its points to reach the next one.
    for (int i = 0; i < polygons; ++i)
        if (counts[i] < 0) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return createRegionObject(Region::polyPolygon(points, counts, polygons, fillMode));
}

namespace {

// The rectangles of region data, or false when the header or the size does not hold together.
bool rectsOfRegionData(DWORD count, const RGNDATA* data, std::vector<RECT>& rects) {
    // This must come first: it makes the header readable and keeps the subtraction from count
    // below from wrapping around.
    if (!data || count < sizeof(RGNDATAHEADER)) return false;
    RGNDATAHEADER header;
    std::memcpy(&header, data, sizeof header);
    if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES) return false;
    // Dividing the space left avoids the overflow that multiplying nCount could cause. With a
    // 32-byte header and 16-byte rectangles, a count of 70 leaves 38 bytes, so two rectangles pass
    // and three fail.
    if (header.nCount > (count - sizeof(RGNDATAHEADER)) / sizeof(RECT)) return false;
    rects.resize(header.nCount);
    if (header.nCount)
        std::memcpy(rects.data(), reinterpret_cast<const char*>(data) + sizeof(RGNDATAHEADER),
                    header.nCount * sizeof(RECT));
    // Empty rectangles add nothing; the others may overlap or come in any order.
    std::erase_if(rects, [](const RECT& r) { return r.left >= r.right || r.top >= r.bottom; });
    return true;
}

}  // namespace

HRGN ExtCreateRegion(const XFORM* transform, DWORD count, const RGNDATA* data) {
    std::vector<RECT> rects;
    // Any transform is refused, even an identity one.
    if (transform || !rectsOfRegionData(count, data, rects)) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    return createRegionObject(Region::fromRects(rects));
}

DWORD GetRegionData(HRGN region, DWORD count, LPRGNDATA data) {
    auto object = findRegion(region);
    if (!object) return 0;
    const auto& rects = object->region.rects();
    const DWORD rectBytes = DWORD(rects.size() * sizeof(RECT));
    const DWORD needed = DWORD(sizeof(RGNDATAHEADER)) + rectBytes;
    // A null buffer asks for the size, so count is not looked at. Two rectangles of 16 bytes after
    // a 32-byte header need 64.
    if (!data) return needed;
    if (count < needed) return SetLastError(ERROR_INSUFFICIENT_BUFFER), 0;
    const RGNDATAHEADER header{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(rects.size()), rectBytes,
                               object->region.bounds()};
    std::memcpy(data, &header, sizeof header);
    if (rectBytes) std::memcpy(reinterpret_cast<char*>(data) + sizeof header, rects.data(), rectBytes);
    // Success returns the caller's count, which may be larger than the bytes written.
    return count;
}

int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode) {
    auto target = findRegion(dst);
    auto a = findRegion(src1);
    if (!target || !a) return ERROR;
    // A copy returns before src2 is looked up, so src2 may be null here.
    if (mode == RGN_COPY) {
        target->region = a->region;
        return target->region.kind();
    }
    auto b = findRegion(src2);
    if (!b) return ERROR;
    switch (mode) {
        case RGN_AND: target->region = a->region.intersected(b->region); break;
        case RGN_OR: target->region = a->region.united(b->region); break;
        case RGN_XOR: target->region = a->region.xored(b->region); break;
        case RGN_DIFF: target->region = a->region.subtracted(b->region); break;
        // An unknown mode leaves the target as it was.
        default: SetLastError(ERROR_INVALID_PARAMETER); return ERROR;
    }
    return target->region.kind();
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto object = findRegion(region);
    if (!object) return ERROR;
    object->region.offset(dx, dy);
    return object->region.kind();
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto object = findRegion(region);
    if (!object) return FALSE;
    // The object stays and only its region is replaced, so the handle remains valid.
    object->region = Region(ordered(left, top, right, bottom));
    return TRUE;
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto object = findRegion(region);
    return object && object->region.contains(x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
    auto object = findRegion(region);
    if (!object || !rect) return FALSE;
    return object->region.intersects(ordered(rect->left, rect->top, rect->right, rect->bottom));
}

int GetRgnBox(HRGN region, LPRECT box) {
    auto object = findRegion(region);
    if (!object || !box) return ERROR;
    *box = object->region.bounds();
    return object->region.kind();
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = findRegion(a);
    auto rb = findRegion(b);
    // ERROR is 0, so a bad handle reads as unequal; findRegion's last error marks the difference.
    if (!ra || !rb) return ERROR;
    return ra->region == rb->region;
}
