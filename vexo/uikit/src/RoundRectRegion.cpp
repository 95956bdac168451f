// Round-rectangle and elliptic regions: the midpoint ellipse walk (K. Porter's) adds the one-pixel rows of the
// rounded top and bottom, then the straight middle is added as one rectangle.
#include "Regions.h"
#include "RegionBlock.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

namespace {

// The room a round rectangle's block starts with, for its ellipse height.
int initialRoom(int ellipseHeight) { return ellipseHeight >= 128 ? 64 : (3 * ellipseHeight) / 4; }

int clampToInt(long long value) { return int(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

// The rows of the rounded ends, and the middle, united into region. left..bottom are ordered.
bool walkEllipse(CRegionBlock& region, int left, int top, int right, int bottom, int width, int height) {
    const long long asq = static_cast<long long>(width) * width / 4;
    const long long bsq = static_cast<long long>(height) * height / 4;
    long long d = bsq - asq * height / 2 + asq / 4;
    long long xd = 0;
    long long yd = asq * height;
    RECT row{left + width / 2, 0, right - width / 2, 0};
    bool ok = true;
    // One row at the top and its mirror at the bottom, then both ends move inwards.
    auto addRows = [&] {
        row.top = top++;
        row.bottom = row.top + 1;
        ok = ok && UnionRectWithRegion(row, region);
        row.top = --bottom;
        row.bottom = row.top + 1;
        ok = ok && UnionRectWithRegion(row, region);
    };

    // The flat part of the quadrant: x moves faster than y.
    while (xd < yd) {
        if (d > 0) {
            addRows();
            yd -= 2 * asq;
            d -= yd;
        }
        --row.left;
        ++row.right;
        xd += 2 * bsq;
        d += bsq + xd;
    }
    // The steep part: a row every step.
    d += (3 * (asq - bsq) / 2 - (xd + yd)) / 2;
    while (yd >= 0) {
        addRows();
        if (d < 0) {
            --row.left;
            ++row.right;
            xd += 2 * bsq;
            d += xd;
        }
        yd -= 2 * asq;
        d += asq - yd;
    }
    if (top <= bottom) ok = ok && UnionRectWithRegion(RECT{row.left, top, row.right, bottom}, region);
    return ok;
}

}  // namespace

bool BuildRoundRectBlock(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight,
                         CRegionBlock& region) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int width = clampToInt(std::min(std::llabs(ellipseWidth), static_cast<long long>(right) - left));
    const int height = clampToInt(std::min(std::llabs(ellipseHeight), static_cast<long long>(bottom) - top));
    if (width < 2 || height < 2) {
        if (!region.Create(1)) return false;
        if (left < right && top < bottom) region.Append(left, top, right, bottom);
        region.SetExtents();
        return !region.OutOfMemory();
    }
    if (!region.Create(initialRoom(height)) || !walkEllipse(region, left, top, right, bottom, width, height))
        return false;
    // The box, unless the rounded ends leave its first and last rows empty (very narrow ellipses).
    region.SetExtents();
    return true;
}

HRGN CreateRoundRectRegion(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    CRegionBlock region;
    // Handed over with exactly its rectangles' room.
    if (!BuildRoundRectBlock(left, top, right, bottom, ellipseWidth, ellipseHeight, region) ||
        !region.Resize(region.Count()))
        return nullptr;
    return region.CreateRegion();
}

HRGN CreateEllipticRegion(int left, int top, int right, int bottom) {
    return CreateRoundRectRegion(left, top, right, bottom, clampToInt(static_cast<long long>(right) - left),
                                 clampToInt(static_cast<long long>(bottom) - top));
}
