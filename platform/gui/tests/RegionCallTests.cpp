// The HRGN calls: combining by every mode, the handle checks, and region data both ways.
#include "plat/GdiRegion.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using plat::gfx::findRegion;
using plat::gfx::Region;

namespace {

// Owns an HRGN for the length of a test.
struct Rgn {
    HRGN h;
    explicit Rgn(HRGN handle) : h(handle) {}
    ~Rgn() { plat::gfx::unregisterGdiObject(reinterpret_cast<HGDIOBJ>(h)); }
    // The result is not checked for null, so h must still be registered. It refers to the live
    // region rather than a copy, so a later call on the handle shows through it.
    const Region& region() const { return findRegion(h)->region; }
};

// Region data as a program builds it by hand: the header, then the rectangles, with spare room if asked.
std::vector<char> regionData(const std::vector<RECT>& rects, DWORD spareRects = 0) {
    // The buffer starts zeroed, so spare room reads as empty rectangles. nCount holds only the
    // real rectangles while nRgnSize includes the spare: three rectangles with four spare give a
    // count of 3 and a size of 7 * 16 = 112 bytes.
    std::vector<char> bytes(sizeof(RGNDATAHEADER) + (rects.size() + spareRects) * sizeof(RECT));
    const RGNDATAHEADER header{sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(rects.size()),
                               DWORD((rects.size() + spareRects) * sizeof(RECT)), RECT{0, 0, 0, 0}};
    std::memcpy(bytes.data(), &header, sizeof header);
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!rects.empty()) std::memcpy(bytes.data() + sizeof header, rects.data(), rects.size() * sizeof(RECT));
    return bytes;
}

// Only a view, so the bytes must outlive its use. A temporary passed directly inside a call is
// fine, since it lives until the full expression ends.
const RGNDATA* asData(const std::vector<char>& bytes) { return reinterpret_cast<const RGNDATA*>(bytes.data()); }

}  // namespace

TEST(RegionCalls, CombineByEveryModeReportsTheKind) {
    // The wanted rectangles are in band order, top to bottom and then left to right. For RGN_XOR,
    // rows 0 to 5 hold only a, rows 5 to 10 keep 0 to 5 and 10 to 15 on either side of the
    // overlap, and rows 10 to 15 hold only b.
    struct Case {
        int mode;
        std::vector<RECT> want;
        int kind;
    };
    // Two squares overlapping in (5,5)-(10,10).
    const std::vector<Case> cases = {
        {RGN_AND, {{5, 5, 10, 10}}, SIMPLEREGION},
        {RGN_OR, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}, COMPLEXREGION},
        {RGN_XOR, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}, COMPLEXREGION},
        {RGN_DIFF, {{0, 0, 10, 5}, {0, 5, 5, 10}}, COMPLEXREGION},
        {RGN_COPY, {{0, 0, 10, 10}}, SIMPLEREGION},
    };
    // dst is reused through all the modes, so each call must replace what the one before left in
    // it.
    Rgn a(CreateRectRgn(0, 0, 10, 10)), b(CreateRectRgn(5, 5, 15, 15)), dst(CreateRectRgn(0, 0, 0, 0));
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(dst.h, a.h, b.h, c.mode), c.kind) << "mode " << c.mode;
        EXPECT_EQ(dst.region().rects(), c.want) << "mode " << c.mode;
    }
    // Disjoint squares intersect to nothing; a source may be the destination.
    Rgn far(CreateRectRgn(20, 20, 30, 30));
    EXPECT_EQ(CombineRgn(dst.h, a.h, far.h, RGN_AND), NULLREGION);
    // Here a is both destination and first source, so the result must be worked out from its old
    // contents before they are overwritten.
    EXPECT_EQ(CombineRgn(a.h, a.h, b.h, RGN_DIFF), COMPLEXREGION);
    EXPECT_EQ(a.region().rects(), (std::vector<RECT>{{0, 0, 10, 5}, {0, 5, 5, 10}}));
}

TEST(RegionCalls, UnknownHandlesAndModesFailWithError) {
    Rgn a(CreateRectRgn(0, 0, 4, 4));
    // Registered and then removed, so the value once named a region but is no longer known.
    const HRGN stale = CreateRectRgn(0, 0, 1, 1);
    plat::gfx::unregisterGdiObject(reinterpret_cast<HGDIOBJ>(stale));
    // Cleared first, so that the code read below can only come from the failing CombineRgn.
    SetLastError(0);
    EXPECT_EQ(CombineRgn(stale, a.h, a.h, RGN_OR), ERROR);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(CombineRgn(a.h, a.h, stale, RGN_AND), ERROR);
    // The modes run from RGN_AND to RGN_COPY, 1 to 5, so 9 names none of them although the handles
    // are good.
    EXPECT_EQ(CombineRgn(a.h, a.h, a.h, 9), ERROR);
    EXPECT_EQ(OffsetRgn(stale, 1, 1), ERROR);
    RECT box;
    EXPECT_EQ(GetRgnBox(stale, &box), ERROR);
    EXPECT_FALSE(PtInRegion(stale, 0, 0));
    EXPECT_EQ(GetRegionData(stale, 0, nullptr), 0u);
    // A handle of another kind of object is no region either.
    EXPECT_EQ(findRegion(reinterpret_cast<HRGN>(std::uintptr_t(1))), nullptr);
}

TEST(RegionCalls, QueriesAndChanges) {
    Rgn r(CreateRectRgn(10, 8, 2, 0));  // edges either way round
    RECT box;
    EXPECT_EQ(GetRgnBox(r.h, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{2, 0, 10, 8}));
    EXPECT_TRUE(PtInRegion(r.h, 2, 0));
    // Right and bottom edges are exclusive: x = 2 is the first column inside and x = 10 the first
    // one outside.
    EXPECT_FALSE(PtInRegion(r.h, 10, 7));
    // The first rectangle starts at x = 10, where the region ends, and shares no pixel with it.
    // The second shares exactly one, (9,7).
    const RECT touching{10, 0, 20, 8}, overlapping{9, 7, 20, 20};
    EXPECT_FALSE(RectInRegion(r.h, &touching));
    EXPECT_TRUE(RectInRegion(r.h, &overlapping));
    EXPECT_EQ(OffsetRgn(r.h, -2, 5), SIMPLEREGION);
    EXPECT_EQ(GetRgnBox(r.h, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{0, 5, 8, 13}));
    // Equal left and right edges still succeed; they make the region empty, and its box then reads
    // as all zeros.
    EXPECT_TRUE(SetRectRgn(r.h, 3, 3, 3, 9));
    EXPECT_EQ(GetRgnBox(r.h, &box), NULLREGION);
    EXPECT_EQ(box, (RECT{0, 0, 0, 0}));

    Rgn e1(CreateEllipticRgn(0, 0, 12, 8)), e2(CreateRoundRectRgn(0, 0, 12, 8, 12, 8));
    const RECT rect{0, 0, 12, 8};
    Rgn e3(CreateEllipticRgnIndirect(&rect));
    EXPECT_TRUE(EqualRgn(e1.h, e2.h));
    EXPECT_TRUE(EqualRgn(e1.h, e3.h));
    // r was emptied above, so this compares the ellipse with an empty region.
    EXPECT_FALSE(EqualRgn(e1.h, r.h));

    const POINT triangle[] = {{0, 0}, {8, 0}, {0, 8}};
    Rgn t(CreatePolygonRgn(triangle, 3, WINDING));
    EXPECT_EQ(t.region(), Region::polygon(triangle, 3, WINDING));
    EXPECT_EQ(CreatePolygonRgn(triangle, 3, 7), nullptr) << "unknown fill mode";
}

TEST(RegionCalls, RegionDataRoundTripsThroughGetAndExtCreate) {
    Rgn source(CreateRoundRectRgn(0, 0, 30, 20, 10, 10));
    // With no buffer the call returns the bytes needed: the header plus one RECT for each
    // rectangle in the band list.
    const DWORD size = GetRegionData(source.h, 0, nullptr);
    ASSERT_EQ(size, sizeof(RGNDATAHEADER) + source.region().rects().size() * sizeof(RECT));
    std::vector<char> bytes(size);
    auto* data = reinterpret_cast<RGNDATA*>(bytes.data());
    // One byte less than needed is refused outright, with 0 instead of a shortened copy.
    EXPECT_EQ(GetRegionData(source.h, size - 1, data), 0u) << "too small";
    ASSERT_EQ(GetRegionData(source.h, size, data), size);
    EXPECT_EQ(data->rdh.dwSize, sizeof(RGNDATAHEADER));
    EXPECT_EQ(data->rdh.iType, DWORD(RDH_RECTANGLES));
    EXPECT_EQ(data->rdh.nRgnSize, size - sizeof(RGNDATAHEADER));
    EXPECT_EQ(data->rdh.rcBound, (RECT{0, 0, 30, 20}));
    Rgn copy(ExtCreateRegion(nullptr, size, data));
    EXPECT_TRUE(EqualRgn(copy.h, source.h));
}

TEST(RegionCalls, ExtCreateRegionTakesAnyRectanglesAndRefusesBrokenData) {
    // Overlapping, unsorted and empty rectangles, with spare room behind them, make their union.
    const auto loose = regionData({{5, 5, 10, 10}, {0, 0, 6, 6}, {3, 3, 3, 9}}, 4);
    Rgn r(ExtCreateRegion(nullptr, DWORD(loose.size()), asData(loose)));
    ASSERT_NE(r.h, nullptr);
    EXPECT_EQ(r.region(), Region(RECT{0, 0, 6, 6}).united(Region(RECT{5, 5, 10, 10})));
    // A header with a count of zero is valid data and gives an empty region, not a null handle.
    Rgn none(ExtCreateRegion(nullptr, DWORD(sizeof(RGNDATAHEADER)), asData(regionData({}))));
    EXPECT_TRUE(none.region().empty());

    struct Case {
        const char* what;
        std::size_t headerOffset;  // a DWORD of the header to overwrite, or none
        DWORD value;
        DWORD count;
    };
    const auto good = regionData({{0, 0, 4, 4}, {6, 0, 8, 4}});
    const DWORD full = DWORD(good.size());
    // The good data is 32 + 2 * 16 = 64 bytes. A count of 3 would need 80. A count of 0x10000001
    // times 16 is 0x100000010, which cut to 32 bits is only 16 and would seem to fit. An offset
    // equal to the header size means that no field is overwritten and only the byte count is
    // wrong.
    const std::vector<Case> cases = {
        {"header size", offsetof(RGNDATAHEADER, dwSize), 40, full},
        {"type", offsetof(RGNDATAHEADER, iType), 2, full},
        {"more rectangles than bytes", offsetof(RGNDATAHEADER, nCount), 3, full},
        {"a count that would wrap", offsetof(RGNDATAHEADER, nCount), 0x10000001, full},
        {"bytes cut short", sizeof(RGNDATAHEADER), 0, full - 1},
        {"shorter than a header", sizeof(RGNDATAHEADER), 0, 16},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so exactly one thing is broken at a time.
        auto bytes = good;
        if (c.headerOffset < sizeof(RGNDATAHEADER)) std::memcpy(bytes.data() + c.headerOffset, &c.value, 4);
        SetLastError(0);
        EXPECT_EQ(ExtCreateRegion(nullptr, c.count, asData(bytes)), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.what;
    }
    EXPECT_EQ(ExtCreateRegion(nullptr, full, nullptr), nullptr);
    // The data and size are good here, so the non-null transform alone makes the call fail. Its
    // contents are just the bytes at hand.
    EXPECT_EQ(ExtCreateRegion(reinterpret_cast<const XFORM*>(good.data()), full, asData(good)), nullptr);
}
