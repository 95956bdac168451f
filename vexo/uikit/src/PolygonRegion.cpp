// Polygon regions by scan conversion: an edge table sorted by top scan line feeds an active edge table that is
// stepped one scan line at a time with Bresenham's increments. Each scan line yields its spans by the even-odd or
// the winding rule; a scan line becomes one band, merged into the band above when the spans are the same. The
// last scan line of every edge is left out, so polygons that share an edge do not overlap.
#include "Regions.h"
#include "RegionBlock.h"

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kListsPerBlock = 25;
constexpr long long kSmallestCoordinate = LLONG_MIN;

// Where an edge crosses the current scan line, and the terms that step it to the next.
struct BresenhamStep {
    long long minorAxis = 0;  // x on the current scan line
    long long d = 0, m = 0, m1 = 0, incr1 = 0, incr2 = 0;

    void init(long long dy, long long x1, long long x2) {
        minorAxis = x1;
        const long long dx = x2 - x1;
        m = dx / dy;
        if (dx < 0) {
            m1 = m - 1;
            incr1 = -2 * dx + 2 * dy * m1;
            incr2 = -2 * dx + 2 * dy * m;
            d = 2 * m * dy - 2 * dx - 2 * dy;
        } else {
            m1 = m + 1;
            incr1 = 2 * dx - 2 * dy * m1;
            incr2 = 2 * dx - 2 * dy * m;
            d = -2 * m * dy + 2 * dx;
        }
    }
    void step() {
        if (m1 > 0 ? d > 0 : d >= 0) {
            minorAxis += m1;
            d += incr1;
        } else {
            minorAxis += m;
            d += incr2;
        }
    }
};

struct Edge {
    long long ymax = 0;  // last scan line the edge covers
    BresenhamStep bres;
    Edge* next = nullptr;
    Edge* back = nullptr;
    Edge* nextWinding = nullptr;  // next edge where the winding count crosses between zero and non-zero
    bool clockwise = false;       // runs downwards
};

// The edges that start on one scan line, sorted by x.
struct ScanLineList {
    long long scanline = 0;
    Edge* edges = nullptr;
    ScanLineList* next = nullptr;
};

// Scan-line lists handed out from blocks of kListsPerBlock, kept until the conversion ends.
class ScanLineLists {
public:
    ScanLineList* take() {
        if (m_used == kListsPerBlock) {
            m_blocks.push_back(std::make_unique<std::array<ScanLineList, kListsPerBlock>>());
            m_used = 0;
        }
        return &(*m_blocks.back())[std::size_t(m_used++)];
    }

private:
    std::vector<std::unique_ptr<std::array<ScanLineList, kListsPerBlock>>> m_blocks;
    int m_used = kListsPerBlock;
};

struct EdgeTable {
    long long ymin = LLONG_MAX;
    long long ymax = LLONG_MIN;
    ScanLineList head;  // head.next is the first scan line
};

void insertEdge(EdgeTable& table, Edge* edge, long long scanline, ScanLineLists& lists) {
    ScanLineList* prev = &table.head;
    ScanLineList* list = prev->next;
    while (list && list->scanline < scanline) {
        prev = list;
        list = list->next;
    }
    if (!list || list->scanline > scanline) {
        ScanLineList* created = lists.take();
        created->scanline = scanline;
        created->next = prev->next;
        prev->next = created;
        list = created;
    }
    Edge* before = nullptr;
    Edge* at = list->edges;
    while (at && at->bres.minorAxis < edge->bres.minorAxis) {
        before = at;
        at = at->next;
    }
    edge->next = at;
    (before ? before->next : list->edges) = edge;
}

// One entry per vertex of all polygons; horizontal edges take none.
void buildEdgeTable(const POINT* points, const int* counts, int polygonCount, std::vector<Edge>& edges,
                    EdgeTable& table, ScanLineLists& lists) {
    std::size_t used = 0;
    for (int poly = 0; poly < polygonCount; ++poly) {
        const int count = counts[poly];
        const POINT* first = points;
        points += std::max(count, 0);
        if (count < 2) continue;
        const POINT* prev = first + count - 1;
        for (const POINT* cur = first; cur != points; prev = cur++) {
            if (prev->y == cur->y) continue;
            Edge& edge = edges[used++];
            const bool down = prev->y < cur->y;
            const POINT* top = down ? prev : cur;
            const POINT* bottom = down ? cur : prev;
            edge.clockwise = down;
            edge.ymax = bottom->y - 1LL;
            edge.bres.init(static_cast<long long>(bottom->y) - top->y, top->x, bottom->x);
            insertEdge(table, &edge, top->y, lists);
            table.ymin = std::min<long long>(table.ymin, top->y);
            table.ymax = std::max<long long>(table.ymax, bottom->y);
        }
    }
}

// Merges the edges starting on this scan line into the active table, keeping it sorted by x.
void loadActive(Edge& active, Edge* edges) {
    Edge* prev = &active;
    Edge* at = active.next;
    while (edges) {
        while (at && at->bres.minorAxis < edges->bres.minorAxis) {
            prev = at;
            at = at->next;
        }
        Edge* following = edges->next;
        edges->next = at;
        if (at) at->back = edges;
        edges->back = prev;
        prev->next = edges;
        prev = edges;
        edges = following;
    }
}

// Links the edges where the winding count changes between zero and non-zero.
void computeWinding(Edge& active) {
    bool inside = true;
    int winding = 0;
    Edge* last = &active;
    for (Edge* e = active.next; e; e = e->next) {
        winding += e->clockwise ? 1 : -1;
        if (inside == (winding != 0)) {
            last->nextWinding = e;
            last = e;
            inside = !inside;
        }
    }
    last->nextWinding = nullptr;
}

// Re-sorts the active table by x after a step; true when an edge moved.
bool sortActive(Edge& active) {
    bool changed = false;
    Edge* e = active.next;
    while (e) {
        Edge* insert = e;
        Edge* chase = e;
        while (chase->back->bres.minorAxis > e->bres.minorAxis) chase = chase->back;
        e = e->next;
        if (chase != insert) {
            Edge* chaseBack = chase->back;
            insert->back->next = e;
            if (e) e->back = insert->back;
            insert->next = chase;
            chase->back->next = insert;
            chase->back = insert;
            insert->back = chaseBack;
            changed = true;
        }
    }
    return changed;
}

// Steps every active edge to the next scan line, dropping those that end on this one; true when one ended.
bool stepActive(Edge& active, long long y) {
    bool ended = false;
    Edge* prev = &active;
    Edge* e = active.next;
    while (e) {
        if (e->ymax == y) {
            prev->next = e->next;
            e = prev->next;
            if (e) e->back = prev;
            ended = true;
        } else {
            e->bres.step();
            prev = e;
            e = e->next;
        }
    }
    return ended;
}

// One scan line's crossings, taken in pairs, as the band [y, y + 1); touching spans join.
void appendScanLine(CRegionBlock& region, const std::vector<long long>& crossings, int y, int& prevBand) {
    const int bandStart = region.Count();
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
        const int left = int(crossings[i]);
        const int right = int(crossings[i + 1]);
        if (left >= right) continue;
        if (region.Count() > bandStart && region.Rects()[region.Count() - 1].right >= left)
            region.Rects()[region.Count() - 1].right = std::max(region.Rects()[region.Count() - 1].right, right);
        else
            region.Append(left, y, right, y + 1);
    }
    if (region.Count() != bandStart) prevBand = CoalesceBands(region, prevBand, bandStart);
}

bool scanConvert(const POINT* points, const int* counts, int polygonCount, bool winding, CRegionBlock& region) {
    std::size_t vertices = 0;
    for (int i = 0; i < polygonCount; ++i) vertices += std::size_t(std::max(counts[i], 0));
    std::vector<Edge> edges(vertices);
    EdgeTable table;
    ScanLineLists lists;
    buildEdgeTable(points, counts, polygonCount, edges, table, lists);

    Edge active;
    active.bres.minorAxis = kSmallestCoordinate;
    std::vector<long long> crossings;
    const ScanLineList* starting = table.head.next;
    int prevBand = 0;
    for (long long y = table.ymin; y < table.ymax; ++y) {
        if (starting && starting->scanline == y) {
            loadActive(active, starting->edges);
            if (winding) computeWinding(active);
            starting = starting->next;
        }
        crossings.clear();
        if (winding) {
            for (Edge* e = active.nextWinding; e; e = e->nextWinding) crossings.push_back(e->bres.minorAxis);
        } else {
            for (Edge* e = active.next; e; e = e->next) crossings.push_back(e->bres.minorAxis);
        }
        appendScanLine(region, crossings, int(y), prevBand);
        const bool ended = stepActive(active, y);
        if ((sortActive(active) || ended) && winding) computeWinding(active);
    }
    region.SetExtents();
    return !region.OutOfMemory();
}

// Four corners (or five closing on the first) whose edges run horizontally and vertically in turn.
bool isAxisRectangle(const POINT* p, int count) {
    if (count != 4 && !(count == 5 && p[4].x == p[0].x && p[4].y == p[0].y)) return false;
    return (p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x) ||
           (p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y);
}

}  // namespace

bool BuildPolygonBlock(const POINT* points, const int* counts, int polygonCount, int mode, CRegionBlock& region) {
    if (!region.Create(16)) return false;
    if (!points || !counts || polygonCount <= 0) return true;
    if (polygonCount == 1 && isAxisRectangle(points, counts[0])) {
        const RECT box{std::min(points[0].x, points[2].x), std::min(points[0].y, points[2].y),
                       std::max(points[0].x, points[2].x), std::max(points[0].y, points[2].y)};
        if (box.left < box.right && box.top < box.bottom) region.Append(box.left, box.top, box.right, box.bottom);
        region.SetExtents();
        return true;
    }
    try {
        return scanConvert(points, counts, polygonCount, mode == kRegionWindingMode, region);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

HRGN CreatePolyPolygonRegion(const POINT* points, const int* counts, int polygonCount, int mode) {
    CRegionBlock region;
    return BuildPolygonBlock(points, counts, polygonCount, mode, region) ? region.CreateRegion() : nullptr;
}

HRGN CreatePolygonRegion(const POINT* points, int count, int mode) {
    return CreatePolyPolygonRegion(points, &count, 1, mode);
}
