// Pictures compared with golden PNGs kept beside the tests: the frame controls at the device's two densities,
// shapes with pens and brushes, and blits, blends and gradients on one sheet each.
#include "GdiTestSupport.h"

#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace gditest;

namespace {

// Draws whole sheets of controls, edges, shapes and blits on a MemoryDc and compares each surface
// with a stored PNG. This function finds the picture by name in PLAT_GDI_GOLDEN_DIR. Positions,
// sizes, colours and drawing order all feed into the pixels, so changing one of them in a test
// normally means a new golden picture too.
std::filesystem::path golden(const std::string& name) { return std::filesystem::path(PLAT_GDI_GOLDEN_DIR) / name; }

// Every look of the frame controls in a row of cells; side is the control's size (13 at 96 dpi, 26 at 192).
void drawFrameControls(HDC dc, int side) {
    // The gap is half a control, which makes a cell 19 pixels for side 13 and 39 for side 26.
    const int cell = side + side / 2;
    struct Look {
        UINT type, state;
    };
    // The order here is the order in the picture. The test sizes its bitmap for 16 cells, so
    // adding a look means widening the bitmap as well.
    const Look looks[] = {
        {DFC_BUTTON, DFCS_BUTTONCHECK},
        {DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED},
        {DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE},
        {DFC_BUTTON, DFCS_BUTTON3STATE | DFCS_CHECKED},
        {DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_PUSHED},
        {DFC_BUTTON, DFCS_BUTTONRADIO},
        {DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED},
        {DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED | DFCS_INACTIVE},
        {DFC_BUTTON, DFCS_BUTTONPUSH},
        {DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED},
        {DFC_SCROLL, DFCS_SCROLLUP},
        {DFC_SCROLL, DFCS_SCROLLDOWN},
        {DFC_SCROLL, DFCS_SCROLLLEFT},
        {DFC_SCROLL, DFCS_SCROLLRIGHT},
        {DFC_SCROLL, DFCS_SCROLLCOMBOBOX | DFCS_PUSHED},
        {DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_INACTIVE},
    };
    // A quarter of the side is left as margin. For side 13 the controls start at 3, and the last
    // one ends at 301 of 304 pixels.
    int x = side / 4;
    for (const Look& look : looks) {
        RECT r{x, side / 4, x + side, side / 4 + side};
        DrawFrameControl(dc, &r, look.type, look.state);
        x += cell;
    }
}

TEST(Golden, FrameControlsAt96And192DotsPerInch) {
    for (const int side : {13, 26}) {
        const int cell = side + side / 2;
        MemoryDc m(16 * cell, side + side / 2);
        drawFrameControls(m.dc, side);
        EXPECT_SURFACE_MATCHES_PNG(m.surface(), golden("frame-controls-" + std::to_string(side) + ".png"));
    }
}

TEST(Golden, EdgesAndFocusRectangles) {
    MemoryDc m(120, 30, GetSysColor(COLOR_3DFACE));
    const UINT edges[] = {EDGE_RAISED, EDGE_SUNKEN, EDGE_ETCHED, EDGE_BUMP};
    for (int i = 0; i < 4; ++i) {
        // Boxes are 20 pixels wide and 24 apart, so the four end at 94 and the flat one at 98
        // stands clear of them.
        RECT r{2 + i * 24, 2, 22 + i * 24, 22};
        DrawEdge(m.dc, &r, edges[i], BF_RECT | BF_MIDDLE);
    }
    RECT flat{98, 2, 118, 22};
    // BF_ADJUST writes the inner rectangle back, two pixels in from each side. The focus rectangle
    // drawn next uses it and so sits inside the edge.
    DrawEdge(m.dc, &flat, EDGE_SUNKEN, BF_RECT | BF_FLAT | BF_ADJUST);
    EXPECT_EQ(flat, (RECT{100, 4, 116, 20})) << "BF_ADJUST leaves what lies inside";
    DrawFocusRect(m.dc, &flat);
    RECT bar{2, 24, 118, 29};
    DrawEdge(m.dc, &bar, EDGE_ETCHED, BF_TOP);
    EXPECT_SURFACE_MATCHES_PNG(m.surface(), golden("edges.png"));
}

TEST(Golden, ShapesWithPensAndBrushes) {
    MemoryDc m(160, 60);
    HBRUSH fill = CreateSolidBrush(RGB(120, 170, 230));
    HPEN thin = CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), thick = CreatePen(PS_SOLID, 3, RGB(200, 40, 40)),
         dash = CreatePen(PS_DASH, 1, RGB(0, 100, 0));
    SelectObject(m.dc, fill);
    SelectObject(m.dc, thin);
    Rectangle(m.dc, 4, 4, 34, 28);
    RoundRect(m.dc, 40, 4, 74, 28, 12, 12);
    Ellipse(m.dc, 80, 4, 114, 28);
    // The points are ordered so that the sides cross, which makes the picture also record how the
    // overlapped middle is filled.
    const POINT star[] = {{135, 2}, {142, 26}, {120, 12}, {150, 12}, {128, 26}};
    Polygon(m.dc, star, 5);
    // The same three kinds of shape follow with a 3-pixel pen; the fill brush stays selected.
    SelectObject(m.dc, thick);
    Rectangle(m.dc, 6, 34, 34, 56);
    RoundRect(m.dc, 42, 34, 74, 56, 10, 10);
    Ellipse(m.dc, 82, 34, 112, 56);
    SelectObject(m.dc, dash);
    // Three joined lines, open on the left, carry the dashes along both directions and round two
    // corners.
    MoveToEx(m.dc, 118, 36, nullptr);
    LineTo(m.dc, 156, 36);
    LineTo(m.dc, 156, 56);
    LineTo(m.dc, 118, 56);
    SelectObject(m.dc, thin);
    const POINT zigzag[] = {{118, 40}, {128, 52}, {138, 40}, {148, 52}};
    Polyline(m.dc, zigzag, 4);
    // The DC lets go of the pens and brush before they are deleted. The comparison can wait until
    // afterwards because the pixels are already drawn.
    SelectObject(m.dc, GetStockObject(BLACK_PEN));
    SelectObject(m.dc, GetStockObject(WHITE_BRUSH));
    for (HGDIOBJ o : {reinterpret_cast<HGDIOBJ>(fill), reinterpret_cast<HGDIOBJ>(thin), reinterpret_cast<HGDIOBJ>(thick),
                      reinterpret_cast<HGDIOBJ>(dash)})
        DeleteObject(o);
    EXPECT_SURFACE_MATCHES_PNG(m.surface(), golden("shapes.png"));
}

TEST(Golden, BlitsBlendsAndGradients) {
    MemoryDc m(160, 48, RGB(230, 230, 230));
    // A small premultiplied picture with alpha: a disc fading out, as decoded icons are kept.
    DibDc picture(dibInfo(16, -16, 32));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int d2 = (x - 8) * (x - 8) + (y - 8) * (y - 8);
            // Alpha falls from 255 in the centre to 0 at radius 8. Four pixels out, d2 is 16 and
            // alpha is 255 - 63 = 192; the colours scaled by it are 150, 45 and 15.
            const unsigned a = d2 >= 64 ? 0 : unsigned(255 - d2 * 255 / 64);
            picture.pixels()[y * 16 + x] = (a << 24) | ((a * 200 / 255) << 16) | ((a * 60 / 255) << 8) | (a * 20 / 255);
        }
    HDC src = picture.dc;
    HBITMAP icon = picture.bitmap;
    TRIVERTEX v[4] = {{0, 0, 0xFF00, 0xFF00, 0xFF00, 0}, {80, 24, 0x3000, 0x6000, 0xC000, 0},
                      {80, 0, 0xC000, 0x2000, 0x2000, 0}, {160, 24, 0xFF00, 0xE000, 0x4000, 0}};
    GRADIENT_RECT rects[2] = {{0, 1}, {2, 3}};
    GradientFill(m.dc, v, 2, rects, 1, GRADIENT_FILL_RECT_V);
    // Passing v + 2 makes indices 0 and 1 of the same rectangle mean the third and fourth
    // vertices, which fill the right half.
    GradientFill(m.dc, v + 2, 2, rects, 1, GRADIENT_FILL_RECT_H);
    // The gradients have to be there first, since the blends mix with what lies below. The next
    // two calls repeat this one with an overall alpha of 96 and at double size.
    AlphaBlend(m.dc, 4, 4, 16, 16, src, 0, 0, 16, 16, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    AlphaBlend(m.dc, 24, 4, 16, 16, src, 0, 0, 16, 16, BLENDFUNCTION{AC_SRC_OVER, 0, 96, AC_SRC_ALPHA});
    AlphaBlend(m.dc, 44, 4, 32, 32, src, 0, 0, 16, 16, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    StretchBlt(m.dc, 84, 4, 32, 16, src, 0, 0, 16, 16, SRCCOPY);
    // Black is the key, and the corners outside the disc hold zero, so the gradient stays visible
    // there.
    TransparentImage(m.dc, 120, 4, 32, 32, icon, 0, 0, 16, 16, RGB(0, 0, 0));
    // The two inverting blits go below the gradients, on the plain grey: this one XORs the picture
    // into it, and DSTINVERT flips it without a source.
    BitBlt(m.dc, 84, 28, 16, 16, src, 0, 0, SRCINVERT);
    BitBlt(m.dc, 104, 28, 16, 16, nullptr, 0, 0, DSTINVERT);
    EXPECT_SURFACE_MATCHES_PNG(m.surface(), golden("blits.png"));
}

}  // namespace
