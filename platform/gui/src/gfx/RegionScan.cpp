// Scan conversion of the shapes a region can be made from: polygons (ALTERNATE and WINDING), ellipses and round
// rectangles. A pixel belongs to a shape when its centre does; a centre on a left edge is inside, on a right edge
// outside, so shapes that share an edge never share a pixel. All arithmetic is exact in integers.
#include "plat/gfx/Region.h"

#include "RegionBuilder.h"

#include <algorithm>
#include <cstdint>

namespace plat::gfx {
namespace {

using Wide = __int128;  // products of squared extents of large rectangles overflow 64 bits

// An edge with y0 < y1; dir is +1 when the polygon runs down along it, -1 when up.
struct Edge {
    std::int64_t x0, y0, x1, y1;
    int dir;
};

std::int64_t floorDiv(std::int64_t num, std::int64_t den) {  // den > 0
    return num >= 0 ? num / den : -((-num + den - 1) / den);
}

// The first pixel column whose centre lies at or right of where the edge crosses the centre line of row y.
std::int64_t firstColumnRightOf(const Edge& e, std::int64_t y) {
    // The crossing is x = num / den with den = 2 (y1 - y0); the column is ceil(x - 1/2).
    const std::int64_t den = 2 * (e.y1 - e.y0);
    const std::int64_t num = e.x0 * den + (e.x1 - e.x0) * (2 * y + 1 - 2 * e.y0);
    return -floorDiv(-(2 * num - den), 2 * den);
}

struct Crossing {
    std::int64_t column;
    int dir;
};

// The spans of one row from its sorted crossings by the fill mode. Crossings at one column are taken together,
// so an edge that closes a span where another opens one leaves no gap and no empty span.
void spansOfRow(const std::vector<Crossing>& crossings, int fillMode, std::vector<LONG>& spans) {
    spans.clear();
    int winding = 0;
    bool inside = false;
    for (std::size_t i = 0; i < crossings.size();) {
        const std::int64_t column = crossings[i].column;
        for (; i < crossings.size() && crossings[i].column == column; ++i)
            winding += fillMode == WINDING ? crossings[i].dir : 1;
        const bool now = fillMode == WINDING ? winding != 0 : (winding & 1) != 0;
        if (now != inside) spans.push_back(LONG(column)), inside = now;
    }
}

}  // namespace

Region Region::polyPolygon(const POINT* points, const int* counts, int polygons, int fillMode) {
    std::vector<Edge> edges;
    std::int64_t top = INT64_MAX, bottom = INT64_MIN;
    const POINT* first = points;
    for (int p = 0; p < polygons; ++p) {
        const int n = counts[p];
        for (int i = 0; i < n && n >= 2; ++i) {
            const POINT a = first[i], b = first[(i + 1) % n];
            if (a.y == b.y) continue;
            const bool down = a.y < b.y;
            const POINT& hi = down ? a : b;
            const POINT& lo = down ? b : a;
            edges.push_back({hi.x, hi.y, lo.x, lo.y, down ? 1 : -1});
            top = std::min<std::int64_t>(top, hi.y);
            bottom = std::max<std::int64_t>(bottom, lo.y);
        }
        first += std::max(n, 0);
    }
    RegionBuilder builder;
    if (edges.empty()) return builder.finish();
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

    std::vector<const Edge*> active;
    std::vector<Crossing> crossings;
    std::vector<LONG> spans;
    std::size_t nextEdge = 0;
    // Row y holds the centres at y + 1/2: an edge crosses it when y0 <= y < y1.
    for (std::int64_t y = top; y < bottom; ++y) {
        while (nextEdge < edges.size() && edges[nextEdge].y0 <= y) active.push_back(&edges[nextEdge++]);
        std::erase_if(active, [&](const Edge* e) { return e->y1 <= y; });
        if (active.empty()) {
            if (nextEdge < edges.size()) y = edges[nextEdge].y0 - 1;
            continue;
        }
        crossings.clear();
        for (const Edge* e : active) crossings.push_back({firstColumnRightOf(*e, y), e->dir});
        std::sort(crossings.begin(), crossings.end(),
                  [](const Crossing& a, const Crossing& b) { return a.column < b.column; });
        spansOfRow(crossings, fillMode, spans);
        builder.addBand(LONG(y), LONG(y + 1), spans);
    }
    return builder.finish();
}

Region Region::polygon(const POINT* points, int count, int fillMode) {
    return polyPolygon(points, &count, 1, fillMode);
}

namespace {

// The pixel columns [left, right) of row y of the ellipse inscribed in rect: the centres (x + 1/2, y + 1/2)
// with (2x + 1 - (l + r))^2 h^2 + (2y + 1 - (t + b))^2 w^2 <= w^2 h^2, w and h the rectangle's extents.
bool ellipseRow(const RECT& rect, std::int64_t y, std::int64_t& left, std::int64_t& right) {
    const Wide w = Wide(rect.right) - rect.left, h = Wide(rect.bottom) - rect.top;
    const Wide dy = 2 * Wide(y) + 1 - (Wide(rect.top) + rect.bottom);
    const Wide room = w * w * h * h - dy * dy * w * w;  // what is left for (2x + 1 - (l + r))^2 h^2
    if (room < 0) return false;
    // The largest odd-offset d = 2x + 1 - (l + r) with d^2 h^2 <= room, found by bisection on |d|.
    std::int64_t lo = 0, hi = std::int64_t(w) + 1;
    while (lo < hi) {
        const std::int64_t mid = (lo + hi + 1) / 2;
        if (Wide(mid) * mid * h * h <= room) lo = mid; else hi = mid - 1;
    }
    // Columns x with |2x + 1 - (l + r)| <= lo.
    const std::int64_t sum = std::int64_t(rect.left) + rect.right;
    left = -floorDiv(-(sum - 1 - lo), 2);   // ceil((sum - 1 - lo) / 2)
    right = floorDiv(sum - 1 + lo, 2) + 1;  // floor((sum - 1 + lo) / 2) + 1
    return left < right;
}

RECT normalized(const RECT& r) {
    return RECT{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
}

}  // namespace

Region Region::ellipse(const RECT& rect) {
    return roundRect(rect, rect.right - rect.left, rect.bottom - rect.top);
}

Region Region::roundRect(const RECT& rectIn, int cornerW, int cornerH) {
    const RECT rect = normalized(rectIn);
    const std::int64_t width = std::int64_t(rect.right) - rect.left, height = std::int64_t(rect.bottom) - rect.top;
    RegionBuilder builder;
    if (width <= 0 || height <= 0) return builder.finish();
    const std::int64_t cw = std::clamp<std::int64_t>(std::abs(std::int64_t(cornerW)), 0, width);
    const std::int64_t ch = std::clamp<std::int64_t>(std::abs(std::int64_t(cornerH)), 0, height);
    if (cw == 0 || ch == 0) {
        builder.addBand(rect.top, rect.bottom, {rect.left, rect.right});
        return builder.finish();
    }
    // The corners are the quarters of the ellipse in (left, top, left + cw, top + ch); rows between them are full.
    const RECT corner{rect.left, rect.top, LONG(rect.left + cw), LONG(rect.top + ch)};
    std::vector<LONG> spans;
    for (std::int64_t y = rect.top; y < rect.bottom; ++y) {
        const std::int64_t fromTop = y - rect.top, fromBottom = rect.bottom - 1 - y;
        std::int64_t cornerRow = -1;
        if (2 * fromTop + 1 < ch) cornerRow = fromTop;
        else if (2 * fromBottom + 1 < ch) cornerRow = ch - 1 - fromBottom;
        std::int64_t left = rect.left, right = rect.right;
        if (cornerRow >= 0) {
            std::int64_t l = 0, r = 0;
            if (!ellipseRow(corner, rect.top + cornerRow, l, r)) continue;
            left = l;
            right = rect.right - (corner.right - r);
        }
        spans.assign({LONG(left), LONG(right)});
        builder.addBand(LONG(y), LONG(y + 1), spans);
    }
    return builder.finish();
}

}  // namespace plat::gfx
