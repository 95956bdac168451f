// Regions painted on a DC: FillRgn and PaintRgn cover exactly the region, FrameRgn exactly its border, all moved
// by the viewport and cut by the clip.
#include "gfx/GdiTestSupport.h"

#include "plat/GdiRegion.h"

#include <gtest/gtest.h>

using namespace gditest;
using plat::gfx::Region;

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);
const Legend kLegend{{'.', kWhite}, {'R', kRed}, {'B', kBlue}};

// Every pixel of the DC is red exactly where want says.
void expectPainted(HDC dc, int width, int height, const std::function<bool(int, int)>& want) {
    // ASSERT_EQ leaves this helper at the first wrong pixel, so a bad shape gives one message
    // instead of hundreds, and the calling test carries on.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(GetPixel(dc, x, y), want(x, y) ? kRed : kWhite) << "at " << x << "," << y;
}

}  // namespace

TEST(RegionPaint, FillAndPaintCoverExactlyTheRegion) {
    HRGN ellipse = CreateEllipticRgn(2, 1, 19, 12);
    // A reference into the region behind the handle, so the handle may only be deleted after the
    // last comparison.
    const Region& shape = plat::gfx::findRegion(ellipse)->region;
    HBRUSH red = CreateSolidBrush(kRed);
    {
        MemoryDc m(22, 14);
        EXPECT_TRUE(FillRgn(m.dc, ellipse, red));
        expectPainted(m.dc, 22, 14, [&](int x, int y) { return shape.contains(x, y); });
    }
    {
        MemoryDc m(22, 14);
        // PaintRgn takes no brush argument and uses the one selected into the DC. The new DC keeps
        // pixels of the FillRgn pass from hiding a miss.
        SelectObject(m.dc, red);
        EXPECT_TRUE(PaintRgn(m.dc, ellipse));
        expectPainted(m.dc, 22, 14, [&](int x, int y) { return shape.contains(x, y); });
    }
    MemoryDc m(4, 4);
    EXPECT_FALSE(FillRgn(m.dc, ellipse, nullptr)) << "no brush";
    EXPECT_FALSE(FillRgn(nullptr, ellipse, red)) << "no DC";
    DeleteObject(red);
    DeleteObject(ellipse);
}

TEST(RegionPaint, FrameCoversTheBorderOfTheGivenWidthAndHeight) {
    struct Case {
        HRGN region;
        int width, height;
    };
    // The handles are made in the table and deleted at the end of each loop pass, after shape,
    // which refers into them, was last used.
    const Case cases[] = {
        {CreateRectRgn(0, 0, 10, 10), 1, 1},
        {CreateRoundRectRgn(1, 1, 20, 14, 8, 8), 1, 1},
        {CreateRoundRectRgn(1, 1, 20, 14, 8, 8), 3, 2},
        {CreateEllipticRgn(0, 0, 21, 15), 2, 1},
    };
    HBRUSH red = CreateSolidBrush(kRed);
    for (const Case& c : cases) {
        const Region& shape = plat::gfx::findRegion(c.region)->region;
        MemoryDc m(22, 16);
        ASSERT_TRUE(FrameRgn(m.dc, c.region, red, c.width, c.height));
        // A border pixel lies in the region with one of its four neighbours at that distance outside.
        expectPainted(m.dc, 22, 16, [&](int x, int y) {
            // For the 10x10 square with a border of 1, (0,5) is painted because (-1,5) lies
            // outside, while (1,1) has all four neighbours inside and stays white.
            return shape.contains(x, y) && !(shape.contains(x - c.width, y) && shape.contains(x + c.width, y) &&
                                              shape.contains(x, y - c.height) && shape.contains(x, y + c.height));
        });
        DeleteObject(c.region);
    }
    MemoryDc m(12, 12);
    HRGN square = CreateRectRgn(0, 0, 10, 10);
    EXPECT_FALSE(FrameRgn(m.dc, square, red, 0, 1));
    DeleteObject(square);
    DeleteObject(red);
}

TEST(RegionPaint, RegionsMoveWithTheViewportAndStayInsideTheClip) {
    MemoryDc m(6, 4);
    HRGN square = CreateRectRgn(0, 0, 3, 3);
    HRGN clip = CreateRectRgn(0, 0, 3, 6);
    HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue);
    // The square now lands on device pixels (1,1)-(4,4). Its frame would cover columns 1 to 3, but
    // the clip ends at x = 3, so only columns 1 and 2 turn blue.
    SetViewportOrgEx(m.dc, 1, 1, nullptr);
    SelectClipRgn(m.dc, clip);  // in device coordinates: it cuts the frame's right side
    EXPECT_TRUE(FrameRgn(m.dc, square, blue, 1, 1));
    // The clip has to go before the fill, which lands right of it. Offset by (3,-1) and moved by
    // the viewport, the square covers (4,0)-(7,3), and the bitmap's edge leaves columns 4 and 5.
    SelectClipRgn(m.dc, nullptr);
    OffsetRgn(square, 3, -1);
    EXPECT_TRUE(FillRgn(m.dc, square, red));
    // Back to the origin, so that the picture is read in device coordinates.
    SetViewportOrgEx(m.dc, 0, 0, nullptr);
    EXPECT_EQ(picture(m.dc, 6, 4, kLegend), (std::vector<std::string>{"....RR", ".BB.RR", ".B..RR", ".BB..."}));
    for (HGDIOBJ o : {reinterpret_cast<HGDIOBJ>(square), reinterpret_cast<HGDIOBJ>(clip),
                      reinterpret_cast<HGDIOBJ>(red), reinterpret_cast<HGDIOBJ>(blue)})
        DeleteObject(o);
}
