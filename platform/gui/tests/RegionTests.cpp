// Regions checked against a pixel oracle: every set operation on random rectangle sets, scan conversion of
// polygons against an independent crossing count, and the band list's invariants after each of them.
#include "plat/gfx/Region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using plat::gfx::Region;

namespace {

constexpr int kGrid = 48;  // the oracle's canvas: coordinates of random shapes stay inside

// A set of pixels of the canvas, offset so that negative coordinates fit.
struct Pixels {
    // The canvas runs from -8 to 55 both ways, 64 pixels a side. The margin also catches pixels
    // that a wrong result puts just outside the grid.
    static constexpr int kOffset = 8;
    static constexpr int kSize = kGrid + 2 * kOffset;
    std::vector<char> on = std::vector<char>(kSize * kSize, 0);
    // No range check, so callers must stay within -8 to 55. Pixel (0,0) is at index 8 * 64 + 8 =
    // 520.
    char& at(int x, int y) { return on[(y + kOffset) * kSize + x + kOffset]; }
    // Unlike at, this accepts coordinates off the canvas and answers false for them.
    bool get(int x, int y) const {
        if (x < -kOffset || y < -kOffset || x >= kSize - kOffset || y >= kSize - kOffset) return false;
        return on[(y + kOffset) * kSize + x + kOffset] != 0;
    }
    // Right and bottom are exclusive, overlaps just set a pixel twice, and an empty or inverted
    // rectangle sets nothing because its loops never run.
    static Pixels of(const std::vector<RECT>& rects) {
        Pixels p;
        for (const RECT& r : rects)
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) p.at(x, y) = true;
        return p;
    }
};

// The band list's promises: non-empty rects; bands sorted and apart; spans sorted and not touching; two touching
// bands never carry the same spans; bounds are the tightest box.
void expectWellFormed(const Region& region) {
    const auto& rects = region.rects();
    RECT box{0, 0, 0, 0};
    bool first = true;
    std::vector<std::pair<LONG, LONG>> previousSpans;
    LONG previousBottom = 0;
    // Each pass handles one band. The inner loop moves j past the rectangles with the same top,
    // and i jumps to j at the end.
    for (std::size_t i = 0; i < rects.size();) {
        std::size_t j = i;
        std::vector<std::pair<LONG, LONG>> spans;
        for (; j < rects.size() && rects[j].top == rects[i].top; ++j) {
            const RECT& r = rects[j];
            ASSERT_LT(r.left, r.right);
            ASSERT_LT(r.top, r.bottom);
            ASSERT_EQ(r.bottom, rects[i].bottom) << "a band's rects share top and bottom";
            if (!spans.empty()) {
                // Strictly less: two spans meeting at the same x should have been joined into one.
                ASSERT_LT(spans.back().second, r.left) << "spans sorted and apart";
            }
            spans.push_back({r.left, r.right});
        }
        if (!first) {
            ASSERT_LE(previousBottom, rects[i].top) << "bands sorted and not overlapping";
            // Equal spans are only wrong when the bands meet, since they should then be one taller
            // band. With a gap between them they may repeat.
            if (previousBottom == rects[i].top) {
                ASSERT_NE(previousSpans, spans) << "touching bands coalesced";
            }
        }
        // The first band fixes the top and the latest one the bottom, as the bands are sorted.
        // Left and right can widen with any band, so they take the minimum and maximum.
        box = first ? RECT{spans.front().first, rects[i].top, spans.back().second, rects[i].bottom}
                    : RECT{std::min(box.left, spans.front().first), box.top,
                           std::max(box.right, spans.back().second), rects[i].bottom};
        first = false;
        previousSpans = spans;
        previousBottom = rects[i].bottom;
        i = j;
    }
    // With no rectangles the box keeps its initial zeros, so an empty region must report
    // (0,0,0,0).
    EXPECT_EQ(region.bounds(), box);
    EXPECT_EQ(region.kind(), rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION);
}

void expectSamePixels(const Region& region, const Pixels& want, const char* what) {
    const Pixels got = Pixels::of(region.rects());
    for (int y = -Pixels::kOffset; y < kGrid + Pixels::kOffset; ++y)
        for (int x = -Pixels::kOffset; x < kGrid + Pixels::kOffset; ++x) {
            // The rectangle list and contains are checked separately, because contains could look
            // up a pixel wrongly in a correct list.
            ASSERT_EQ(got.get(x, y), want.get(x, y)) << what << " at " << x << "," << y;
            ASSERT_EQ(region.contains(x, y), want.get(x, y)) << what << " contains " << x << "," << y;
        }
}

std::vector<RECT> randomRects(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> coord(0, kGrid - 1), extent(1, 20);
    std::vector<RECT> rects;
    for (int i = 0; i < count; ++i) {
        const int x = coord(rng), y = coord(rng);
        // Cutting at kGrid keeps the shapes on the canvas and never empties one: x is at most 47
        // and the extent at least 1, so x = 47 with extent 20 gives 47 to 48.
        rects.push_back(RECT{x, y, std::min(kGrid, x + extent(rng)), std::min(kGrid, y + extent(rng))});
    }
    return rects;
}

}  // namespace

TEST(Region, SetOperationsMatchThePixelOracle) {
    struct Op {
        const char* name;
        Region (Region::*apply)(const Region&) const;
        // The same operation stated for a single pixel: given whether a and b hold it, whether the
        // result does.
        bool (*keeps)(bool, bool);
    };
    const Op ops[] = {
        {"union", &Region::united, [](bool a, bool b) { return a || b; }},
        {"intersect", &Region::intersected, [](bool a, bool b) { return a && b; }},
        {"subtract", &Region::subtracted, [](bool a, bool b) { return a && !b; }},
        {"xor", &Region::xored, [](bool a, bool b) { return a != b; }},
    };
    // A fixed seed repeats the same sequence on each run, so the round number in a failure message
    // can be reproduced.
    std::mt19937 rng(12);
    for (int round = 0; round < 150; ++round) {
        // Both counts run from 0 to 6 and include zero on either side: round 0 has two empty
        // operands, round 14 an empty a with six rectangles in b.
        const auto rectsA = randomRects(rng, round % 7);
        const auto rectsB = randomRects(rng, round % 5 + (round % 3));
        const Region a = Region::fromRects(rectsA), b = Region::fromRects(rectsB);
        const Pixels pa = Pixels::of(rectsA), pb = Pixels::of(rectsB);
        expectWellFormed(a);
        expectSamePixels(a, pa, "from rects");
        for (const Op& op : ops) {
            const Region result = (a.*op.apply)(b);
            SCOPED_TRACE(::testing::Message() << op.name << " round " << round);
            expectWellFormed(result);
            Pixels want;
            // Only the grid itself is filled in. The margin of want stays clear, so a result that
            // spills over the grid fails.
            for (int y = 0; y < kGrid; ++y)
                for (int x = 0; x < kGrid; ++x) want.at(x, y) = op.keeps(pa.get(x, y), pb.get(x, y));
            expectSamePixels(result, want, op.name);
        }
    }
}

TEST(Region, ClipByRectangleAndIntersectsTestMatchTheOracle) {
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        const auto rects = randomRects(rng, 1 + round % 6);
        const Region region = Region::fromRects(rects);
        // Copied out, because the vector it comes from is gone at the end of this statement.
        const RECT cut = randomRects(rng, 1).front();
        const Region clipped = region.intersected(cut);
        expectWellFormed(clipped);
        EXPECT_EQ(clipped, region.intersected(Region(cut)));
        // Found by asking contains for each pixel of the cut, so intersects must agree both when
        // the shapes merely touch and when a single pixel is shared.
        bool anyInside = false;
        for (int y = cut.top; y < cut.bottom; ++y)
            for (int x = cut.left; x < cut.right; ++x) anyInside |= region.contains(x, y);
        EXPECT_EQ(region.intersects(cut), anyInside) << "round " << round;
    }
}

// A window's visible part cut by siblings beside it or clipped by a box holding it: operands whose bounds touch,
// lie apart or nest, each way round, with one rectangle or many on either side.
TEST(Region, OperandsApartNestedOrTouchingMatchTheOracle) {
    // A frame with bounds (4,4)-(30,26) around a hole at (10,10)-(24,20), stored as four
    // rectangles in three bands.
    const std::vector<RECT> holed{{4, 4, 30, 10}, {4, 10, 10, 20}, {24, 10, 30, 20}, {4, 20, 30, 26}};
    const struct {
        const char* what;
        std::vector<RECT> a, b;
    } cases[] = {
        {"apart, one rect each", {{0, 0, 10, 10}}, {{20, 20, 30, 30}}},
        {"touching edges", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}},
        {"touching corners", {{0, 0, 10, 10}}, {{10, 10, 20, 20}}},
        {"one column shared", {{0, 0, 10, 10}}, {{9, 0, 20, 10}}},
        {"one pixel shared", holed, {{29, 25, 40, 40}}},
        {"apart from many", holed, {{31, 0, 40, 40}}},
        {"a box holding many", holed, {{0, 0, 40, 40}}},
        {"a box exactly the bounds", holed, {{4, 4, 30, 26}}},
        {"a rect in the hole", holed, {{12, 12, 20, 18}}},
        {"a rect over one band", holed, {{0, 8, 40, 12}}},
        {"many apart from many", holed, {{32, 0, 40, 5}, {34, 30, 44, 40}}},
        {"many held by many", {{10, 10, 12, 12}, {14, 14, 16, 16}}, {{0, 0, 20, 13}, {0, 13, 40, 40}}},
        {"a box within one rect", {{0, 0, 40, 40}}, {{5, 5, 6, 6}}},
        {"the same rect", {{3, 3, 9, 9}}, {{3, 3, 9, 9}}},
    };
    for (const auto& c : cases) {
        // Subtraction depends on the order of its operands, so swapping them gives a different
        // result to check, not a repeat.
        for (const bool swapped : {false, true}) {
            const auto& rectsA = swapped ? c.b : c.a;
            const auto& rectsB = swapped ? c.a : c.b;
            SCOPED_TRACE(::testing::Message() << c.what << (swapped ? ", swapped" : ""));
            const Region a = Region::fromRects(rectsA), b = Region::fromRects(rectsB);
            const Pixels pa = Pixels::of(rectsA), pb = Pixels::of(rectsB);
            Pixels both, aOnly;
            for (int y = 0; y < kGrid; ++y)
                for (int x = 0; x < kGrid; ++x) {
                    both.at(x, y) = pa.get(x, y) && pb.get(x, y);
                    aOnly.at(x, y) = pa.get(x, y) && !pb.get(x, y);
                }
            const Region intersection = a.intersected(b), difference = a.subtracted(b);
            expectWellFormed(intersection);
            expectWellFormed(difference);
            expectSamePixels(intersection, both, "intersect");
            expectSamePixels(difference, aOnly, "subtract");
            // Clipping by a plain rectangle must give the same pixels as intersecting with a
            // region made from it, so it is compared with the same expected set.
            if (rectsB.size() == 1) {
                const Region clipped = a.intersected(rectsB.front());
                expectWellFormed(clipped);
                expectSamePixels(clipped, both, "clip by a rect");
            }
        }
    }
}

TEST(Region, OffsetMovesEveryPixelAndTheBounds) {
    Region region = Region::fromRects({{0, 0, 4, 4}, {6, 2, 9, 8}});
    region.offset(-3, 5);
    // Both rectangles move by (-3,5): (0,0,4,4) becomes (-3,5,1,9) and (6,2,9,8) becomes
    // (3,7,6,13).
    EXPECT_EQ(region, Region::fromRects({{-3, 5, 1, 9}, {3, 7, 6, 13}}));
    EXPECT_EQ(region.bounds(), (RECT{-3, 5, 6, 13}));
    Region empty;
    // An empty region has no position, so its bounds stay at zero instead of moving to (10,10).
    empty.offset(10, 10);
    EXPECT_EQ(empty.bounds(), (RECT{0, 0, 0, 0}));
}

TEST(Region, EmptyAndInvertedRectanglesGiveTheEmptyRegion) {
    // No width, right before left, and no height. Region takes the edges as given and does not
    // swap them, whereas ellipse puts swapped edges right.
    for (const RECT& r : {RECT{0, 0, 0, 5}, RECT{3, 3, 2, 8}, RECT{0, 5, 5, 5}}) {
        EXPECT_TRUE(Region(r).empty());
        EXPECT_EQ(Region(r).kind(), NULLREGION);
    }
}

TEST(Region, TouchingPiecesCoalesceIntoOneRectangle) {
    // Side by side, one above the other, and a union that refills a hole.
    EXPECT_EQ(Region::fromRects({{0, 0, 5, 5}, {5, 0, 9, 5}}).rects(), (std::vector<RECT>{{0, 0, 9, 5}}));
    EXPECT_EQ(Region::fromRects({{0, 0, 5, 5}, {0, 5, 5, 9}}).rects(), (std::vector<RECT>{{0, 0, 5, 9}}));
    // Rows 0 to 3 and 6 to 10 are full width and rows 3 to 6 have a span on each side of the hole,
    // so there are 1 + 2 + 1 rectangles. Filling the hole gives all three bands the same span, and
    // they must merge into one.
    const Region holed = Region(RECT{0, 0, 10, 10}).subtracted(Region(RECT{3, 3, 6, 6}));
    EXPECT_EQ(holed.rects().size(), 4u);
    EXPECT_EQ(holed.united(Region(RECT{3, 3, 6, 6})).rects(), (std::vector<RECT>{{0, 0, 10, 10}}));
}

namespace {

// An independent oracle for polygons: crossings of the ray going left from each pixel centre, counted or wound.
bool polygonOracle(const std::vector<POINT>& pts, int fillMode, int px, int py) {
    // Vertices have whole coordinates and centres lie at halves, so the ray never passes through a
    // vertex and no corner is counted twice.
    const double cx = px + 0.5, cy = py + 0.5;
    int winding = 0, crossings = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // The modulo joins the last point to the first, closing the polygon.
        const POINT a = pts[i], b = pts[(i + 1) % pts.size()];
        // A horizontal edge runs along the ray and can never cross it. Skipping it also keeps the
        // division below from dividing by zero.
        if (a.y == b.y) continue;
        const POINT& hi = a.y < b.y ? a : b;
        const POINT& lo = a.y < b.y ? b : a;
        if (cy < hi.y || cy >= lo.y) continue;
        // Where the edge meets the centre line, scaled by two so that the sums stay in whole
        // numbers until the one division. For an edge from (0,0) to (4,8) and py = 2 this is 4 * 5
        // / 16 = 1.25, the same as 4 * 2.5 / 8.
        const double x = double(2 * hi.x * (lo.y - hi.y) + (lo.x - hi.x) * (2 * py + 1 - 2 * hi.y)) /
                         double(2 * (lo.y - hi.y));
        // A crossing exactly on the centre counts as left of it, so such a pixel is inside at a
        // left edge and outside at a right edge. Edges going down add one to the winding and edges
        // going up take one away.
        if (x <= cx) ++crossings, winding += a.y < b.y ? 1 : -1;
    }
    return fillMode == WINDING ? winding != 0 : (crossings & 1) != 0;
}

}  // namespace

TEST(RegionScan, PolygonsMatchTheCrossingOracleInBothFillModes) {
    std::mt19937 rng(3);
    // Three to nine random corners, so many of the polygons cross themselves, which is where the
    // two fill modes differ.
    std::uniform_int_distribution<int> coord(0, kGrid - 1), corners(3, 9);
    for (int round = 0; round < 200; ++round) {
        std::vector<POINT> pts(std::size_t(corners(rng)));
        for (POINT& p : pts) p = POINT{coord(rng), coord(rng)};
        for (int mode : {ALTERNATE, WINDING}) {
            const Region region = Region::polygon(pts.data(), int(pts.size()), mode);
            SCOPED_TRACE(::testing::Message() << "round " << round << " mode " << mode);
            expectWellFormed(region);
            Pixels want;
            for (int y = 0; y < kGrid; ++y)
                for (int x = 0; x < kGrid; ++x) want.at(x, y) = polygonOracle(pts, mode, x, y);
            expectSamePixels(region, want, "polygon");
        }
    }
}

TEST(RegionScan, PolygonShapes) {
    struct Case {
        const char* name;
        std::vector<POINT> points;
        int mode;
        std::vector<RECT> want;
    };
    // In the doubled rectangle the ray from pixel (0,0) meets the left edge twice, both times
    // going up. Two crossings are even, so ALTERNATE leaves the pixel out; the winding is -2, not
    // zero, so WINDING keeps it.
    const std::vector<Case> cases = {
        {"axis rectangle covers exactly its rectangle", {{2, 1}, {7, 1}, {7, 4}, {2, 4}}, ALTERNATE, {{2, 1, 7, 4}}},
        {"the same walked the other way", {{2, 1}, {2, 4}, {7, 4}, {7, 1}}, WINDING, {{2, 1, 7, 4}}},
        {"a flat polygon is empty", {{0, 3}, {9, 3}, {4, 3}}, ALTERNATE, {}},
        {"too few points", {{0, 0}, {5, 5}}, ALTERNATE, {}},
        // A rectangle walked twice: ALTERNATE cancels it, WINDING keeps it.
        {"doubled, alternate", {{0, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 0}, {4, 0}, {4, 2}, {0, 2}}, ALTERNATE, {}},
        {"doubled, winding", {{0, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 0}, {4, 0}, {4, 2}, {0, 2}}, WINDING,
         {{0, 0, 4, 2}}},
    };
    for (const Case& c : cases) {
        const Region region = Region::polygon(c.points.data(), int(c.points.size()), c.mode);
        EXPECT_EQ(region.rects(), c.want) << c.name;
    }
}

TEST(RegionScan, PolyPolygonOverlapsFollowTheFillMode) {
    // Two overlapping squares both walked clockwise: ALTERNATE leaves the overlap out, WINDING fills it.
    const POINT pts[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {3, 3}, {9, 3}, {9, 9}, {3, 9}};
    // The points lie in one flat list and the counts split it: the first four make one square, the
    // next four the other. Pixel (4,4) is in both, so it has an even crossing count but a winding
    // that is not zero.
    const int counts[] = {4, 4};
    const Region a = Region(RECT{0, 0, 6, 6}), b = Region(RECT{3, 3, 9, 9});
    EXPECT_EQ(Region::polyPolygon(pts, counts, 2, ALTERNATE), a.xored(b));
    EXPECT_EQ(Region::polyPolygon(pts, counts, 2, WINDING), a.united(b));
}

// The shapes are decided at pixel centres. In the 4x4 circle, centred on (2,2) with radius 2,
// pixel (0,0) has a squared distance of 1.5² + 1.5² = 4.5, more than 4, and is out. Pixel (1,0)
// has 0.25 + 2.25 = 2.5 and is in.
TEST(RegionScan, EllipsesAndRoundRectangles) {
    // A 4x4 circle leaves one pixel out at each corner.
    EXPECT_EQ(Region::ellipse(RECT{0, 0, 4, 4}).rects(),
              (std::vector<RECT>{{1, 0, 3, 1}, {0, 1, 4, 3}, {1, 3, 3, 4}}));
    EXPECT_TRUE(Region::ellipse(RECT{5, 5, 5, 9}).empty());
    // Corners as large as the rectangle make the ellipse; no corners make the rectangle; swapped edges are taken
    // as given the right way round.
    EXPECT_EQ(Region::roundRect(RECT{3, 2, 20, 11}, 17, 9), Region::ellipse(RECT{3, 2, 20, 11}));
    // Corners larger than the rectangle are cut down to its size, so 40x40 acts like 17x9.
    EXPECT_EQ(Region::roundRect(RECT{3, 2, 20, 11}, 40, 40), Region::ellipse(RECT{3, 2, 20, 11}));
    // One zero corner side is enough to make the corners square, whatever the other side says.
    EXPECT_EQ(Region::roundRect(RECT{3, 2, 20, 11}, 0, 5), Region(RECT{3, 2, 20, 11}));
    EXPECT_EQ(Region::ellipse(RECT{20, 11, 3, 2}), Region::ellipse(RECT{3, 2, 20, 11}));

    // Odd and even sizes, a negative left edge, and a rectangle one pixel wide that is narrower
    // than the fixed corners below. The first corner size is the rectangle's own, which makes a
    // full ellipse.
    for (const RECT& r : {RECT{0, 0, 31, 17}, RECT{-4, 6, 12, 40}, RECT{2, 2, 3, 9}}) {
        for (const SIZE corner : {SIZE{r.right - r.left, r.bottom - r.top}, SIZE{6, 4}, SIZE{5, 9}}) {
            const Region shape = Region::roundRect(r, corner.cx, corner.cy);
            SCOPED_TRACE(::testing::Message() << r.left << "," << r.top << " corner " << corner.cx);
            expectWellFormed(shape);
            // Fills its rectangle's bounds, one span a row, mirror-symmetric both ways.
            EXPECT_EQ(shape.bounds(), r);
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    // The mirrored pixel, counted from the exclusive far edge: with edges 0 and
                    // 31, x = 0 pairs with 30 and the middle column 15 with itself.
                    const int mx = r.left + r.right - 1 - x, my = r.top + r.bottom - 1 - y;
                    ASSERT_EQ(shape.contains(x, y), shape.contains(mx, y));
                    ASSERT_EQ(shape.contains(x, y), shape.contains(x, my));
                }
        }
    }
    // Inside the corner ellipses' reach the pixel centres decide: a far corner pixel is out, the edge middles in.
    const Region rounded = Region::roundRect(RECT{0, 0, 20, 20}, 8, 8);
    // The corner ellipse is centred on (4,4) with radius 4. Pixel (0,0) has a squared distance of
    // 3.5² + 3.5² = 24.5, more than 16, while (1,1) has 2.5² + 2.5² = 12.5 and is inside.
    EXPECT_FALSE(rounded.contains(0, 0));
    EXPECT_TRUE(rounded.contains(4, 0));
    EXPECT_TRUE(rounded.contains(0, 4));
    EXPECT_TRUE(rounded.contains(1, 1));
}
