// Region objects (HRGN): making them from rectangles, shapes and region data, combining and querying them, and
// painting them on a DC.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/gfx/GdiObjects.h"
#include "plat/gfx/Region.h"

#include <memory>

// CombineRgn modes.
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Region data: a header and nCount rectangles right behind it.
#define RDH_RECTANGLES 1
struct RGNDATAHEADER {
    DWORD dwSize;    // sizeof(RGNDATAHEADER)
    DWORD iType;     // RDH_RECTANGLES
    DWORD nCount;    // rectangles that follow
    DWORD nRgnSize;  // bytes of rectangles
    RECT rcBound;
};
struct RGNDATA {
    RGNDATAHEADER rdh;
    char Buffer[1];
};
typedef RGNDATA* LPRGNDATA;
typedef RGNDATA* PRGNDATA;
struct XFORM;  // region transforms are not offered: ExtCreateRegion takes none

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode);
// transform must be null; count is the size of data in bytes.
HRGN ExtCreateRegion(const XFORM* transform, DWORD count, const RGNDATA* data);

// The kind of the result (NULLREGION, SIMPLEREGION, COMPLEXREGION) or ERROR. dst may be one of the sources.
int CombineRgn(HRGN dst, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
int GetRgnBox(HRGN region, LPRECT box);
BOOL EqualRgn(HRGN a, HRGN b);
// With data null: the bytes needed. Otherwise fills data and returns count, or 0 when count is too small.
DWORD GetRegionData(HRGN region, DWORD count, LPRGNDATA data);

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush);
// The region's inner border width wide and height high, filled with the brush.
BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height);
// Fills with the DC's selected brush.
BOOL PaintRgn(HDC hdc, HRGN region);

namespace plat::gfx {

struct RegionObject : GdiObject {
    RegionObject() : GdiObject(GdiKind::Region) {}
    explicit RegionObject(Region r) : GdiObject(GdiKind::Region), region(std::move(r)) {}
    Region region;
};

// The region behind a handle; null (and ERROR_INVALID_HANDLE) when it is no region.
std::shared_ptr<RegionObject> findRegion(HRGN region);
// A new HRGN holding a copy of region.
HRGN createRegionObject(Region region);

}  // namespace plat::gfx
