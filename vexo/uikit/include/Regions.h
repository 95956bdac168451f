// Polygon, round-rectangle and elliptic regions and region framing, built in software and handed to the graphics
// library as region data. The pages fill and frame them on every paint.
#pragma once

#include "plat/GdiRegion.h"

// The polygon mode of the winding rule; every other mode fills by the even-odd rule.
inline constexpr int kRegionWindingMode = 100;

// Each function returns a region the caller owns and deletes, or null when memory ran out.

// points holds the polygons one after the other, counts the vertices of each; a polygon of fewer than two
// vertices adds nothing.
HRGN CreatePolyPolygonRegion(const POINT* points, const int* counts, int polygonCount, int mode);
HRGN CreatePolygonRegion(const POINT* points, int count, int mode);
// Corners rounded by ellipses of ellipseWidth x ellipseHeight; below 2 in either a plain rectangle.
HRGN CreateRoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
HRGN CreateEllipticRegion(int left, int top, int right, int bottom);

// Fills the region's inner border, frameWidth across and frameHeight down, with the brush. False, drawing
// nothing, for a null DC, an empty region or when memory ran out.
BOOL FrameRegion(HDC dc, HRGN region, HBRUSH brush, int frameWidth, int frameHeight);
