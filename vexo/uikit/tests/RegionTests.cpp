// Software regions: scan conversion against a point-in-polygon reference, set operations against the membership
// of their operands, the round-rectangle walk against the ellipse it follows, and framing; after every operation
// the block keeps its layout and the band rules.
#include "RegionBlock.h"
#include "Regions.h"

#include "plat/Gdi.h"
#include "testsupport/MemoryCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace {

// Checks the header and the band rules of a block.
testing::AssertionResult bandsHold(const CRegionBlock& region) {
    // Walks the rectangles once, comparing each with the one before it and rebuilding the bounds
    // on the way, and returns the first rule that fails as a message. The other tests call it
    // after building or changing a block, since a block can cover the right pixels and still be
    // badly banded.
    const RGNDATA* data = region.Data();
    if (!data) return testing::AssertionFailure() << "no block";
    if (data->rdh.dwSize != 32 || data->rdh.iType != RDH_RECTANGLES)
        return testing::AssertionFailure() << "header " << data->rdh.dwSize << " " << data->rdh.iType;
    if (region.Count() > region.Capacity()) return testing::AssertionFailure() << "more rectangles than room";
    const RECT* r = region.Rects();
    const int n = region.Count();
    // Stays all zero for an empty region, so a block without rectangles must report 0,0,0,0 as its
    // bounds.
    RECT box{0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        std::ostringstream at;
        at << "rect " << i << " (" << r[i].left << "," << r[i].top << "," << r[i].right << "," << r[i].bottom << ")";
        // Rectangles are half open, so equal edges already mean no pixels.
        if (r[i].left >= r[i].right || r[i].top >= r[i].bottom)
            return testing::AssertionFailure() << at.str() << " empty";
        if (i == 0) {
            box = r[i];
            continue;
        }
        // The top comes from the first rectangle alone and the bottom from the latest one. That is
        // right only for bands sorted downwards, which the checks below establish.
        box = RECT{std::min(box.left, r[i].left), box.top, std::max(box.right, r[i].right), r[i].bottom};
        const RECT& p = r[i - 1];
        // An equal top means the same band: the bottoms must agree, and there must be a gap to the
        // left neighbour. Spans 0 to 5 and 5 to 9 fail, because they should be the one span 0 to
        // 9.
        if (p.top == r[i].top) {
            if (p.bottom != r[i].bottom) return testing::AssertionFailure() << at.str() << " leaves its band's bottom";
            if (p.right >= r[i].left) return testing::AssertionFailure() << at.str() << " touches its left neighbour";
            continue;
        }
        if (r[i].top < p.bottom) return testing::AssertionFailure() << at.str() << " overlaps the band above";
        // Bands with a gap between them may have equal spans. Only bands that touch could have
        // been one taller band.
        if (r[i].top == p.bottom) {
            // The two bands that touch here must differ in their spans.
            int prevStart = i - 1, curEnd = i;
            while (prevStart > 0 && r[prevStart - 1].top == p.top) --prevStart;
            while (curEnd < n && r[curEnd].top == r[i].top) ++curEnd;
            // Compares the number of spans first, so that the loop below stays inside both bands.
            // With the previous band at rectangles 2 and 3 and i at 4, prevStart is 2 and the new
            // band must also hold two.
            bool same = curEnd - i == i - prevStart;
            for (int k = 0; same && k < curEnd - i; ++k)
                same = r[prevStart + k].left == r[i + k].left && r[prevStart + k].right == r[i + k].right;
            if (same) return testing::AssertionFailure() << at.str() << " starts a band that was not merged";
        }
    }
    const RECT bounds = region.Bounds();
    if (!(bounds == box))
        return testing::AssertionFailure() << "bounds " << bounds.left << "," << bounds.top << "," << bounds.right
                                           << "," << bounds.bottom;
    return testing::AssertionSuccess();
}

// Looks at each rectangle without relying on the band order, so its answer stays independent of
// the layout that bandsHold checks. Right and bottom edges are outside.
bool contains(const CRegionBlock& region, int x, int y) {
    const RECT* r = region.Rects();
    for (int i = 0; i < region.Count(); ++i)
        if (x >= r[i].left && x < r[i].right && y >= r[i].top && y < r[i].bottom) return true;
    return false;
}

// The pixel (x, y) is inside when its corner point is: edges cover the scan lines from their top to just above
// their bottom, and a crossing counts when it lies at or left of x.
bool insideReference(const std::vector<POINT>& points, const std::vector<int>& counts, bool winding, int x, int y) {
    // Both counts are kept in one pass, and the fill rule chooses between them only at the end.
    int crossings = 0, windingNumber = 0;
    std::size_t start = 0;
    for (int count : counts) {
        // Polygons with fewer than two points have no edge and are passed over.
        for (int i = 0; count >= 2 && i < count; ++i) {
            // The edge runs from the previous point to this one. For i = 0 the index wraps to the
            // last point, with three points (0 + 2) % 3 = 2, which closes the polygon.
            POINT a = points[start + std::size_t((i + count - 1) % count)], b = points[start + std::size_t(i)];
            // A horizontal edge crosses no scan line, and leaving it out also keeps dy above zero
            // for the comparison below.
            if (a.y == b.y) continue;
            // The direction has to be taken before the swap, which puts the upper end in a and
            // loses which way the edge ran.
            const int direction = a.y < b.y ? 1 : -1;
            if (a.y > b.y) std::swap(a, b);
            // Leaving out the lower end counts a vertex shared by two edges going the same way
            // once, not twice.
            if (y < a.y || y >= b.y) continue;
            // crossing x = a.x + (y - a.y)(b.x - a.x) / (b.y - a.y) <= x, in whole numbers
            const long long dy = b.y - a.y;
            // Multiplying by the positive dy avoids a division and its rounding. For the triangle
            // (0,0), (10,0), (5,5) at y = 4, the left edge gives 20 <= 5x and the right edge 30 <=
            // 5x. So x = 4 and 5 have one crossing and are inside, while x = 6 has two and is
            // outside.
            if (a.x * dy + (long long)(y - a.y) * (b.x - a.x) <= (long long)x * dy) {
                ++crossings;
                windingNumber += direction;
            }
        }
        // Skipped polygons still use up their points, so the next one starts at the right place. A
        // negative count moves nothing.
        start += std::size_t(std::max(count, 0));
    }
    return winding ? windingNumber != 0 : crossings % 2 == 1;
}

// Compares a polygon block with the reference over its surroundings; reports the first difference.
testing::AssertionResult matchesReference(const std::vector<POINT>& points, const std::vector<int>& counts,
                                          int mode) {
    // The band rules are checked before the pixels, so a badly formed block is reported as such
    // and not as a pixel difference.
    CRegionBlock region;
    if (!BuildPolygonBlock(points.data(), counts.data(), int(counts.size()), mode, region))
        return testing::AssertionFailure() << "out of memory";
    if (auto bands = bandsHold(region); !bands) return bands;
    // Starting from zero keeps the origin in the scanned area, even for a shape that lies away
    // from it.
    LONG minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (const POINT& p : points) {
        minX = std::min(minX, p.x), minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    }
    // A margin of one pixel on each side catches a region that spills over its outline.
    for (int y = int(minY) - 1; y <= maxY + 1; ++y)
        for (int x = int(minX) - 1; x <= maxX + 1; ++x)
            if (contains(region, x, y) != insideReference(points, counts, mode == kRegionWindingMode, x, y))
                return testing::AssertionFailure() << "pixel " << x << "," << y << " region says "
                                                   << contains(region, x, y);
    return testing::AssertionSuccess();
}

// Copies the rectangles out of the local block before it goes away. The region handle is only
// read, and the caller still has to delete it.
std::vector<RECT> rectsOf(HRGN region) {
    CRegionBlock block;
    EXPECT_TRUE(block.Load(region));
    return std::vector<RECT>(block.Rects(), block.Rects() + block.Count());
}

// The reference takes a mode other than kRegionWindingMode as even-odd. The star test below passes
// 0 for the same rule.
constexpr int kEvenOdd = 1;

TEST(PolygonRegion, ShapesMatchThePointInPolygonReference) {
    struct Case {
        const char* name;
        std::vector<POINT> points;
        std::vector<int> counts;
    } const cases[] = {
        {"triangle", {{0, 0}, {10, 0}, {5, 5}}, {3}},
        {"arrow down", {{3, 8}, {13, 8}, {8, 13}}, {3}},
        {"arrow right", {{20, 2}, {25, 7}, {20, 12}}, {3}},
        {"star", {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}}, {5}},
        {"comb", {{0, 0}, {20, 0}, {20, 12}, {16, 12}, {16, 4}, {12, 4}, {12, 12}, {8, 12}, {8, 4}, {4, 4}, {4, 12},
                  {0, 12}}, {12}},
        {"bow tie", {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, {4}},
        {"repeated and collinear points", {{0, 0}, {0, 0}, {5, 0}, {10, 0}, {10, 8}, {10, 8}, {3, 9}}, {7}},
        {"negative coordinates", {{-20, -5}, {-3, -17}, {4, 6}}, {3}},
        {"two overlapping squares", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}, {15, 5}, {15, 15}, {5, 15}}, {4, 4}},
        {"square with a hole the other way", {{0, 0}, {12, 0}, {12, 12}, {0, 12}, {3, 3}, {3, 9}, {9, 9}, {9, 3}},
         {4, 4}},
        {"short polygons add nothing", {{0, 0}, {4, 0}, {4, 4}, {9, 9}, {2, 7}}, {3, 1, 1}},
        {"a line", {{0, 0}, {10, 10}}, {2}},
    };
    for (const Case& c : cases)
        for (int mode : {kRegionWindingMode, kEvenOdd})
            EXPECT_TRUE(matchesReference(c.points, c.counts, mode)) << c.name << ", mode " << mode;
}

TEST(PolygonRegion, RandomPolygonsMatchTheReference) {
    // A fixed seed repeats the same polygons from run to run with the same standard library, so a
    // round number in a failure can be found again.
    std::mt19937 random(20261215);
    // The narrow range of coordinates makes shared points, horizontal edges and self-crossings
    // likely, and it reaches below zero.
    std::uniform_int_distribution<int> coordinate(-3, 40), vertices(3, 12), polygons(1, 3);
    for (int round = 0; round < 300; ++round) {
        std::vector<POINT> points;
        std::vector<int> counts;
        for (int p = polygons(random); p > 0; --p) {
            counts.push_back(vertices(random));
            for (int v = 0; v < counts.back(); ++v) points.push_back({coordinate(random), coordinate(random)});
        }
        // Stops at the first difference, as the trace of one round is enough to reproduce it.
        for (int mode : {kRegionWindingMode, kEvenOdd})
            ASSERT_TRUE(matchesReference(points, counts, mode)) << "round " << round << ", mode " << mode;
    }
}

TEST(PolygonRegion, StarCentreIsFilledOnlyByTheWindingRule) {
    // At (10,10) two edges cross to the left, at x = 6.8 and x = 4, and both run upwards. The
    // winding number is -2, so the winding rule fills the pixel, while two crossings are even and
    // leave it empty. At (10,3) there is one crossing, so both rules fill it.
    const POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    HRGN winding = CreatePolygonRegion(star, 5, kRegionWindingMode);
    HRGN evenOdd = CreatePolygonRegion(star, 5, 0);
    ASSERT_TRUE(winding && evenOdd);
    EXPECT_TRUE(PtInRegion(winding, 10, 10));
    EXPECT_FALSE(PtInRegion(evenOdd, 10, 10));
    EXPECT_TRUE(PtInRegion(evenOdd, 10, 3));  // a point of the star is filled either way
    DeleteObject(winding);
    DeleteObject(evenOdd);
}

TEST(PolygonRegion, TriangleLeavesOutItsLastScanLine) {
    const POINT triangle[] = {{0, 0}, {10, 0}, {5, 5}};
    HRGN region = CreatePolygonRegion(triangle, 3, kRegionWindingMode);
    RECT box;
    GetRgnBox(region, &box);
    // The scan lines run from 0 to 4, so the exclusive bottom is 5 and the tip at (5,5) is not
    // covered. Row 4 still holds x = 4 and 5.
    EXPECT_EQ(box.bottom, 5);
    EXPECT_FALSE(PtInRegion(region, 5, 5));
    EXPECT_TRUE(PtInRegion(region, 5, 4));
    DeleteObject(region);
}

TEST(PolygonRegion, AxisRectanglesInEitherOrderAreOneRectangle) {
    // The same square in both directions round, and once more with its first point repeated at the
    // end, which adds an edge of no length.
    const std::vector<std::vector<POINT>> shapes = {
        {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
        {{0, 0}, {0, 10}, {10, 10}, {10, 0}},
        {{10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}},
    };
    for (const auto& shape : shapes) {
        HRGN region = CreatePolygonRegion(shape.data(), int(shape.size()), kRegionWindingMode);
        ASSERT_TRUE(region);
        const auto rects = rectsOf(region);
        // Ten equal scan lines have to merge into a single band.
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0], (RECT{0, 0, 10, 10}));
        DeleteObject(region);
    }
}

// Regions from a few random rectangles.
CRegionBlock randomRegion(std::mt19937& random) {
    // The far edges reach at most 30 + 14 = 44, so the scans of the callers, which go up to pixel
    // 44 or 45, cover whole regions. A count of zero gives an empty operand.
    std::uniform_int_distribution<int> coordinate(0, 30), size(1, 14), count(0, 6);
    CRegionBlock region;
    EXPECT_TRUE(region.Create(2));
    for (int n = count(random); n > 0; --n) {
        const int x = coordinate(random), y = coordinate(random);
        EXPECT_TRUE(UnionRectWithRegion(RECT{x, y, x + size(random), y + size(random)}, region));
        // Checked after each union, so a broken band shows at the step that made it.
        EXPECT_TRUE(bandsHold(region));
    }
    return region;
}

TEST(RegionSetOperations, ResultsHoldExactlyThePixelsTheOperandsGive) {
    std::mt19937 random(14);
    // Pairs each region operation with the rule for a single pixel: expected gets the membership
    // in a and in b and says whether the result holds the pixel.
    struct Operation {
        const char* name;
        bool (*apply)(CRegionBlock&, const CRegionBlock&, const CRegionBlock&);
        bool (*expected)(bool, bool);
    } const operations[] = {
        {"union", UnionRegion, [](bool a, bool b) { return a || b; }},
        {"intersection", IntersectRegion, [](bool a, bool b) { return a && b; }},
        {"subtraction", SubtractRegion, [](bool a, bool b) { return a && !b; }},
    };
    for (int round = 0; round < 200; ++round) {
        const CRegionBlock a = randomRegion(random), b = randomRegion(random);
        for (const Operation& op : operations) {
            SCOPED_TRACE(testing::Message() << op.name << ", round " << round);
            CRegionBlock result;
            ASSERT_TRUE(op.apply(result, a, b));
            ASSERT_TRUE(bandsHold(result));
            // The range goes past the largest possible region on both sides, so stray pixels
            // outside the operands are found too.
            for (int y = -1; y < 46; ++y)
                for (int x = -1; x < 46; ++x)
                    ASSERT_EQ(contains(result, x, y), op.expected(contains(a, x, y), contains(b, x, y)))
                        << "pixel " << x << "," << y;
            // Into one of the operands: the same result.
            CRegionBlock into;
            // A copy is needed because the operation overwrites its destination, and a must stay
            // unchanged for the remaining operations.
            ASSERT_TRUE(into.CopyFrom(a));
            ASSERT_TRUE(op.apply(into, into, b));
            ASSERT_TRUE(bandsHold(into));
            ASSERT_EQ(into.Count(), result.Count());
            // The bytes can be compared because a RECT is four LONGs without padding, and because
            // the band rules leave one way to divide a given set of pixels. The counts were
            // compared first, so the length fits both blocks.
            EXPECT_EQ(0, std::memcmp(into.Rects(), result.Rects(), sizeof(RECT) * std::size_t(result.Count())));
        }
    }
}

TEST(RegionSetOperations, TranslationMovesRectanglesAndBounds) {
    std::mt19937 random(3);
    CRegionBlock region = randomRegion(random);
    while (region.Count() < 2) region = randomRegion(random);
    // The loop above has drawn a region of at least two rectangles, so the test cannot pass on an
    // empty one.
    CRegionBlock moved;
    ASSERT_TRUE(moved.CopyFrom(region));
    moved.Translate(-7, 5);
    // Also checks the bounds against the moved rectangles, which would fail if only the rectangles
    // had been shifted.
    ASSERT_TRUE(bandsHold(moved));
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 45; ++x) EXPECT_EQ(contains(moved, x - 7, y + 5), contains(region, x, y));
}

// A result that fills less than half of its room comes back trimmed to its rectangles.
TEST(RegionSetOperations, SmallResultsTrimTheDestination) {
    CRegionBlock comb, bar, result;
    ASSERT_TRUE(comb.Create(2) && bar.Create(2) && result.Create(2));
    // Ten teeth, each two pixels wide with gaps of two, from x = 0 to x = 38.
    for (int x = 0; x < 40; x += 4) ASSERT_TRUE(UnionRectWithRegion(RECT{x, 0, x + 2, 10}, comb));
    // The bar covers x = 0 to 8 in row 4. It meets the teeth at 0 to 2 and 4 to 6 and cuts the one
    // at 8 to 10 down to 8 to 9, which gives the three rectangles expected below.
    ASSERT_TRUE(UnionRectWithRegion(RECT{0, 4, 9, 5}, bar));
    ASSERT_TRUE(IntersectRegion(result, comb, bar));
    EXPECT_EQ(result.Count(), 3);
    EXPECT_EQ(result.Capacity(), 3);
    EXPECT_EQ(result.Data()->rdh.nRgnSize, 3u * sizeof(RECT));
}

// Takes half axes, not diameters. They are squared, so they must not be zero; the smallest one
// used below is 2.5 - 1 = 1.5.
bool insideEllipse(double x, double y, double cx, double cy, double a, double b) {
    return (x - cx) * (x - cx) / (a * a) + (y - cy) * (y - cy) / (b * b) <= 1.0;
}

TEST(RoundRectRegion, FollowsItsEllipsesWithinAPixel) {
    struct Case {
        int left, top, right, bottom, width, height;
    } const cases[] = {
        {0, 0, 40, 20, 8, 8}, {5, 3, 37, 30, 12, 6}, {0, 0, 21, 13, 21, 13}, {0, 0, 64, 64, 64, 64},
        {-10, -4, 100, 230, 60, 200},  // tall ellipses outgrow the block's first 64 rectangles
        {0, 0, 7, 5, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom << " corners "
                                        << c.width << "x" << c.height);
        CRegionBlock region;
        ASSERT_TRUE(BuildRoundRectBlock(c.left, c.top, c.right, c.bottom, c.width, c.height, region));
        ASSERT_TRUE(bandsHold(region));
        EXPECT_EQ(region.Bounds(), (RECT{c.left, c.top, c.right, c.bottom}));
        // Each corner's ellipse, shrunk and grown by a pixel, brackets the region there.
        const double a = c.width / 2.0, b = c.height / 2.0;
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) {
                // Measures from the middle of the pixel, as the ellipse runs through continuous
                // coordinates.
                const double px = x + 0.5, py = y + 0.5;
                // Picks the centre of the nearest corner ellipse. With edges 0 and 40 and corners
                // 8 wide, px = 0.5 gives 4, while px = 20.5 gives itself, so the straight middle
                // part adds no distance.
                const double cx = std::clamp(px, c.left + a, c.right - a);
                const double cy = std::clamp(py, c.top + b, c.bottom - b);
                // Pixels between the two ellipses may fall either way. Only those clearly inside
                // or clearly outside are decided.
                if (insideEllipse(px, py, cx, cy, a - 1, b - 1)) {
                    EXPECT_TRUE(contains(region, x, y)) << x << "," << y;
                }
                if (!insideEllipse(px, py, cx, cy, a + 1, b + 1)) {
                    EXPECT_FALSE(contains(region, x, y)) << x << "," << y;
                }
            }
        // Mirror images top to bottom and left to right.
        for (int y = c.top; y < c.bottom; ++y)
            for (int x = c.left; x < c.right; ++x) {
                // The last row is bottom - 1, so with edges 3 and 30 row 3 is paired with row 29.
                ASSERT_EQ(contains(region, x, y), contains(region, x, c.bottom - 1 - (y - c.top))) << x << "," << y;
                ASSERT_EQ(contains(region, x, y), contains(region, c.right - 1 - (x - c.left), y)) << x << "," << y;
            }
    }
}

// A very narrow ellipse rounds its first and last rows away; the bounds follow the rows, not the box.
TEST(RoundRectRegion, NarrowEllipseBoundsAreItsRows) {
    CRegionBlock region;
    ASSERT_TRUE(BuildRoundRectBlock(0, 5, 2, 16, 2, 11, region));
    EXPECT_TRUE(bandsHold(region));
    // The box has rows 5 to 15. The first and the last come out empty, which leaves rows 6 to 14
    // and an exclusive bottom of 15.
    EXPECT_EQ(region.Bounds(), (RECT{0, 6, 2, 15}));
}

TEST(RoundRectRegion, SmallCornersGiveThePlainRectangle) {
    // One small side is enough to lose the rounding, even when the other is 10. The -1 counts by
    // its size, like the -30 in the next test.
    for (auto [width, height] : {std::pair{1, 10}, std::pair{10, 1}, std::pair{0, 0}, std::pair{-1, 8}}) {
        HRGN region = CreateRoundRectRegion(2, 3, 20, 15, width, height);
        ASSERT_TRUE(region);
        const auto rects = rectsOf(region);
        ASSERT_EQ(rects.size(), 1u) << width << "x" << height;
        EXPECT_EQ(rects[0], (RECT{2, 3, 20, 15}));
        DeleteObject(region);
    }
}

TEST(RoundRectRegion, EdgesGivenEitherWayAndOversizedCornersAreTheEllipse) {
    HRGN ellipse = CreateEllipticRegion(4, 2, 34, 22);
    // The edges are given right to left and bottom to top, and the corner width is negative. Its
    // size, 30 by 20, is that of the box, so the corners meet in a full ellipse.
    HRGN swapped = CreateRoundRectRegion(34, 22, 4, 2, -30, 20);
    // Corners of 300 by 200 have to be cut down to the box, 30 by 20.
    HRGN oversized = CreateRoundRectRegion(4, 2, 34, 22, 300, 200);
    ASSERT_TRUE(ellipse && swapped && oversized);
    EXPECT_TRUE(EqualRgn(ellipse, swapped));
    EXPECT_TRUE(EqualRgn(ellipse, oversized));
    DeleteObject(ellipse);
    DeleteObject(swapped);
    DeleteObject(oversized);
}

// A white canvas; painted() gives the pixels of one colour as a region.
class Surface : public testsupport::MemoryCanvas {
public:
    Surface(int width, int height)
        : MemoryCanvas(width, height, RGB(255, 255, 255)), m_width(width), m_height(height) {}
    // Adds each matching pixel as a square of one pixel and leaves the merging to the union. The
    // top byte of what GetPixel returns is masked off, so the colour asked for must be a plain RGB
    // value.
    CRegionBlock painted(COLORREF colour) const {
        CRegionBlock region;
        EXPECT_TRUE(region.Create(2));
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                if ((GetPixel(dc(), x, y) & 0xFFFFFF) == colour) UnionRectWithRegion(RECT{x, y, x + 1, y + 1}, region);
        return region;
    }

private:
    int m_width, m_height;
};

TEST(FrameRegion, FillsTheOnePixelBorderOfARectangleOnly) {
    // Larger than the square, so paint outside it would be seen.
    Surface surface(14, 14);
    HRGN square = CreateRectRgn(0, 0, 10, 10);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_TRUE(FrameRegion(surface.dc(), square, red, 1, 1));
    const CRegionBlock painted = surface.painted(RGB(255, 0, 0));
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x) {
            // The square ends before 10, so its last row and column are 9.
            const bool border = x < 10 && y < 10 && (x == 0 || y == 0 || x == 9 || y == 9);
            EXPECT_EQ(contains(painted, x, y), border) << x << "," << y;
        }
    DeleteObject(square);
    DeleteObject(red);
}

// Every painted pixel belongs to the region and has a neighbour outside it within the frame's reach.
TEST(FrameRegion, OutlinesRoundRectanglesAndWiderFrames) {
    for (auto [fw, fh] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{3, 2}}) {
        SCOPED_TRACE(testing::Message() << "frame " << fw << "x" << fh);
        Surface surface(40, 30);
        HRGN rounded = CreateRoundRectRegion(2, 2, 36, 26, 10, 10);
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        ASSERT_TRUE(FrameRegion(surface.dc(), rounded, blue, fw, fh));
        const CRegionBlock painted = surface.painted(RGB(0, 0, 255));
        ASSERT_TRUE(bandsHold(painted));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool in = PtInRegion(rounded, x, y);
                // A pixel is near the edge when a step of fw across or fh up or down leaves the
                // region. With a 3 by 2 frame in a middle row, x = 4 steps to 1, outside the left
                // edge at 2, and is painted; x = 5 steps to 2 and is not.
                const bool nearEdge = !PtInRegion(rounded, x - fw, y) || !PtInRegion(rounded, x + fw, y) ||
                                      !PtInRegion(rounded, x, y - fh) || !PtInRegion(rounded, x, y + fh);
                EXPECT_EQ(contains(painted, x, y), in && nearEdge) << x << "," << y;
            }
        // Deleted only here, because the loop above still asks the region about each pixel after
        // it was framed.
        DeleteObject(rounded);
        DeleteObject(blue);
    }
}

TEST(FrameRegion, RefusesAnEmptyRegionAndANullDc) {
    Surface surface(4, 4);
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    HRGN square = CreateRectRgn(0, 0, 3, 3);
    // A stock object, so it is not deleted at the end like the regions.
    HBRUSH black = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    EXPECT_FALSE(FrameRegion(surface.dc(), empty, black, 1, 1));
    EXPECT_FALSE(FrameRegion(nullptr, square, black, 1, 1));
    // The canvas began white, so a single black pixel would show that a refused call had painted.
    EXPECT_EQ(surface.painted(RGB(0, 0, 0)).Count(), 0);
    DeleteObject(empty);
    DeleteObject(square);
}

}  // namespace
