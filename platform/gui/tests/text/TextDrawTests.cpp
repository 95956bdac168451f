// The GDI text calls on memory DCs: metrics, measuring against drawing, backgrounds, clipping, decorations,
// DrawText's rectangles and the text state of a DC.
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace texttest {
namespace {

// The figures describe whichever font is selected when this runs, so callers select the font first
// and read again after each change. The structure starts zeroed, so a field the call leaves alone
// reads as 0 and not as stack garbage.
TEXTMETRICW metricsOf(HDC dc) {
    TEXTMETRICW tm{};
    GetTextMetrics(dc, &tm);
    return tm;
}

// The result is negative because a negative height asks for the character height without internal
// leading, while a positive one asks for the whole cell. Adding 36, half of 72, rounds the
// division to nearest: 9 points at 96 dpi give (864 + 36) / 72 = 12, so -12, and at 192 dpi (1728
// + 36) / 72 = 24, so -24.
int pointsToHeight(int points, int dpi) { return -((points * dpi + 36) / 72); }

// The green channel alone stands for brightness, which is enough for the black text on white that
// the callers draw. The threshold at half the range lets a row of a line count even where its
// pixels are not fully black.
bool dark(Pixel p) { return plat::gfx::pixelGreen(p) < 128; }

TEST(TextMetrics, NinePointsAtTwiceTheDpiAreTwiceAsTall) {
    MemoryDc canvas(8, 8);
    TestFont at96(pointsToHeight(9, 96)), at192(pointsToHeight(9, 192));
    SelectObject(canvas.dc, at96.handle);
    const TEXTMETRICW small = metricsOf(canvas.dc);
    const SIZE smallText = extent(canvas.dc, u"Downloads");
    SelectObject(canvas.dc, at192.handle);
    const TEXTMETRICW large = metricsOf(canvas.dc);
    const SIZE largeText = extent(canvas.dc, u"Downloads");

    EXPECT_EQ(small.tmHeight, small.tmAscent + small.tmDescent);
    // The font was asked for at a character height of 12 pixels, so what the cell has beyond 12 is
    // its internal leading.
    EXPECT_EQ(small.tmInternalLeading, small.tmHeight - 12);
    // Each size is rounded to whole pixels by itself, so doubling may miss by one pixel.
    EXPECT_NEAR(large.tmHeight, 2 * small.tmHeight, 1);
    EXPECT_NEAR(large.tmAscent, 2 * small.tmAscent, 1);
    EXPECT_NEAR(large.tmAveCharWidth, 2 * small.tmAveCharWidth, 1);
    // The rounding of nine separate advances adds up over the run, hence a wider margin than for a
    // single metric.
    EXPECT_NEAR(largeText.cx, 2 * smallText.cx, 4);
    EXPECT_EQ(smallText.cy, small.tmHeight);
    EXPECT_EQ(small.tmWeight, FW_NORMAL);
}

// Here the height includes the internal leading, unlike the negative heights used elsewhere, so
// tmHeight itself must come out near the number asked for. One pixel is allowed because a font's
// size cannot hit each cell height exactly.
TEST(TextMetrics, PositiveHeightsAreCellHeights) {
    MemoryDc canvas(8, 8);
    for (int cell : {11, 16, 30}) {
        TestFont font(cell);
        SelectObject(canvas.dc, font.handle);
        EXPECT_NEAR(metricsOf(canvas.dc).tmHeight, cell, 1) << cell;
    }
}

TEST(Fonts, GetObjectGivesTheLogFontBackAndTheFaceIsTheOneAskedFor) {
    // The three ones and zeros after the weight are italic, underline and strike-out, so the first
    // two are on. The empty braces zero the whole face array, which gives the name copied in below
    // its terminator.
    LOGFONTW asked{-15, 0, 0, 0, FW_BOLD, 1, 1, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, {}};
    std::u16string_view face = u"MS Shell Dlg";
    std::copy(face.begin(), face.end(), asked.lfFaceName);
    HFONT font = CreateFontIndirect(&asked);
    ASSERT_NE(font, nullptr);
    LOGFONTW back{};
    EXPECT_EQ(GetObject(font, sizeof back, &back), int(sizeof(LOGFONTW)));
    // The comparison covers the whole structure, so the unused tail of the face name must come
    // back as zeros too, not just the text before the terminator.
    EXPECT_EQ(std::memcmp(&back, &asked, sizeof back), 0);
    // A null buffer asks only for the size that a real call would need.
    EXPECT_EQ(GetObject(font, 0, nullptr), int(sizeof(LOGFONTW)));

    MemoryDc canvas(8, 8);
    SelectObject(canvas.dc, font);
    WCHAR name[LF_FACESIZE] = {};
    // The count includes the terminating zero: 12 characters of the name make 13.
    EXPECT_EQ(GetTextFace(canvas.dc, LF_FACESIZE, name), int(face.size()) + 1);
    EXPECT_EQ(std::u16string_view(name), face);
    const TEXTMETRICW tm = metricsOf(canvas.dc);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    EXPECT_EQ(tm.tmItalic, 1);
    EXPECT_EQ(tm.tmUnderlined, 1);
    // The font has to leave the DC before it is deleted. A stock font can take its place, as it
    // needs no deletion of its own.
    SelectObject(canvas.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(Fonts, ANewDcDrawsWithTheSystemFontOfTheScreen) {
    LOGFONTW system{};
    ASSERT_EQ(GetObject(GetStockObject(SYSTEM_FONT), sizeof system, &system), int(sizeof(LOGFONTW)));
    HDC screen = GetDC(nullptr);
    // The expected height follows the screen's own resolution, so the test holds at other settings
    // than 96 dpi, where it would be -12.
    EXPECT_EQ(system.lfHeight, pointsToHeight(9, GetDeviceCaps(screen, LOGPIXELSY)));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(std::u16string_view(system.lfFaceName), u"Tahoma");

    MemoryDc canvas(8, 8);
    TestFont same(system.lfHeight);
    // This is read before anything is selected, so it measures the font the DC was created with.
    // Selecting a font first would make the comparison below prove nothing.
    const TEXTMETRICW fresh = metricsOf(canvas.dc);
    SelectObject(canvas.dc, same.handle);
    EXPECT_EQ(fresh.tmHeight, metricsOf(canvas.dc).tmHeight);
}

// The second piece starts where the measured width of the first ends, so the pictures agree only
// if measuring and drawing use the same advances and splitting the run shifts no glyph. Both
// smoothed and monochrome text are tried, as are two weights.
TEST(TextDrawing, ARunDrawnInPiecesEqualsTheWholeRun) {
    for (BYTE quality : {BYTE(DEFAULT_QUALITY), BYTE(NONANTIALIASED_QUALITY)}) {
        for (int weight : {FW_NORMAL, FW_BOLD}) {
            TestFont font(-13, weight, u"Tahoma", quality);
            MemoryDc whole(200, 24), pieces(200, 24);
            // With an opaque background the second piece would paint its cell over whatever the
            // first piece's last letter lets hang past its advance, and the pictures could differ
            // for that reason alone.
            for (HDC dc : {whole.dc, pieces.dc}) SelectObject(dc, font.handle), SetBkMode(dc, TRANSPARENT);
            TextOut(whole.dc, 3, 2, u"Hello, World!", 13);
            TextOut(pieces.dc, 3, 2, u"Hello", 5);
            TextOut(pieces.dc, 3 + extent(pieces.dc, u"Hello").cx, 2, u", World!", 8);
            EXPECT_EQ(grey(whole.surface()), grey(pieces.surface())) << "weight " << weight << " quality " << int(quality);
        }
    }
}

TEST(TextDrawing, InkStaysInsideTheMeasuredCell) {
    for (int height : {-12, -24}) {
        TestFont font(height);
        MemoryDc canvas(400, 60);
        SelectObject(canvas.dc, font.handle);
        // The text mixes tall letters, a bar and descenders, so the ink comes near both the top
        // and the bottom of the cell.
        const std::u16string_view text = u"Wg|jy Downloads";
        ExtTextOut(canvas.dc, 10, 5, 0, nullptr, text.data(), UINT(text.size()), nullptr);
        const SIZE size = extent(canvas.dc, text);
        const RECT ink = inkBounds(canvas.surface());
        // Smoothed edges may spill one pixel to either side of the measured width. Vertically
        // there is no such allowance, since a line of text must not touch its neighbours.
        EXPECT_GE(ink.left, 10 - 1);
        EXPECT_LE(ink.right, 10 + size.cx + 1);
        EXPECT_GE(ink.top, 5);
        EXPECT_LE(ink.bottom, 5 + size.cy);
        // The checks above would also pass if the measured width were far too large. For a width
        // of 100 the ink must be more than 90 wide.
        EXPECT_GT(ink.right - ink.left, size.cx * 9 / 10);
    }
}

TEST(TextDrawing, OpaqueModeFillsTheCellTransparentModeLeavesIt) {
    TestFont font(-12);
    const COLORREF blue = RGB(0, 0, 255);
    for (int mode : {OPAQUE, TRANSPARENT}) {
        MemoryDc canvas(100, 30);
        SelectObject(canvas.dc, font.handle);
        SetBkColor(canvas.dc, blue);
        SetBkMode(canvas.dc, mode);
        // Dots leave the corners of the cell free of ink, so the pixels sampled there show the
        // background alone.
        TextOut(canvas.dc, 10, 5, u"..", 2);
        const SIZE size = extent(canvas.dc, u"..");
        const Pixel expected = mode == OPAQUE ? plat::gfx::pixelFromColorRef(blue) : 0x00FFFFFF;
        // The mask drops the top byte, so only the colour is compared. The two samples are
        // opposite corners of the cell, and the last column and row are at size minus 1 because
        // the cell's right and bottom edges are exclusive.
        EXPECT_EQ(canvas.surface().at(10, 5) & 0x00FFFFFF, expected) << mode;
        EXPECT_EQ(canvas.surface().at(10 + size.cx - 1, 5 + size.cy - 1) & 0x00FFFFFF, expected) << mode;
        // The column just right of the cell and the one just left of it must stay white in both
        // modes, which catches a fill that is a pixel too wide or starts a pixel early.
        EXPECT_EQ(canvas.surface().at(10 + size.cx, 5) & 0x00FFFFFF, 0x00FFFFFFu);
        EXPECT_EQ(canvas.surface().at(9, 5) & 0x00FFFFFF, 0x00FFFFFFu);
    }
}

TEST(TextDrawing, ExtTextOutOpaqueFillsItsRectangleAndClippedKeepsTheTextInIt) {
    TestFont font(-16);
    MemoryDc canvas(200, 40);
    SelectObject(canvas.dc, font.handle);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetBkColor(canvas.dc, RGB(0, 255, 0));
    const RECT box{5, 2, 45, 30};
    // The fill comes from ETO_OPAQUE and the background colour even though the background mode is
    // transparent, as the mode governs only the cell behind the characters.
    ExtTextOut(canvas.dc, 8, 4, ETO_OPAQUE | ETO_CLIPPED, &box, u"Clipped text", 12, nullptr);
    EXPECT_EQ(canvas.surface().at(5, 2) & 0x00FFFFFF, 0x0000FF00u);
    // Right and bottom are exclusive, so a box ending at 45 and 30 has its last filled pixel at
    // 44, 29.
    EXPECT_EQ(canvas.surface().at(44, 29) & 0x00FFFFFF, 0x0000FF00u);
    EXPECT_EQ(inkBounds(canvas.surface()), box);  // the fill covers it all, the text stops at its edge
    MemoryDc unclipped(200, 40);
    SelectObject(unclipped.dc, font.handle);
    // Without either flag the rectangle has no effect. The same text now runs past 45, which shows
    // that the clipped case above really had something to cut.
    ExtTextOut(unclipped.dc, 8, 4, 0, &box, u"Clipped text", 12, nullptr);
    EXPECT_GT(inkBounds(unclipped.surface()).right, 45);
}

TEST(TextDrawing, DxPlacesEachCharacter) {
    TestFont font(-12);
    MemoryDc spaced(200, 20), single(200, 20);
    SelectObject(spaced.dc, font.handle);
    SelectObject(single.dc, font.handle);
    // Each entry is the distance to the next character and replaces the font's own advance, so the
    // letters must land at 0, 30 and 60, just where the single calls below put them.
    const INT dx[] = {30, 30, 30};
    ExtTextOut(spaced.dc, 0, 0, 0, nullptr, u"iii", 3, dx);
    for (int i = 0; i < 3; ++i) TextOut(single.dc, 30 * i, 0, u"i", 1);
    EXPECT_EQ(grey(spaced.surface()), grey(single.surface()));
}

TEST(TextDrawing, TheColoursTopByteBecomesAlphaOnAnAlphaDib) {
    // The four masks have to follow the header directly, because that is where a bitmap with bit
    // fields is read from once the address is cast to BITMAPINFO. The negative height makes the
    // rows run from the top down.
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[4];
    } info{{sizeof(BITMAPINFOHEADER), 60, -30, 1, 32, BI_ALPHABITFIELDS, 0, 0, 0, 0, 0},
           {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HGDIOBJ previous = SelectObject(dc, dib);
    // The font is destroyed at the end of the scope, after DeleteDC below, so it is no longer
    // selected into a live DC by then.
    TestFont font(-20, FW_BOLD);
    SelectObject(dc, font.handle);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0x80FFFFFF);
    TextOut(dc, 2, 2, u"MM", 2);
    const Pixel* pixels = static_cast<const Pixel*>(bits);
    int covered = 0;
    for (int i = 0; i < 60 * 30; ++i) {
        // Only fully covered pixels reach pure white. Edge pixels are blended with what was there
        // before and would not show the exact alpha, so they are passed over.
        if ((pixels[i] & 0x00FFFFFF) != 0x00FFFFFF) continue;
        EXPECT_EQ(pixels[i] >> 24, 0x80u);
        ++covered;
    }
    // Without this count the loop would also pass if no text had been drawn at all.
    EXPECT_GT(covered, 20);
    SelectObject(dc, previous);
    DeleteObject(dib);
    DeleteDC(dc);
}

// The checks read the memory returned with the bitmap and not a drawing surface, so text must end
// up in the 24-bit rows themselves, whatever depth the drawing works in.
TEST(TextDrawing, TextReachesTheBitsOfADibSectionOfFewerBits) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 40, -20, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    const std::size_t bytes = std::size_t(40 * 3) * 20;  // rows of 120 bytes are already 4-aligned
    // Filling with white first means that a byte below 0x80 can only come from the black text. The
    // default opaque background is white as well and adds no dark byte.
    std::memset(bits, 0xFF, bytes);
    HGDIOBJ previous = SelectObject(dc, dib);
    TextOut(dc, 1, 1, u"Bits", 4);
    const auto* raw = static_cast<const unsigned char*>(bits);
    EXPECT_TRUE(std::any_of(raw, raw + bytes, [](unsigned char b) { return b < 0x80; }));
    // The bitmap has to be out of the DC before it is deleted, so the order is to put the old one
    // back, then delete the bitmap, then the DC.
    SelectObject(dc, previous);
    DeleteObject(dib);
    DeleteDC(dc);
}

TEST(TextDrawing, MonochromeQualityDrawsOnlyTheTwoColours) {
    TestFont font(-14, FW_NORMAL, u"Tahoma", NONANTIALIASED_QUALITY);
    MemoryDc canvas(200, 24);
    SelectObject(canvas.dc, font.handle);
    TextOut(canvas.dc, 2, 2, u"Quality gaze", 12);
    const std::string levels = grey(canvas.surface());
    // Comparing with char(255) and not 255 matters where char is signed: the stored value is then
    // -1 and would never equal the integer 255.
    EXPECT_TRUE(std::all_of(levels.begin(), levels.end(), [](char c) { return c == 0 || c == char(255); }));
    // An empty canvas would be all white and pass the check above, so at least one black pixel is
    // required.
    EXPECT_NE(levels.find('\0'), std::string::npos);
}

// The rows between firstRow and lastRow that are dark all along [from, to).
std::vector<int> fullRows(const Surface& surface, int from, int to, int firstRow, int lastRow) {
    // Both ends are exclusive above, so a row counts when columns from to to - 1 are dark. An
    // empty column range would make each row count as full, so callers pass a measured width
    // greater than zero.
    std::vector<int> rows;
    for (int y = firstRow; y < lastRow; ++y) {
        bool full = true;
        for (int x = from; x < to && full; ++x) full = dark(surface.at(x, y));
        if (full) rows.push_back(y);
    }
    return rows;
}

TEST(TextDrawing, UnderlineRunsBelowTheBaselineAndStrikeOutAbove) {
    // The letter n has no descender, and the gaps between its stems keep ordinary rows from being
    // dark all along. A full row can therefore only be the drawn line.
    const std::u16string_view text = u"nnnn";
    for (bool underline : {true, false}) {
        // Just one of the two decorations is on in each pass, so a line found on one side of the
        // baseline cannot come from the other.
        TestFont font(-20, FW_NORMAL, u"Tahoma", DEFAULT_QUALITY, underline, !underline);
        MemoryDc canvas(120, 30);
        SelectObject(canvas.dc, font.handle);
        TextOut(canvas.dc, 0, 0, text.data(), int(text.size()));
        const TEXTMETRICW tm = metricsOf(canvas.dc);
        const int width = extent(canvas.dc, text).cx;
        // The baseline lies tmAscent pixels below the top of the cell and the text is drawn at 0,
        // so rows from tmAscent down hold the underline and rows before it the strike-out.
        if (underline)
            EXPECT_FALSE(fullRows(canvas.surface(), 0, width, tm.tmAscent, tm.tmHeight).empty());
        else
            EXPECT_FALSE(fullRows(canvas.surface(), 0, width, 0, tm.tmAscent).empty());
        EXPECT_TRUE(fullRows(canvas.surface(), 0, width + 1, 0, tm.tmHeight).empty());  // exactly the run's width
    }
}

TEST(DrawText, PrefixUnderlinesOnlyItsCharacter) {
    TestFont font(-20);
    MemoryDc canvas(150, 30);
    SelectObject(canvas.dc, font.handle);
    RECT rect{0, 0, 150, 30};
    DrawText(canvas.dc, u"&File", -1, &rect, DT_SINGLELINE);
    const TEXTMETRICW tm = metricsOf(canvas.dc);
    const int f = extent(canvas.dc, u"F").cx;
    const auto rows = fullRows(canvas.surface(), 0, f, tm.tmAscent, tm.tmHeight);
    ASSERT_FALSE(rows.empty());
    // None of the letters reaches below the baseline, so a dark pixel on the underline's first row
    // would mean the line runs on past the F. The column at f is skipped to leave room for a soft
    // edge.
    for (int x = f + 1; x < extent(canvas.dc, u"File").cx; ++x) EXPECT_FALSE(dark(canvas.surface().at(x, rows.front()))) << x;
}

// Each case is measured first with DT_CALCRECT and then drawn on the same canvas, and the ink is
// held against the measured size. A line count of 0 means that the number of lines depends on the
// font's widths and is not checked.
TEST(DrawText, ReturnsTheHeightAndCalcRectBoundsWhatIsDrawn) {
    TestFont font(-12);
    struct Case {
        const char* name;
        std::u16string_view text;
        UINT format;
        RECT rect;
        int lines;
    };
    const Case cases[] = {
        {"single line", u"Single line", DT_SINGLELINE, {10, 10, 200, 60}, 1},
        {"centred", u"Centred", DT_SINGLELINE | DT_CENTER, {10, 10, 200, 60}, 1},
        {"vertically centred on the right", u"Right", DT_SINGLELINE | DT_RIGHT | DT_VCENTER, {10, 10, 200, 60}, 1},
        {"at the bottom", u"Bottom", DT_SINGLELINE | DT_BOTTOM, {10, 10, 200, 60}, 1},
        {"wrapped", u"one two three four five six", DT_WORDBREAK, {10, 10, 80, 190}, 0},
        {"shortened", u"A rather long file name.zip", DT_SINGLELINE | DT_END_ELLIPSIS, {10, 10, 90, 60}, 1},
        {"lines", u"first\r\nsecond\nthird", 0, {10, 10, 200, 190}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDc canvas(220, 200);
        SelectObject(canvas.dc, font.handle);
        const int lineHeight = metricsOf(canvas.dc).tmHeight;
        // DT_CALCRECT writes the measured size into the rectangle, so it works on a copy and the
        // case keeps its box for the drawing below.
        RECT calc = c.rect;
        const int calcHeight = DrawText(canvas.dc, c.text.data(), int(c.text.size()), &calc, c.format | DT_CALCRECT);
        EXPECT_EQ(calc.bottom - calc.top, calcHeight);
        if (c.lines) {
            EXPECT_EQ(calcHeight, c.lines * lineHeight);
        }
        EXPECT_EQ(inkBounds(canvas.surface()), (RECT{0, 0, 0, 0}));  // measuring draws nothing

        RECT rect = c.rect;
        const int drawn = DrawText(canvas.dc, c.text.data(), int(c.text.size()), &rect, c.format);
        // Without DT_CALCRECT the rectangle is input only and must come back unchanged.
        EXPECT_EQ(rect, c.rect);
        const RECT ink = inkBounds(canvas.surface());
        // The bounds of a blank canvas are all zeros, which would make the comparisons below
        // meaningless, so the case stops here if nothing was drawn.
        ASSERT_LT(ink.left, ink.right);
        const bool placed = (c.format & (DT_VCENTER | DT_BOTTOM)) != 0;
        const int top = placed ? c.rect.top + drawn - calcHeight : c.rect.top;
        EXPECT_EQ(drawn, placed ? top - c.rect.top + calcHeight : calcHeight);
        EXPECT_GE(ink.top, top);
        EXPECT_LE(ink.bottom, top + calcHeight);
        EXPECT_LE(ink.right - ink.left, calc.right - calc.left + 1);
        EXPECT_LE(ink.right, c.rect.right);
        EXPECT_GE(ink.left, c.rect.left);
    }
}

TEST(DrawText, ClipsToItsRectangleUnlessToldNot) {
    TestFont font(-16);
    for (UINT noClip : {0u, UINT(DT_NOCLIP)}) {
        MemoryDc canvas(300, 40);
        SelectObject(canvas.dc, font.handle);
        RECT rect{10, 5, 60, 30};
        DrawText(canvas.dc, u"Wider than its box", -1, &rect, DT_SINGLELINE | noClip);
        // One comparison covers both passes: ink beyond the right edge at 60 must appear exactly
        // when DT_NOCLIP is given.
        EXPECT_EQ(inkBounds(canvas.surface()).right > 60, noClip != 0);
    }
}

TEST(GetTextExtentExPoint, CountsWholeCharactersThatFitAndTheirExtents) {
    TestFont font(-12);
    MemoryDc canvas(8, 8);
    SelectObject(canvas.dc, font.handle);
    const std::u16string text = u"ab\U0001F600cd";  // six units, five characters
    INT dx[6] = {};
    // The count starts at -1, a value the call cannot give, so a count that was never written does
    // not pass for a result.
    INT fit = -1;
    SIZE size{};
    // The limit of 1000 is far wider than the text, so everything fits. Each entry of dx is the
    // width from the start through that unit, which makes the last one the width of the whole run.
    ASSERT_TRUE(GetTextExtentExPoint(canvas.dc, text.data(), 6, 1000, &fit, dx, &size));
    EXPECT_EQ(fit, 6);
    EXPECT_EQ(size.cx, dx[5]);
    EXPECT_EQ(size.cx, extent(canvas.dc, text).cx);
    EXPECT_EQ(dx[2], dx[3]);  // the pair's second unit adds nothing
    EXPECT_EQ(dx[1], extent(canvas.dc, u"ab").cx);
    EXPECT_EQ(dx[3] - dx[1], extent(canvas.dc, u"\U0001F600").cx);
    struct Case {
        int maxExtent;
        int fit;
    };
    // The limit is inclusive, so a width equal to dx[1] still fits both letters. One pixel short
    // of dx[3] drops the whole pair and gives 2, never 3, while dx[3] itself gives 4, as the count
    // is in units.
    for (const Case& c : {Case{dx[1], 2}, Case{dx[3] - 1, 2}, Case{dx[3], 4}, Case{0, 0}}) {
        GetTextExtentExPoint(canvas.dc, text.data(), 6, c.maxExtent, &fit, nullptr, &size);
        EXPECT_EQ(fit, c.fit) << c.maxExtent;
    }
}

TEST(TextState, SettersGiveThePreviousValueAndBadHandlesFail) {
    MemoryDc canvas(8, 8);
    HDC dc = canvas.dc;
    // The values expected back from the first call of each setter are the defaults of a new DC:
    // black text on opaque white, aligned to the left and top.
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    EXPECT_EQ(SetBkColor(dc, RGB(4, 5, 6)), RGB(255, 255, 255));
    EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
    EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
    // An unknown mode is refused with 0 and must not disturb the mode set before, which the next
    // line confirms.
    EXPECT_EQ(SetBkMode(dc, 7), 0);
    EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    EXPECT_EQ(SetTextAlign(dc, TA_RIGHT | TA_BOTTOM), UINT(TA_LEFT | TA_TOP));
    EXPECT_EQ(GetTextAlign(dc), UINT(TA_RIGHT | TA_BOTTOM));

    // This value was not handed out by any call. Each function reports it in its own way: the
    // colour setter with CLR_INVALID, the others with 0 or FALSE.
    HDC bad = reinterpret_cast<HDC>(std::uintptr_t(0x1234560));
    EXPECT_EQ(SetTextColor(bad, 0), COLORREF(CLR_INVALID));
    EXPECT_EQ(GetBkMode(bad), 0);
    RECT rect{0, 0, 10, 10};
    EXPECT_EQ(DrawText(bad, u"x", 1, &rect, 0), 0);
    EXPECT_FALSE(TextOut(bad, 0, 0, u"x", 1));
    SIZE size{};
    EXPECT_FALSE(GetTextExtentPoint32(bad, u"x", 1, &size));
}

TEST(TextState, AlignmentMovesTheRunAroundItsPoint) {
    TestFont font(-16);
    struct Case {
        UINT align;
        int dx;  // expected left of the run, in widths from x
        int dy;  // 0 top, 1 baseline, 2 bottom
    };
    const Case cases[] = {{TA_LEFT | TA_TOP, 0, 0}, {TA_RIGHT | TA_TOP, -2, 0}, {TA_CENTER | TA_BASELINE, -1, 1},
                          {TA_LEFT | TA_BOTTOM, 0, 2}};
    for (const auto& c : cases) {
        MemoryDc canvas(200, 80);
        SelectObject(canvas.dc, font.handle);
        SetBkColor(canvas.dc, RGB(0, 0, 0));  // the opaque cell shows where the run went
        SetTextAlign(canvas.dc, c.align);
        const SIZE size = extent(canvas.dc, u"Align");
        TextOut(canvas.dc, 100, 40, u"Align", 5);
        const TEXTMETRICW tm = metricsOf(canvas.dc);
        // The offset dx counts half widths. For a run 40 wide, -2 puts the left edge at 60, so the
        // run ends at 100, and -1 puts it at 80. The division truncates towards zero, so a centred
        // run 41 wide also starts at 80.
        const int left = 100 + c.dx * size.cx / 2;
        // The point's y of 40 is the top of the cell, its baseline or its bottom edge, so the cell
        // starts 0, tmAscent or tmHeight pixels above it.
        const int top = 40 - (c.dy == 1 ? tm.tmAscent : c.dy == 2 ? tm.tmHeight : 0);
        EXPECT_EQ(inkBounds(canvas.surface()), (RECT{left, top, left + size.cx, top + size.cy})) << c.align;
    }
}

}  // namespace
}  // namespace texttest
