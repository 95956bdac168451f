// Regions and lines drawn as the pages draw them (a selected row with its rounded frame, round markers, arrow
// triangles, stars by both fill rules, chevrons and a row separator), compared with a picture per density.
#include "AntiAliasedLine.h"
#include "CanvasDC.h"
#include "Regions.h"
#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::filesystem::path kGoldenDir = UIKIT_GOLDEN_DIR;

// A white canvas that fills and frames regions.
class Picture : public CanvasDC {
public:
    Picture(int width, int height) : CanvasDC(width, height, RGB(255, 255, 255)) {}
    // Fills a region and deletes it.
    void fill(HRGN region, COLORREF colour) {
        ASSERT_TRUE(region);
        HBRUSH brush = CreateSolidBrush(colour);
        FillRgn(dc(), region, brush);
        DeleteObject(brush);
        DeleteObject(region);
    }
    void frame(HRGN region, COLORREF colour) {
        HBRUSH brush = CreateSolidBrush(colour);
        EXPECT_TRUE(FrameRegion(dc(), region, brush, 1, 1));
        DeleteObject(brush);
    }
};

TEST(RegionPicture, RowsMarkersArrowsAndChevronsAsThePagesDrawThem) {
    const int dpi = plat::gfx::screenMode().dpi;
    auto px = [dpi](int at96) { return (at96 * dpi + 48) / 96; };
    CUITheme theme;
    Picture picture(px(120), px(72));

    // A selected row: pale fill in a rounded frame, and the separator under the row below.
    const HRGN row = CreateRoundRectRegion(px(2), px(2), px(118), px(2) + px(33), px(8), px(8));
    ASSERT_TRUE(row);
    picture.fill(CreateRoundRectRegion(px(2), px(2), px(118), px(2) + px(33), px(8), px(8)), theme.clrHighlightPale);
    picture.frame(row, theme.clrHighlight);
    DeleteObject(row);
    DrawAntiAliasedLine(&picture.framework, px(3), px(70), px(116), px(70), theme.clrGrayText);
    DrawAntiAliasedLine(&picture.framework, px(61), px(69), px(116), px(70), theme.clrHighlightText);

    // Round markers in three states.
    const COLORREF markers[] = {RGB(0, 160, 0), theme.clrRed, theme.clrBlue};
    for (int i = 0; i < 3; ++i)
        picture.fill(CreateEllipticRegion(px(8 + 14 * i), px(12), px(8 + 14 * i) + px(10), px(22)), markers[i]);

    // Arrow triangles, down and right, as the pages' expand marks.
    const POINT down[] = {{px(54), px(13)}, {px(64), px(13)}, {px(59), px(18)}};
    const POINT right[] = {{px(70), px(11)}, {px(75), px(16)}, {px(70), px(21)}};
    picture.fill(CreatePolygonRegion(down, 3, kRegionWindingMode), theme.clrWindowText);
    picture.fill(CreatePolygonRegion(right, 3, kRegionWindingMode), theme.clrWindowText);

    // Stars by the winding rule (centre filled) and the even-odd rule (centre empty).
    auto star = [&](int left) {
        return std::vector<POINT>{{left + px(10), px(38)}, {left + px(16), px(57)}, {left + px(0), px(45)},
                                  {left + px(20), px(45)}, {left + px(4), px(57)}};
    };
    const auto winding = star(px(4)), evenOdd = star(px(30));
    picture.fill(CreatePolygonRegion(winding.data(), 5, kRegionWindingMode), theme.clrDeepBlue);
    picture.fill(CreatePolygonRegion(evenOdd.data(), 5, 0), theme.clrDeepBlue);

    // Chevrons: an open and a closed group's marks.
    DrawAntiAliasedLine(&picture.framework, px(62), px(42), px(68), px(48), theme.clrWindowText);
    DrawAntiAliasedLine(&picture.framework, px(68), px(48), px(74), px(42), theme.clrWindowText);
    DrawAntiAliasedLine(&picture.framework, px(84), px(40), px(90), px(47), theme.clrWindowText);
    DrawAntiAliasedLine(&picture.framework, px(90), px(47), px(84), px(54), theme.clrWindowText);
    DrawAntiAliasedLine(&picture.framework, px(96), px(56), px(116), px(38), theme.clrRoyalBlue);

    EXPECT_SURFACE_MATCHES_PNG(picture.surface(), kGoldenDir / ("regions-" + std::to_string(dpi) + ".png"));
}

}  // namespace
