// A region under construction: one heap block laid out as the graphics library's region data (a 32-byte header,
// then the rectangles), so the finished block is handed over as it is. Rectangles are sorted by top, then left;
// rectangles with the same top form a band and share its bottom; within a band they neither touch nor overlap;
// neighbouring bands that touch never carry the same spans.
#pragma once

#include "plat/GdiRegion.h"

#include <cstdlib>
#include <memory>

class CRegionBlock {
public:
    CRegionBlock() = default;

    // A fresh zero-filled block with room for capacity rectangles, replacing any earlier one; false when out of
    // memory.
    bool Create(int capacity);
    // A copy of a graphics-library region; false for a bad handle or when out of memory.
    bool Load(HRGN region);
    // A new graphics-library region from the rectangles; null when it cannot be made.
    HRGN CreateRegion() const;

    const RGNDATA* Data() const { return m_block.get(); }
    int Count() const { return m_block ? int(m_block->rdh.nCount) : 0; }
    int Capacity() const { return m_block ? int(m_block->rdh.nRgnSize / sizeof(RECT)) : 0; }
    const RECT* Rects() const;
    RECT* Rects();
    RECT Bounds() const { return m_block ? m_block->rdh.rcBound : RECT{0, 0, 0, 0}; }
    void SetBounds(const RECT& bounds);
    // Set when a growth failed; the block then keeps what it held and takes no further rectangles.
    bool OutOfMemory() const { return m_outOfMemory; }

    // Adds a rectangle at the end, growing the block first when fewer than two free slots are left.
    void Append(int left, int top, int right, int bottom);
    // Drops the rectangles from count on; the bounding box is left as it was.
    void Truncate(int count);
    // Exactly count rectangles of room (never fewer than are in use).
    bool Resize(int capacity);
    // The bounding box from the rectangles: empty regions have an all-zero box.
    void SetExtents();
    void Translate(int dx, int dy);
    // This block becomes a copy of other, growing when its room is too small.
    bool CopyFrom(const CRegionBlock& other);

private:
    bool grow(int capacity);

    struct FreeBlock {
        void operator()(RGNDATA* block) const { std::free(block); }
    };
    std::unique_ptr<RGNDATA, FreeBlock> m_block;
    bool m_outOfMemory = false;
};

// The set operations; result may be one of the operands. False when out of memory (result then undefined).
bool UnionRegion(CRegionBlock& result, const CRegionBlock& a, const CRegionBlock& b);
bool IntersectRegion(CRegionBlock& result, const CRegionBlock& a, const CRegionBlock& b);
bool SubtractRegion(CRegionBlock& result, const CRegionBlock& minuend, const CRegionBlock& subtrahend);
// An empty rectangle adds nothing.
bool UnionRectWithRegion(const RECT& rect, CRegionBlock& region);

// Merges the band starting at curStart into the band starting at prevStart when they touch and carry the same
// spans; returns where the last band now starts. Every band from curStart on is one the caller just appended.
int CoalesceBands(CRegionBlock& region, int prevStart, int curStart);

// The blocks behind the polygon and round-rectangle regions (see Regions.h); false when out of memory.
bool BuildPolygonBlock(const POINT* points, const int* counts, int polygonCount, int mode, CRegionBlock& region);
bool BuildRoundRectBlock(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight,
                         CRegionBlock& region);
