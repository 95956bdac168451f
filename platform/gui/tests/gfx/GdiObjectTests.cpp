// Bitmaps and DIB sections, pens and brushes, and what selecting, describing and deleting them does.
#include "GdiTestSupport.h"

#include "plat/GdiRegion.h"
#include "plat/GdiText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace gditest;

namespace {

// Checks GDI objects from two sides: what drawing through a DC leaves in a bitmap's memory, and
// what GDI reports about the objects themselves. The DIB section tests go both ways, drawing and
// then reading the bytes, or writing the bytes and then reading them as colours. The rest cover
// descriptions, selection, deletion and failing calls. fill() makes a brush for one FillRect and
// deletes it at once, which works because the brush is passed in and not selected.
void fill(HDC dc, RECT r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

TEST(DibSection, ThirtyTwoBitRowsRunAsTheHeightSays) {
    // A 32-bit pixel lies in memory as blue, green, red and an unused byte, so RGB(1, 2, 3)
    // becomes 3, 2, 1, 0.
    const std::vector<std::uint8_t> drawn{3, 2, 1, 0};
    DibDc topDown(dibInfo(2, -3, 32));
    fill(topDown.dc, RECT{0, 0, 2, 1}, RGB(1, 2, 3));
    EXPECT_EQ(std::vector<std::uint8_t>(topDown.bytes(), topDown.bytes() + 4), drawn) << "the top row comes first";

    DibDc bottomUp(dibInfo(2, 3, 32));
    fill(bottomUp.dc, RECT{0, 0, 2, 1}, RGB(1, 2, 3));
    // Rows are 2 pixels of 4 bytes, so the last of the three starts at byte 16. A positive height
    // stores the picture's top row there, and the first bytes stay zero.
    const std::uint8_t* lastRow = bottomUp.bytes() + 2 * 2 * 4;
    EXPECT_EQ(bottomUp.bytes()[0], 0);
    EXPECT_EQ(std::vector<std::uint8_t>(lastRow, lastRow + 4), drawn) << "the top row comes last";
}

TEST(DibSection, WhatTheProgramWritesThroughItsPointerIsDrawn) {
    DibDc dib(dibInfo(2, -2, 32));
    auto* pixels = static_cast<std::uint32_t*>(dib.bits);
    // Index 3 is column 1 of row 1 in a section two pixels wide. The value holds red in its high
    // colour byte, while a COLORREF holds it in the low one, so reading it back includes a swap.
    pixels[3] = 0x00102030;
    EXPECT_EQ(GetPixel(dib.dc, 1, 1), RGB(0x10, 0x20, 0x30));
    HDC screenCopy = CreateCompatibleDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(dib.dc, 2, 2);
    HGDIOBJ old = SelectObject(screenCopy, target);
    // A blit has to see the program's direct write as well, not just GetPixel.
    BitBlt(screenCopy, 0, 0, 2, 2, dib.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(screenCopy, 1, 1), RGB(0x10, 0x20, 0x30));
    SelectObject(screenCopy, old);
    DeleteObject(target);
    DeleteDC(screenCopy);
}

TEST(DibSection, AlphaMasksTurnTheColoursTopByteIntoAlpha) {
    DibInfo info = dibInfo(1, -1, 32, BI_ALPHABITFIELDS);
    // The masks give red, green, blue and alpha in that order. The fill colour 0x80FF0000 is a
    // COLORREF with blue 255 and top byte 0x80, so it is stored as 0x800000FF.
    info.colors[0] = 0x00FF0000, info.colors[1] = 0x0000FF00, info.colors[2] = 0x000000FF, info.colors[3] = 0xFF000000;
    DibDc alpha(info);
    fill(alpha.dc, RECT{0, 0, 1, 1}, 0x80FF0000);
    EXPECT_EQ(*static_cast<std::uint32_t*>(alpha.bits), 0x800000FFu);

    DibDc plain(dibInfo(1, -1, 32));
    fill(plain.dc, RECT{0, 0, 1, 1}, 0x80FF0000);
    EXPECT_EQ(*static_cast<std::uint32_t*>(plain.bits), 0x000000FFu) << "without masks the top byte is not alpha";
}

TEST(DibSection, LowerDepthsKeepTheProgramsBitsAndConvertBothWays) {
    struct Case {
        int bits;
        DWORD compression;
        std::vector<std::uint32_t> colors;
        COLORREF drawn;
        std::vector<std::uint8_t> drawnBytes;    // the row's first bytes once pixel 0 is filled
        std::vector<std::uint8_t> programBytes;  // what the program then writes there
        COLORREF pixel1;                         // what drawing reads back at pixel 1
    };
    // Samples are stored low byte first: magenta in 5-5-5 is 0x7C1F, written 1F 7C. Palette
    // entries are 0x00RRGGBB, and drawing stores the index of the closest one, so blue 250 picks
    // entry 2. Below 8 bits the leftmost pixel sits in the high bits: 0x21 holds index 2 and then
    // index 1, and 0x40 sets pixel 1 of a one-bit row.
    const Case cases[] = {
        {24, BI_RGB, {}, RGB(10, 20, 30), {30, 20, 10, 0}, {30, 20, 10, 1, 2, 3}, RGB(3, 2, 1)},
        {16, BI_RGB, {}, RGB(255, 0, 255), {0x1F, 0x7C, 0}, {0x1F, 0x7C, 0x00, 0x7C}, RGB(255, 0, 0)},  // 5-5-5
        {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, RGB(0, 255, 0), {0xE0, 0x07, 0}, {0xE0, 0x07, 0x1F, 0x00},
         RGB(0, 0, 255)},  // 5-6-5
        {8, BI_RGB, {0x000000, 0xFF0000, 0x00FF00}, RGB(0, 255, 0), {2, 0}, {2, 1}, RGB(255, 0, 0)},
        {4, BI_RGB, {0x000000, 0xFF0000, 0x0000FF}, RGB(0, 0, 250), {0x20}, {0x21}, RGB(255, 0, 0)},  // nearest entry
        {1, BI_RGB, {0x000000, 0xFFFFFF}, RGB(255, 255, 255), {0x80}, {0x40}, RGB(255, 255, 255)},
    };
    for (const auto& c : cases) {
        DibInfo info = dibInfo(8, -1, c.bits, c.compression);
        for (std::size_t i = 0; i < c.colors.size(); ++i) info.colors[i] = c.colors[i];
        // For BI_RGB this is the number of palette entries. With BI_BITFIELDS the three colours
        // are masks, which are read without being counted here.
        info.header.biClrUsed = c.compression == BI_RGB ? DWORD(c.colors.size()) : 0;
        DibDc dib(info);
        // An ASSERT, because the lines below read and write through this pointer.
        ASSERT_NE(dib.bits, nullptr) << c.bits;
        fill(dib.dc, RECT{0, 0, 1, 1}, c.drawn);
        EXPECT_EQ(std::vector<std::uint8_t>(dib.bytes(), dib.bytes() + c.drawnBytes.size()), c.drawnBytes)
            << c.bits << " bits";
        // The program overwrites the row after a fill has drawn there. GetPixel must convert these
        // new bytes and not return what the fill left.
        std::memcpy(dib.bits, c.programBytes.data(), c.programBytes.size());
        EXPECT_EQ(GetPixel(dib.dc, 1, 0), c.pixel1) << c.bits << " bits";
    }
}

TEST(DibSection, TextCallsReachALowerDepthSectionsBitsToo) {
    DibDc dib(dibInfo(4, -1, 24));
    SetBkColor(dib.dc, RGB(10, 20, 30));
    const RECT all{0, 0, 4, 1};
    // With a length of 0 no characters are drawn, and ETO_OPAQUE just fills the rectangle with the
    // background colour.
    ExtTextOut(dib.dc, 0, 0, ETO_OPAQUE, &all, u"", 0, nullptr);
    // This touches pixel 3 alone. The six bytes compared belong to pixels 0 and 1, which must
    // still hold the text call's colour.
    fill(dib.dc, RECT{3, 0, 4, 1}, RGB(0, 0, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(dib.bytes(), dib.bytes() + 6), (std::vector<std::uint8_t>{30, 20, 10, 30, 20, 10}))
        << "what the text call drew stays after the next drawing call";
}

TEST(DibSection, RefusesWhatTheDeviceCannotHold) {
    // The pointer starts out non-null so the test can see that a refused call clears it.
    void* bits = reinterpret_cast<void*>(1);
    DibInfo badDepth = dibInfo(4, 4, 7);
    EXPECT_EQ(CreateDIBSection(nullptr, badDepth.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    DibInfo empty = dibInfo(0, 4, 32);
    EXPECT_EQ(CreateDIBSection(nullptr, empty.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(Bitmaps, MonochromeBitmapsReadWordAlignedRowsWithSetBitsWhite) {
    // The highest bit is the leftmost pixel: 0x80 sets pixel 0, and 0x40 in the second byte sets
    // pixel 9. The second row is all zero and reads black.
    const std::uint8_t bits[] = {0x80, 0x40, 0x00, 0x00};  // 10 pixels a row, two bytes a row
    HBITMAP mask = CreateBitmap(10, 2, 1, 1, bits);
    BITMAP bm{};
    GetObject(mask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidthBytes, 2);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, mask);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 9, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(mask);
}

TEST(GdiObjects, GetObjectDescribesEachKind) {
    HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
    LOGPEN lp{};
    // GetObject returns the number of bytes it filled in, so a full description equals the size of
    // the structure.
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), int(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, UINT(PS_DASH));
    EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(4, 5, 6));
    LOGBRUSH lb{};
    EXPECT_EQ(GetObject(brush, sizeof lb, &lb), int(sizeof lb));
    EXPECT_EQ(lb.lbColor, RGB(4, 5, 6));

    DibInfo info = dibInfo(3, -2, 32, BI_ALPHABITFIELDS);
    info.colors[0] = 0x00FF0000, info.colors[1] = 0x0000FF00, info.colors[2] = 0x000000FF, info.colors[3] = 0xFF000000;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    BITMAP bm{};
    EXPECT_EQ(GetObject(dib, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 3);
    // BITMAP gives the height without its sign, although the section was made with -2. The
    // DIBSECTION header below keeps the sign, and with it the row order.
    EXPECT_EQ(bm.bmHeight, 2);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidthBytes, 12);
    EXPECT_EQ(bm.bmBits, bits);
    DIBSECTION ds{};
    // The same handle can fill either structure; the buffer size passed in decides which.
    EXPECT_EQ(GetObject(dib, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBmih.biHeight, -2);
    // Without a buffer the answer is the size of the plain BITMAP, even for a DIB section.
    EXPECT_EQ(GetObject(dib, 0, nullptr), int(sizeof(BITMAP))) << "the size a caller needs";
    for (HGDIOBJ o : {reinterpret_cast<HGDIOBJ>(pen), reinterpret_cast<HGDIOBJ>(brush), reinterpret_cast<HGDIOBJ>(dib)})
        EXPECT_TRUE(DeleteObject(o));
    EXPECT_EQ(GetObject(pen, sizeof lp, &lp), 0) << "a deleted handle finds nothing";
}

TEST(GdiObjects, SelectObjectGivesThePreviousAndTheDcKeepsADeletedObjectAlive) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    SelectObject(dc, bitmap);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), reinterpret_cast<HGDIOBJ>(bitmap));

    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(WHITE_BRUSH));
    // The DC still has this brush selected, so deletion ends the handle while PatBlt goes on
    // painting with the brush.
    DeleteObject(red);
    PatBlt(dc, 0, 0, 4, 4, PATCOPY);
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(255, 0, 0)) << "the selected brush outlives its handle";

    // Deletion reports success but changes nothing, as the type check after it shows.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects ignore deletion";
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), DWORD(OBJ_PEN));
    EXPECT_EQ(GetObjectType(dc), DWORD(OBJ_MEMDC));
    // The DC goes first, so the bitmap is no longer selected anywhere when it is deleted.
    DeleteDC(dc);
    DeleteObject(bitmap);
}

TEST(GdiObjects, DrawingOnAMemoryDcWithoutABitmapFails) {
    HDC dc = CreateCompatibleDC(nullptr);
    RECT r{0, 0, 1, 1};
    // No bitmap has been selected into this DC, so there are no pixels to draw on: the fill fails
    // and GetPixel gives CLR_INVALID.
    EXPECT_FALSE(FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    DeleteDC(dc);
    EXPECT_FALSE(FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)))) << "a deleted DC";
}

}  // namespace
