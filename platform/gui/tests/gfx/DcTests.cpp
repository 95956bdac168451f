// Device contexts: saved states, the viewport, clipping, the device's capabilities, system colours, and the GDI
// calls that draw with the selected pen and brush.
#include "GdiTestSupport.h"

#include "plat/GdiRegion.h"
#include "plat/gfx/DeviceContext.h"
#include "plat/SystemMetrics.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

using namespace gditest;

namespace {

// Draws on small in-memory bitmaps and checks the result pixel by pixel, mostly as rows of letters
// that picture() reads back through the same DC. That reading obeys the DC's own viewport and
// clip, so tests that change either one reset it before comparing. Selected pens and brushes are
// swapped for stock objects, or dropped by restoring the DC, before they are deleted. The screen
// mode and system colour tests check values instead, and the colour test changes state that
// outlives its DC.
constexpr COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255),
                   kBlack = RGB(0, 0, 0), kGreen = RGB(0, 255, 0);
// Colours must match exactly: a blended or unexpected pixel reads back as '?' and fails the
// comparison.
const Legend kLegend{{'.', kWhite}, {'R', kRed}, {'B', kBlue}, {'K', kBlack}, {'G', kGreen}};

TEST(Dc, RestoreDcGivesBackTheSavedStateByLevelOrCountBack) {
    MemoryDc m(4, 4);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    // SaveDC returns the depth of the saved stack, so the first state is level 1. It holds origin
    // 0 and the stock black pen, because the red pen is selected afterwards.
    const int first = SaveDC(m.dc);
    SelectObject(m.dc, red);
    SetViewportOrgEx(m.dc, 1, 1, nullptr);
    const int second = SaveDC(m.dc);
    SetViewportOrgEx(m.dc, 2, 2, nullptr);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);

    // A negative number counts back from the newest state. This pops level 2, saved at origin (1,
    // 1) with the red pen, and discards the later move to (2, 2).
    EXPECT_TRUE(RestoreDC(m.dc, -1));
    POINT org;
    GetViewportOrgEx(m.dc, &org);
    EXPECT_EQ(org.x, 1);
    EXPECT_EQ(GetCurrentObject(m.dc, OBJ_PEN), reinterpret_cast<HGDIOBJ>(red));
    // A positive number names a level, so this goes back to level 1 and leaves the stack empty.
    // Both restores that follow must therefore fail.
    EXPECT_TRUE(RestoreDC(m.dc, first));
    GetViewportOrgEx(m.dc, &org);
    EXPECT_EQ(org.x, 0);
    EXPECT_EQ(GetCurrentObject(m.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_FALSE(RestoreDC(m.dc, 1)) << "that state was used up";
    EXPECT_FALSE(RestoreDC(m.dc, -1));
    DeleteObject(red);
}

TEST(Dc, NewDcsStartWithTheStockObjects) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(GetStockObject(SYSTEM_FONT), nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_GUI_FONT)), DWORD(OBJ_FONT));
    // An index that names no stock object gives null rather than some default.
    EXPECT_EQ(GetStockObject(99), nullptr);
    DeleteDC(dc);
}

TEST(Dc, TheViewportMovesEveryDrawingCall) {
    MemoryDc m(4, 3);
    SetViewportOrgEx(m.dc, 2, 1, nullptr);
    // Offsetting adds to the origin already set: (2, 1) plus (-1, 0) is (1, 1). The rectangle at
    // (0, 0) therefore lands on device pixel (1, 1), and the pixel set at (1, 1) lands on (2, 2).
    OffsetViewportOrgEx(m.dc, -1, 0, nullptr);
    fillWith(m.dc, RECT{0, 0, 1, 1}, kRed);
    SetPixel(m.dc, 1, 1, kBlue);
    // picture() reads in logical coordinates, so with the origin still at (1, 1) the rows would
    // come out shifted.
    SetViewportOrgEx(m.dc, 0, 0, nullptr);
    EXPECT_EQ(picture(m.dc, 4, 3, kLegend), (std::vector<std::string>{"....", ".R..", "..B."}));
}

TEST(Dc, ClipCallsNarrowAndWidenWhatDrawingTouches) {
    MemoryDc m(6, 2);
    IntersectClipRect(m.dc, 1, 0, 5, 2);
    // The clip is now columns 1 to 4 without columns 2 and 3 of the top row. GetClipBox reports
    // the bounds of that shape, which are the same as before the exclusion.
    ExcludeClipRect(m.dc, 2, 0, 4, 1);
    RECT box;
    EXPECT_EQ(GetClipBox(m.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box, (RECT{1, 0, 5, 2}));
    fillWith(m.dc, RECT{0, 0, 6, 2}, kRed);

    // GetClipRgn writes into a region that already exists, so an empty one is made first. It
    // returns 1 when there was a clip to copy and 0 when there was none.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(m.dc, copy), 1);
    EXPECT_TRUE(PtInRegion(copy, 1, 0));
    EXPECT_FALSE(PtInRegion(copy, 2, 0));
    EXPECT_EQ(GetPixel(m.dc, 2, 0), CLR_INVALID) << "outside the clip";
    // A null region removes the clip. This has to come before picture(), since GetPixel gives
    // CLR_INVALID outside the clip and those cells would read '?'.
    EXPECT_EQ(SelectClipRgn(m.dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(picture(m.dc, 6, 2, kLegend), (std::vector<std::string>{".R..R.", ".RRRR."}));
    EXPECT_EQ(GetClipRgn(m.dc, copy), 0) << "no clip of the program's own";
    EXPECT_EQ(GetClipBox(m.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box, (RECT{0, 0, 6, 2}));

    // A selected region is copied: changing it afterwards changes nothing.
    HRGN left = CreateRectRgn(0, 0, 1, 2);
    // For a region, SelectObject returns the kind of clip that results, not a previous handle.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(SelectObject(m.dc, left)), SIMPLEREGION);
    OffsetRgn(left, 3, 0);
    HRGN right = CreateRectRgn(5, 0, 6, 1);
    // The union is column 0 in both rows plus pixel (5, 0). Had the clip followed the offset
    // region, blue would show in column 3 instead of column 0.
    EXPECT_EQ(ExtSelectClipRgn(m.dc, right, RGN_OR), COMPLEXREGION);
    fillWith(m.dc, RECT{0, 0, 6, 2}, kBlue);
    SelectClipRgn(m.dc, nullptr);
    EXPECT_EQ(picture(m.dc, 6, 2, kLegend), (std::vector<std::string>{"BR..RB", "BRRRR."}));
    // A null region only makes sense with RGN_COPY, where it clears the clip; combining with it is
    // an error.
    EXPECT_EQ(ExtSelectClipRgn(m.dc, nullptr, RGN_AND), ERROR);
    for (HRGN r : {copy, left, right}) DeleteObject(r);
}

TEST(Dc, ClipRectanglesFollowTheViewportAndTheClipBoxReportsLogically) {
    MemoryDc m(8, 8);
    SetViewportOrgEx(m.dc, 4, 4, nullptr);
    // The rectangle is given logically but kept in device units, here 4 to 6 both ways. GetClipBox
    // takes the current origin off again, so its answer changes with the origin while the clip
    // does not.
    IntersectClipRect(m.dc, 0, 0, 2, 2);
    RECT box;
    GetClipBox(m.dc, &box);
    EXPECT_EQ(box, (RECT{0, 0, 2, 2}));
    SetViewportOrgEx(m.dc, 0, 0, nullptr);
    GetClipBox(m.dc, &box);
    EXPECT_EQ(box, (RECT{4, 4, 6, 6})) << "the clip stays where it was put on the device";
}

TEST(Dc, TheDeviceReportsTheScreenItDrawsOn) {
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    // The expected numbers come from the platform's own screen mode, so the test holds whatever
    // size and density it runs at.
    const auto mode = plat::gfx::screenMode();
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), mode.dpi);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), mode.dpi);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), mode.width);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), mode.height);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_STRETCHBLT);
    EXPECT_TRUE(GetDeviceCaps(screen, SHADEBLENDCAPS) & SB_PIXEL_ALPHA);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), mode.width);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(ScreenMode, ParsesSizeAndDotsPerInchWithTheUsualDensityWhenLeftOut) {
    struct Case {
        const char* text;
        bool ok;
        plat::gfx::ScreenMode expected;
    };
    // Without a density the size decides it: 480x640 and 640x480 give 192, while 479x640, one
    // pixel narrower, gives 96. A density in the text wins over that, as in 480x640@96. Refused
    // texts include missing or out-of-range numbers, a capital X and trailing characters, even a
    // single space.
    const Case cases[] = {
        {"240x320@96", true, {240, 320, 96}},  {"480x640@192", true, {480, 640, 192}},
        {"240x320", true, {240, 320, 96}},     {"480x640", true, {480, 640, 192}},
        {"320x240", true, {320, 240, 96}},     {"640x480", true, {640, 480, 192}},
        {"479x640", true, {479, 640, 96}},     {"480x640@96", true, {480, 640, 96}},
        {"x640@96", false, {}},                {"480x640@96x", false, {}},
        {"0x640@96", false, {}},               {"480x640@20", false, {}},
        {"99999x640@96", false, {}},           {"-1x640@96", false, {}},
        {"", false, {}},                       {"480x", false, {}},
        {"480x640@", false, {}},               {"480", false, {}},
        {"480X640", false, {}},                {"480x640 ", false, {}},
    };
    for (const auto& c : cases) {
        // The starting ones match no expected value, so a parser that reports success without
        // filling in a field is caught.
        plat::gfx::ScreenMode out{1, 1, 1};
        EXPECT_EQ(plat::gfx::parseScreenMode(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out.width, c.expected.width);
            EXPECT_EQ(out.height, c.expected.height);
            EXPECT_EQ(out.dpi, c.expected.dpi);
        }
    }
}

TEST(SysColors, TakeTheDeviceFlagAndFollowASwitchedScheme) {
    const COLORREF window = GetSysColor(COLOR_WINDOW);
    EXPECT_EQ(GetSysColor(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG), window);
    EXPECT_EQ(window, kWhite);
    const INT which[] = {COLOR_HIGHLIGHT};
    // The scheme is shared beyond this test, so the old highlight colour is kept and put back at
    // the end. The checks between are EXPECTs, which carry on after a failure and so still reach
    // the restore.
    const COLORREF saved = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF changed[] = {RGB(1, 2, 3)};
    EXPECT_TRUE(SetSysColors(1, which, changed));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT | SYS_COLOR_INDEX_FLAG), RGB(1, 2, 3));
    MemoryDc m(1, 1);
    RECT r{0, 0, 1, 1};
    FillRect(m.dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    EXPECT_EQ(GetPixel(m.dc, 0, 0), RGB(1, 2, 3)) << "the system colour's brush follows the scheme";
    // The added one keeps colour index 0 from looking like a null brush.
    FillRect(m.dc, &r, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_EQ(GetPixel(m.dc, 0, 0), window) << "a colour index plus one passes as a brush";
    const COLORREF restore[] = {saved};
    SetSysColors(1, which, restore);
}

TEST(Shapes, RectangleFramesWithThePenAndFillsWithTheBrush) {
    MemoryDc m(6, 5);
    HBRUSH blue = CreateSolidBrush(kBlue);
    SelectObject(m.dc, blue);
    // Right and bottom are exclusive: the frame covers columns 0 to 4 and rows 0 to 3, with the
    // pen's line inside those bounds.
    Rectangle(m.dc, 0, 0, 5, 4);
    EXPECT_EQ(picture(m.dc, 6, 5, kLegend), (std::vector<std::string>{"KKKKK.", "KBBBK.", "KBBBK.", "KKKKK.", "......"}));

    // Without a pen the filled area is a pixel smaller on the right and bottom.
    SelectObject(m.dc, GetStockObject(NULL_PEN));
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(m.dc, red);
    // Red fills columns 0 to 3 and rows 0 to 2. The black in column 4 and row 3 is left from the
    // first rectangle.
    Rectangle(m.dc, 0, 0, 5, 4);
    EXPECT_EQ(picture(m.dc, 6, 5, kLegend), (std::vector<std::string>{"RRRRK.", "RRRRK.", "RRRRK.", "KKKKK.", "......"}));

    // A wide pen centres on the edge.
    MemoryDc wide(8, 8);
    HPEN thick = CreatePen(PS_SOLID, 3, kRed);
    SelectObject(wide.dc, thick);
    SelectObject(wide.dc, GetStockObject(NULL_BRUSH));
    // The edges run along pixels 2 and 6, and a width of 3 spreads them over 1 to 3 and 5 to 7.
    // That leaves pixel (4, 4) as the one hole, which the null brush does not paint.
    Rectangle(wide.dc, 2, 2, 7, 7);
    EXPECT_EQ(picture(wide.dc, 8, 8, kLegend),
              (std::vector<std::string>{"........", ".RRRRRRR", ".RRRRRRR", ".RRRRRRR", ".RRR.RRR", ".RRRRRRR", ".RRRRRRR",
                                        ".RRRRRRR"}));
    SelectObject(m.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(wide.dc, GetStockObject(BLACK_PEN));
    for (HGDIOBJ o : {reinterpret_cast<HGDIOBJ>(blue), reinterpret_cast<HGDIOBJ>(red), reinterpret_cast<HGDIOBJ>(thick)})
        DeleteObject(o);
}

TEST(Shapes, EllipsesAndRoundRectsAreSymmetric) {
    for (const bool round : {false, true}) {
        MemoryDc m(9, 7);
        HBRUSH blue = CreateSolidBrush(kBlue);
        SelectObject(m.dc, blue);
        if (round) RoundRect(m.dc, 0, 0, 9, 7, 4, 4);
        else Ellipse(m.dc, 0, 0, 9, 7);
        const auto rows = picture(m.dc, 9, 7, kLegend);
        // Each row must equal its own reverse and the row mirrored about the middle, row 3, so
        // rounding that favours one side shows up.
        for (int y = 0; y < 7; ++y) {
            EXPECT_EQ(rows[std::size_t(y)], std::string(rows[std::size_t(y)].rbegin(), rows[std::size_t(y)].rend())) << y;
            EXPECT_EQ(rows[std::size_t(y)], rows[std::size_t(6 - y)]) << y;
        }
        EXPECT_EQ(rows[3], "KBBBBBBBK") << (round ? "round rect" : "ellipse");
        EXPECT_EQ(rows[0][0], '.') << "corners stay outside";
        EXPECT_EQ(rows[0][4], 'K');
        SelectObject(m.dc, GetStockObject(WHITE_BRUSH));
        DeleteObject(blue);
    }
}

TEST(Shapes, PolygonsFillInsideAndOutlineEveryEdge) {
    MemoryDc m(6, 6);
    HBRUSH green = CreateSolidBrush(kGreen);
    SelectObject(m.dc, green);
    // The outline closes from the last point back to the first. Vertices lie on drawn pixels, so
    // corners at 0 and 5 cover six pixels, where Rectangle would leave out the far edge.
    const POINT square[] = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
    Polygon(m.dc, square, 4);
    EXPECT_EQ(picture(m.dc, 6, 6, kLegend),
              (std::vector<std::string>{"KKKKKK", "KGGGGK", "KGGGGK", "KGGGGK", "KGGGGK", "KKKKKK"}));
    SelectObject(m.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(green);
}

TEST(Shapes, DashGapsTakeTheBackgroundColourOnlyInOpaqueMode) {
    MemoryDc m(30, 2);
    HPEN dash = CreatePen(PS_DASH, 1, kRed);
    SelectObject(m.dc, dash);
    // The colour is written straight into the DC's state. The first line relies on a new DC
    // starting in opaque mode.
    plat::gfx::findDc(m.dc)->state.bkColor = kBlue;
    MoveToEx(m.dc, 0, 0, nullptr);
    LineTo(m.dc, 30, 0);
    plat::gfx::findDc(m.dc)->state.bkMode = 1;  // TRANSPARENT
    MoveToEx(m.dc, 0, 1, nullptr);
    LineTo(m.dc, 30, 1);
    const auto rows = picture(m.dc, 30, 2, kLegend);
    // The dash pattern is 18 pixels on and 6 off, so 30 pixels hold one dash, one gap and the
    // first 6 pixels of the next dash. The second line starts its pattern afresh after MoveToEx.
    EXPECT_EQ(rows[0], std::string(18, 'R') + std::string(6, 'B') + std::string(6, 'R'));
    EXPECT_EQ(rows[1], std::string(18, 'R') + std::string(6, '.') + std::string(6, 'R'));
    SelectObject(m.dc, GetStockObject(BLACK_PEN));
    DeleteObject(dash);
}

TEST(Shapes, LineToMovesThePenAndPolylineDoesNot) {
    MemoryDc m(5, 3);
    MoveToEx(m.dc, 0, 0, nullptr);
    LineTo(m.dc, 4, 0);
    // LineTo leaves out its end point. Pixel (4, 0) is drawn as the start of this second line, and
    // (4, 2) stays white.
    LineTo(m.dc, 4, 2);
    POINT at;
    // MoveToEx hands back the position it replaces, which shows where the last LineTo left the
    // pen.
    MoveToEx(m.dc, 0, 0, &at);
    EXPECT_EQ(at.x, 4);
    EXPECT_EQ(at.y, 2);
    const POINT pts[] = {{0, 2}, {2, 2}};
    Polyline(m.dc, pts, 2);
    EXPECT_EQ(picture(m.dc, 5, 3, kLegend), (std::vector<std::string>{"KKKKK", "....K", "KK..."}));
}

TEST(Blits, GdiCallsReadTheSourceDcsOriginAndReportBadArguments) {
    MemoryDc src(4, 1, kWhite), dst(4, 1, kBlack);
    SetPixel(src.dc, 3, 0, kRed);
    SetViewportOrgEx(src.dc, 2, 0, nullptr);
    // Source column 1 plus the origin of 2 reads device pixel 3, the red one.
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 1, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), kRed);
    // One source pixel is stretched over three and inverted, so red becomes cyan.
    EXPECT_TRUE(StretchBlt(dst.dc, 1, 0, 3, 1, src.dc, 1, 0, 1, 1, NOTSRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 3, 0), RGB(0, 255, 255));
    // SRCCOPY needs a source, so a handle that is no DC makes the call fail. WHITENESS uses none
    // and accepts null.
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, reinterpret_cast<HDC>(0x1234), 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, nullptr, 0, 0, WHITENESS)) << "no source needed";
    EXPECT_EQ(GetPixel(dst.dc, 2, 0), kWhite);
}

TEST(Blits, AlphaBlendAndTransparentImageThroughTheirGdiCalls) {
    MemoryDc dst(2, 1, RGB(200, 200, 200));
    DibDc source(dibInfo(2, -1, 32));
    source.pixels()[0] = 0x80800000;  // premultiplied red at half alpha
    source.pixels()[1] = 0x00FF00FF;  // the key colour
    HDC src = source.dc;
    HBITMAP dib = source.bitmap;
    // The source colour is already multiplied by its alpha of 128, so it is added as it is: red is
    // 128 + 200 * 127 / 255, about 228, and green and blue are about 100.
    EXPECT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src, 0, 0, 1, 1, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(228, 100, 100));
    // Pixel 0 is copied with its alpha ignored, giving plain 128 red. Pixel 1 matches the key and
    // leaves the grey below it.
    EXPECT_TRUE(TransparentImage(dst.dc, 0, 0, 2, 1, dib, 0, 0, 2, 1, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(128, 0, 0)) << "a bitmap handle passes as the source";
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(200, 200, 200));
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 1, 1, src, 0, 0, 1, 1, BLENDFUNCTION{1, 0, 255, 0}));
}

TEST(Blits, GradientFillTakesItsColoursFromTheVertices) {
    MemoryDc m(4, 2);
    // The right-hand corner is listed first, so the fill has to sort the corners by position and
    // carry their colours along. Channels are 16 bits wide, which makes 0xFF00 a full 255.
    TRIVERTEX v[2] = {{4, 0, 0xFF00, 0, 0, 0}, {0, 2, 0, 0, 0xFF00, 0}};
    GRADIENT_RECT rect{0, 1};
    EXPECT_TRUE(GradientFill(m.dc, v, 2, &rect, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(GetPixel(m.dc, 0, 1), kBlue) << "the vertex on the left holds blue";
    // Column 2 of 4 is halfway, 127.5 for both red and blue; the test pins which way each one
    // rounds.
    EXPECT_EQ(GetPixel(m.dc, 2, 0), RGB(127, 0, 128));
    // Index 5 lies past the two vertices passed, so the call must fail rather than read beyond the
    // array.
    GRADIENT_RECT bad{0, 5};
    EXPECT_FALSE(GradientFill(m.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_V));
}

}  // namespace
