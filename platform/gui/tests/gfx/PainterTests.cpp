// The painter on plain surfaces: clipping and origin, the alpha rule, raster operations, stretching, blending,
// colour keys, lines and gradients.
#include "plat/Gdi.h"
#include "plat/gfx/Painter.h"

#include <gtest/gtest.h>

using namespace plat::gfx;

namespace {

constexpr Pixel kRed = makePixel(255, 0, 0), kGreen = makePixel(0, 255, 0), kBlue = makePixel(0, 0, 255);

// The hasAlpha flag keeps its default here, so a test that wants the top byte to count has to set
// it on the result afterwards.
Surface filled(int w, int h, Pixel p) {
    Surface s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.at(x, y) = p;
    return s;
}

// The surface as rows of characters, one per pixel, from a legend; '?' for anything else.
std::vector<std::string> picture(const Surface& s, const std::vector<std::pair<char, Pixel>>& legend) {
    std::vector<std::string> rows;
    for (int y = 0; y < s.height; ++y) {
        std::string row;
        for (int x = 0; x < s.width; ++x) {
            char c = '?';
            // The top byte is masked off on both sides, so a picture shows colour alone and says
            // nothing of alpha. The loop does not stop at a match: if two legend entries share a
            // colour, the later one gives the character.
            for (auto& [ch, p] : legend)
                if ((s.at(x, y) & 0x00FFFFFFu) == (p & 0x00FFFFFFu)) c = ch;
            row += c;
        }
        rows.push_back(row);
    }
    return rows;
}

const std::vector<std::pair<char, Pixel>> kLegend{{'.', 0}, {'R', kRed}, {'G', kGreen}, {'B', kBlue}};

// The origin shifts what is drawn but not the clip. The rectangle, moved by (1, 1), misses row 0
// and column 0. Column 3 lies in neither clip rectangle, and columns 4 and 5 are open from row 2
// down, which gives ".RR..." in row 1 and ".RR.RR" below it.
TEST(Painter, FillsOnlyInsideTheClipAndMovedByTheOrigin) {
    Surface s(6, 4);
    const Region clip = Region(RECT{0, 0, 3, 4}).united(Region(RECT{4, 2, 6, 4}));
    Painter painter(s, clip, POINT{1, 1});
    painter.fillRect(RECT{0, 0, 10, 10}, RGB(255, 0, 0));
    EXPECT_EQ(picture(s, kLegend), (std::vector<std::string>{"......", ".RR...", ".RR.RR", ".RR.RR"}));
}

TEST(Painter, TheColoursTopByteBecomesAlphaOnlyOnSurfacesWithAlpha) {
    Surface plain(1, 1), alpha(1, 1);
    alpha.hasAlpha = true;
    // A COLORREF holds red in its lowest byte, so 0x80102030 means red 0x30, green 0x20 and blue
    // 0x10, with 0x80 left over in the top byte.
    const COLORREF color = 0x80102030;
    Painter(plain, Region(plain.bounds())).fillRect(RECT{0, 0, 1, 1}, color);
    Painter(alpha, Region(alpha.bounds())).fillRect(RECT{0, 0, 1, 1}, color);
    EXPECT_EQ(plain.at(0, 0), makePixel(0x30, 0x20, 0x10, 0));
    EXPECT_EQ(alpha.at(0, 0), makePixel(0x30, 0x20, 0x10, 0x80));
}

TEST(Painter, RegionsFillMovedByTheOrigin) {
    Surface s(4, 3);
    Painter painter(s, Region(s.bounds()), POINT{1, 0});
    // With origin (1, 0) the cell at (0, 0) lands on (1, 0) and the cell at (2, 2) on (3, 2). The
    // gap between them must stay black, so filling the region's bounding box would fail.
    painter.fillRegion(Region(RECT{0, 0, 1, 1}).united(Region(RECT{2, 2, 3, 3})), RGB(0, 255, 0));
    EXPECT_EQ(picture(s, kLegend), (std::vector<std::string>{".G..", "....", "...G"}));
}

TEST(Painter, PixelsOutsideTheClipReadAsInvalid) {
    Surface s = filled(3, 3, kBlue);
    // The clip is the single pixel (1, 1). Of the two points refused below, (0, 0) lies on the
    // surface but outside the clip, while (5, 5) lies off the surface altogether. Writing outside
    // the clip must leave the pixel as it was.
    Painter painter(s, Region(RECT{1, 1, 2, 2}));
    EXPECT_EQ(painter.getPixel(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(painter.getPixel(0, 0), CLR_INVALID);
    EXPECT_EQ(painter.getPixel(5, 5), CLR_INVALID);
    painter.setPixel(0, 0, RGB(255, 0, 0));
    EXPECT_EQ(s.at(0, 0), kBlue);
}

TEST(Painter, BlendsRoundToTheNearestValue) {
    struct Case {
        Pixel under;
        COLORREF color;
        std::uint8_t alpha;
        Pixel expected;
    };
    // In the last case alpha 64 moves each channel by 64/255 of the way: red 100 to 125.1, green
    // 200 to 149.8, blue 50 to 100.2. Green tells rounding from truncation, since cutting off the
    // fraction would give 149 rather than 150.
    const Case cases[] = {
        {makePixel(0, 0, 0), RGB(255, 255, 255), 0, makePixel(0, 0, 0)},
        {makePixel(0, 0, 0), RGB(255, 255, 255), 255, makePixel(255, 255, 255)},
        {makePixel(0, 0, 0), RGB(255, 255, 255), 128, makePixel(128, 128, 128)},
        {makePixel(100, 200, 50), RGB(200, 0, 250), 64, makePixel(125, 150, 100)},
    };
    for (const auto& c : cases) {
        Surface s = filled(1, 1, c.under);
        Painter(s, Region(s.bounds())).blendRect(RECT{0, 0, 1, 1}, c.color, c.alpha);
        EXPECT_EQ(s.at(0, 0), c.expected) << "alpha " << int(c.alpha);
    }
}

TEST(Painter, MasksBlendByCoverageAndStayInsideTheClip) {
    Surface s(4, 1);
    // The last pixel has full coverage but lies outside the three pixel wide clip, so it would
    // turn white if the clip were ignored. A coverage of 128 turns white over black into 128, and
    // 0 leaves the pixel alone.
    const std::uint8_t cover[] = {255, 128, 0, 255};
    Painter painter(s, Region(RECT{0, 0, 3, 1}));
    painter.blendMask(0, 0, CoverageMask{cover, 4, 1, 4}, RGB(255, 255, 255));
    EXPECT_EQ(s.at(0, 0), makePixel(255, 255, 255));
    EXPECT_EQ(s.at(1, 0), makePixel(128, 128, 128));
    EXPECT_EQ(s.at(2, 0), 0u);
    EXPECT_EQ(s.at(3, 0), 0u) << "outside the clip";
}

TEST(Painter, RasterOperationsCombinePatternSourceAndDestination) {
    // Within each byte, F0, CC and AA run through the eight combinations of a pattern, a source
    // and a destination bit, so the result byte equals the operation's index in bits 16 to 23 of
    // its code. For 0x00B8074A: AA ^ F0 = 5A, 5A & CC = 48, 48 ^ F0 = B8.
    const Pixel p = 0x00F0F0F0, src = 0x00CCCCCC, dst = 0x00AAAAAA;
    struct Case {
        DWORD rop;
        Pixel expected;
    };
    const Case cases[] = {
        {SRCCOPY, src},           {SRCPAINT, src | dst},          {SRCAND, src & dst},
        {SRCINVERT, src ^ dst},   {SRCERASE, src & ~dst},         {NOTSRCCOPY, ~src},
        {NOTSRCERASE, ~(src | dst)}, {MERGECOPY, p & src},        {MERGEPAINT, ~src | dst},
        {PATCOPY, p},             {PATINVERT, p ^ dst},           {DSTINVERT, ~dst},
        {BLACKNESS, 0},           {WHITENESS, 0xFFFFFFFFu},       {PATPAINT, p | ~src | dst},
        {0x00B8074A /* PSDPxax */, ((dst ^ p) & src) ^ p},
    };
    // Every operation is checked twice, on bare values and through a blit. Whole pixels are
    // compared, so an inverting operation has to set the top byte too: ~src is 0xFF333333.
    for (const auto& c : cases) {
        EXPECT_EQ(applyRop(c.rop, p, src, dst), c.expected) << std::hex << c.rop;
        Surface target = filled(2, 1, dst), source = filled(2, 1, src);
        // The pattern goes in as a COLORREF, whose red and blue are swapped against a Pixel. The
        // three channels of p are equal, so the conversion cannot change the expected value.
        Painter(target, Region(target.bounds())).blit(RECT{0, 0, 2, 1}, source, RECT{0, 0, 2, 1}, c.rop, colorRefFromPixel(p));
        EXPECT_EQ(target.at(1, 0), c.expected) << std::hex << c.rop;
    }
}

TEST(Painter, StretchingPicksTheNearestSourcePixel) {
    Surface src(2, 2);
    src.at(0, 0) = kRed, src.at(1, 0) = kGreen, src.at(0, 1) = kBlue, src.at(1, 1) = 0;
    Surface big(4, 4);
    Painter(big, Region(big.bounds())).blit(RECT{0, 0, 4, 4}, src, RECT{0, 0, 2, 2}, SRCCOPY);
    EXPECT_EQ(picture(big, kLegend), (std::vector<std::string>{"RRGG", "RRGG", "BB..", "BB.."}));
    Surface small(1, 2);
    // Shrinking samples at the centre of each target pixel. Column 0 covers source columns 0 to 3
    // and reads column 2; the two rows read source rows 1 and 3. That finds green and black, where
    // sampling from the top left corner of each area would find red and blue.
    Painter(small, Region(small.bounds())).blit(RECT{0, 0, 1, 2}, big, RECT{0, 0, 4, 4}, SRCCOPY);
    EXPECT_EQ(picture(small, kLegend), (std::vector<std::string>{"G", "."}));
}

TEST(Painter, OverlappingBlitsOnOneSurfaceReadTheOldPixels) {
    Surface s(5, 1);
    for (int x = 0; x < 5; ++x) s.at(x, 0) = Pixel(x + 1);
    // The source and target ranges share pixels 1 to 3. Copying in place from left to right would
    // read pixels already overwritten and spread the first value along the row as 1 1 1 1 1.
    Painter(s, Region(s.bounds())).blit(RECT{1, 0, 5, 1}, s, RECT{0, 0, 4, 1}, SRCCOPY);
    EXPECT_EQ(std::vector<Pixel>(s.row(0), s.row(0) + 5), (std::vector<Pixel>{1, 1, 2, 3, 4}));
}

TEST(Painter, BlitsSkipSourcePixelsOffTheSourceSurface) {
    Surface src = filled(2, 2, kRed), dst = filled(4, 1, kBlue);
    // Target column 0 maps to source column -1 and target column 3 to source column 2, both off
    // the two pixel wide source. They keep their blue rather than turning black.
    Painter(dst, Region(dst.bounds())).blit(RECT{0, 0, 4, 1}, src, RECT{-1, 0, 3, 1}, SRCCOPY);
    EXPECT_EQ(picture(dst, kLegend), (std::vector<std::string>{"BRRB"}));
}

TEST(Painter, AlphaBlendMixesConstantAndPremultipliedPerPixelAlpha) {
    struct Case {
        Pixel under, source;
        std::uint8_t constant;
        bool perPixel;
        Pixel expected;
    };
    // In the second per-pixel case the source alpha is 128, so 127/255 of the destination stays:
    // 200 becomes 100 and 128 + 100 = 228. With a constant of 128, opaque red first shrinks to
    // (128, 0, 0, 128) and is then laid over in the same way, again giving 228.
    const Case cases[] = {
        // Constant only: a plain mix of all four bytes.
        {makePixel(0, 0, 0, 0), makePixel(255, 255, 255, 255), 255, false, makePixel(255, 255, 255, 255)},
        {makePixel(0, 0, 0, 0), makePixel(255, 0, 100, 0), 128, false, makePixel(128, 0, 50, 0)},
        // Per pixel: the premultiplied source plus what its alpha leaves of the destination.
        {makePixel(200, 100, 0, 255), makePixel(0, 0, 0, 0), 255, true, makePixel(200, 100, 0, 255)},
        {makePixel(200, 100, 0, 255), makePixel(128, 0, 64, 128), 255, true, makePixel(228, 50, 64, 255)},
        {makePixel(0, 0, 0, 0), makePixel(128, 0, 64, 128), 255, true, makePixel(128, 0, 64, 128)},
        // Both: the source scaled by the constant first.
        {makePixel(200, 200, 200, 255), makePixel(255, 0, 0, 255), 128, true, makePixel(228, 100, 100, 255)},
        {makePixel(10, 20, 30, 40), makePixel(255, 255, 255, 255), 0, true, makePixel(10, 20, 30, 40)},
    };
    for (const auto& c : cases) {
        Surface dst = filled(1, 1, c.under), src = filled(1, 1, c.source);
        // Both surfaces are marked as having alpha because the expected values cover the top byte
        // as well.
        dst.hasAlpha = src.hasAlpha = true;
        Painter(dst, Region(dst.bounds())).alphaBlend(RECT{0, 0, 1, 1}, src, RECT{0, 0, 1, 1}, c.constant, c.perPixel);
        EXPECT_EQ(dst.at(0, 0), c.expected) << std::hex << c.source << " over " << c.under << " at " << std::dec
                                           << int(c.constant) << (c.perPixel ? " per pixel" : "");
    }
}

TEST(Painter, TransparentBlitsLeaveTheKeyColourOutAndStretch) {
    Surface src(2, 1);
    src.at(0, 0) = makePixel(255, 0, 255, 0x7F);  // the key, whatever its alpha
    src.at(1, 0) = kGreen;
    Surface dst = filled(4, 2, kBlue);
    // The key is given with a zero top byte while the source pixel carries 0x7F there, so the
    // comparison must look at the colour alone. Each source column then spreads over two target
    // columns, and the single source row over both target rows.
    Painter(dst, Region(dst.bounds())).transparentBlit(RECT{0, 0, 4, 2}, src, RECT{0, 0, 2, 1}, RGB(255, 0, 255));
    EXPECT_EQ(picture(dst, kLegend), (std::vector<std::string>{"BBGG", "BBGG"}));
}

TEST(Painter, LinesLeaveOutTheirLastPoint) {
    Surface s(5, 5);
    Painter painter(s, Region(s.bounds()));
    const LineStyle pen{RGB(255, 0, 0), 1, LineStyle::Dash::Solid};
    painter.drawLine(POINT{0, 0}, POINT{4, 0}, pen);
    painter.drawLine(POINT{0, 1}, POINT{3, 4}, pen);
    // The end left out depends on the direction. This line runs upwards, so it draws (4, 4), (4,
    // 3) and (4, 2) and skips (4, 1), its upper end.
    painter.drawLine(POINT{4, 4}, POINT{4, 1}, pen);
    EXPECT_EQ(picture(s, kLegend), (std::vector<std::string>{"RRRR.", "R....", ".R..R", "..R.R", "....R"}));
}

TEST(Painter, WidePensCentreOnTheLineAndDashesCarryAcrossSegments) {
    Surface wide(6, 5);
    // Points 1 to 3 are drawn, since 4 is the excluded end. A width of 3 adds one pixel on every
    // side, which gives columns 0 to 4 and rows 1 to 3.
    Painter(wide, Region(wide.bounds())).drawLine(POINT{1, 2}, POINT{4, 2}, LineStyle{RGB(255, 0, 0), 3});
    EXPECT_EQ(picture(wide, kLegend), (std::vector<std::string>{"......", "RRRRR.", "RRRRR.", "RRRRR.", "......"}));

    Surface dashed(40, 1);
    Painter painter(dashed, Region(dashed.bounds()));
    const LineStyle pen{RGB(0, 255, 0), 1, LineStyle::Dash::Dashed};
    // The caller keeps the position within the dash pattern and hands it to both lines. The first
    // draws 18 green pixels and 2 of the gap, the second the remaining 4 of the gap and then 16
    // green. Were the phase not carried over, green would start again at pixel 20.
    int phase = 0;
    painter.drawLine(POINT{0, 0}, POINT{20, 0}, pen, &phase);
    painter.drawLine(POINT{20, 0}, POINT{40, 0}, pen, &phase);
    EXPECT_EQ(picture(dashed, kLegend)[0], std::string(18, 'G') + std::string(6, '.') + std::string(16, 'G'));
}

TEST(Painter, SetRop2XorDrawsAndUndraws) {
    Surface s = filled(3, 1, kBlue);
    Painter painter(s, Region(s.bounds()));
    painter.setMix(kMixXor);
    painter.fillRect(RECT{0, 0, 2, 1}, RGB(255, 255, 255));
    // White xor blue is yellow. This check masks off the top byte, but the one after the second
    // draw compares the whole pixel, so drawing twice has to restore that byte too.
    EXPECT_EQ(s.at(0, 0) & 0x00FFFFFFu, makePixel(255, 255, 0));
    painter.fillRect(RECT{0, 0, 2, 1}, RGB(255, 255, 255));
    EXPECT_EQ(s.at(0, 0), kBlue);
    EXPECT_EQ(s.at(2, 0), kBlue);
}

TEST(Painter, GradientsRunFromTheFirstColourToJustShortOfTheSecond) {
    Surface v(1, 4), h(4, 1);
    // Step i of n takes i/n of the way, so of four rows the last stands at 3/4: 200 * 3 / 4 = 150.
    // The second colour itself is not reached. The final argument selects vertical when true and
    // horizontal when false.
    Painter(v, Region(v.bounds())).gradientRect(RECT{0, 0, 1, 4}, makePixel(0, 0, 0), makePixel(200, 100, 40), true);
    Painter(h, Region(h.bounds())).gradientRect(RECT{0, 0, 4, 1}, makePixel(200, 100, 40), makePixel(0, 0, 0), false);
    EXPECT_EQ(v.at(0, 0), makePixel(0, 0, 0));
    EXPECT_EQ(v.at(0, 2), makePixel(100, 50, 20));
    EXPECT_EQ(v.at(0, 3), makePixel(150, 75, 30));
    EXPECT_EQ(h.at(0, 0), makePixel(200, 100, 40));
    EXPECT_EQ(h.at(3, 0), makePixel(50, 25, 10));
}

TEST(Painter, FocusRectanglesInvertADottedFrameThatASecondDrawRemoves) {
    Surface s(5, 4);
    Painter painter(s, Region(s.bounds()));
    painter.invertDottedFrame(RECT{0, 0, 5, 4});
    const std::vector<std::pair<char, Pixel>> legend{{'.', 0}, {'#', 0x00FFFFFF}};
    // The lit pixels are those on the frame whose x + y is even: (0, 0), (2, 0) and (4, 0) on top,
    // (1, 3) and (3, 3) below. A corner belongs to two edges but must be inverted once, or it
    // would cancel itself out.
    EXPECT_EQ(picture(s, legend), (std::vector<std::string>{"#.#.#", ".....", "#...#", ".#.#."}));
    painter.invertDottedFrame(RECT{0, 0, 5, 4});
    EXPECT_EQ(picture(s, legend), (std::vector<std::string>{".....", ".....", ".....", "....."}));
}

}  // namespace
