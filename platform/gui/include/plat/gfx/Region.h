// A region: an area of whole pixels kept as a sorted, coalesced band list. Bands run top to bottom and never
// overlap; each holds sorted, disjoint, non-touching spans that share the band's top and bottom. Two bands next
// to each other never carry the same spans (they are merged). The clip of a DC and HRGN objects are regions.
#pragma once

#include "plat/GuiTypes.h"

#include <vector>

// Region kinds as GetRgnBox and CombineRgn report them.
#ifndef ERROR
#define ERROR 0
#endif
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
// Polygon fill modes.
#define ALTERNATE 1
#define WINDING 2

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace plat::gfx {

class Region {
public:
    Region() = default;
    // An empty rectangle gives the empty region.
    explicit Region(const RECT& rect);

    // Scan conversion of a closed polygon, pixel centres inside by the fill mode (ALTERNATE or WINDING).
    static Region polygon(const POINT* points, int count, int fillMode);
    // Several polygons at once (PolyPolygonRgn); counts[i] points each.
    static Region polyPolygon(const POINT* points, const int* counts, int polygons, int fillMode);
    // The ellipse inscribed in rect, and a rectangle with corners rounded by ellipses of cornerW x cornerH.
    static Region ellipse(const RECT& rect);
    static Region roundRect(const RECT& rect, int cornerW, int cornerH);
    // Any rectangles, overlapping or not.
    static Region fromRects(const std::vector<RECT>& rects);

    bool empty() const { return m_rects.empty(); }
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int kind() const;
    // The smallest rectangle holding the region; empty (0,0,0,0) for the empty region.
    RECT bounds() const { return m_bounds; }
    bool contains(int x, int y) const;
    // True when any part of rect lies inside.
    bool intersects(const RECT& rect) const;

    void offset(int dx, int dy);
    Region united(const Region& other) const;
    Region intersected(const Region& other) const;
    Region intersected(const RECT& rect) const;
    Region subtracted(const Region& other) const;
    Region xored(const Region& other) const;

    // The band list's rectangles, top to bottom and left to right within a band.
    const std::vector<RECT>& rects() const { return m_rects; }
    bool operator==(const Region& other) const { return m_rects == other.m_rects; }

private:
    std::vector<RECT> m_rects;
    RECT m_bounds{0, 0, 0, 0};
    friend class RegionBuilder;
};

}  // namespace plat::gfx
