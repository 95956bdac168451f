// The anti-aliased line, pixel by pixel, on a memory bitmap as the pages draw into.
#include "AntiAliasedLine.h"

#include "CanvasDC.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr int kSize = 16;

// A 16 x 16 memory bitmap filled with one colour.
class Canvas : public CanvasDC {
public:
    explicit Canvas(COLORREF fill) : CanvasDC(kSize, kSize, fill) {}
    std::vector<COLORREF> pixels() const {
        std::vector<COLORREF> all;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) all.push_back(at(x, y));
        return all;
    }
};

COLORREF grey(int value) { return RGB(value, value, value); }

struct Pixel {
    int x, y;
    COLORREF colour;
};

// Every pixel not listed keeps the background.
void expectPixels(const Canvas& canvas, const std::vector<Pixel>& expected, COLORREF background) {
    std::vector<COLORREF> want(kSize * kSize, background);
    for (const Pixel& p : expected) want[std::size_t(p.y * kSize + p.x)] = p.colour;
    const std::vector<COLORREF> got = canvas.pixels();
    for (int i = 0; i < kSize * kSize; ++i)
        EXPECT_EQ(got[std::size_t(i)], want[std::size_t(i)]) << "at " << i % kSize << "," << i / kSize;
}

TEST(AntiAliasedLine, StraightAndDiagonalLinesAreExactWithoutBlending) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> pixels;
    } const cases[] = {
        {2, 5, 12, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}, {11, 5}, {12, 5}}},
        {12, 5, 2, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, 5}, {9, 5}, {10, 5}, {11, 5}, {12, 5}}},
        {4, 9, 4, 6, {{4, 6}, {4, 7}, {4, 8}, {4, 9}}},
        {1, 1, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {9, 2, 6, 5, {{9, 2}, {8, 3}, {7, 4}, {6, 5}}},
        {7, 7, 7, 7, {{7, 7}}},
    };
    const COLORREF red = RGB(200, 30, 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1);
        Canvas canvas(kWhite);
        DrawAntiAliasedLine(&canvas.framework, c.x0, c.y0, c.x1, c.y1, red);
        std::vector<Pixel> expected;
        for (auto [x, y] : c.pixels) expected.push_back({x, y, red});
        expectPixels(canvas, expected, kWhite);
    }
}

// Black on white: each blended pixel's grey is its weight, the share of the line it carries.
TEST(AntiAliasedLine, XMajorLineSharesEachStepBetweenTwoRows) {
    Canvas canvas(kWhite);
    DrawAntiAliasedLine(&canvas.framework, 0, 0, 10, 3, kBlack);
    expectPixels(canvas,
                 {{0, 0, kBlack},     {1, 0, grey(76)},  {1, 1, grey(179)}, {2, 0, grey(153)}, {2, 1, grey(102)},
                  {3, 0, grey(230)},  {3, 1, grey(25)},  {4, 1, grey(51)},  {4, 2, grey(204)}, {5, 1, grey(127)},
                  {5, 2, grey(128)},  {6, 1, grey(204)}, {6, 2, grey(51)},  {7, 2, grey(25)},  {7, 3, grey(230)},
                  {8, 2, grey(102)},  {8, 3, grey(153)}, {9, 2, grey(179)}, {9, 3, grey(76)},  {10, 3, kBlack}},
                 kWhite);
}

// Given bottom end first and running left: it is drawn from its upper end.
TEST(AntiAliasedLine, YMajorLineSharesEachStepBetweenTwoColumns) {
    Canvas canvas(kWhite);
    DrawAntiAliasedLine(&canvas.framework, 1, 11, 5, 0, kBlack);
    expectPixels(canvas,
                 {{5, 0, kBlack},    {5, 1, grey(93)},  {4, 1, grey(162)}, {5, 2, grey(186)}, {4, 2, grey(69)},
                  {4, 3, grey(23)},  {3, 3, grey(232)}, {4, 4, grey(116)}, {3, 4, grey(139)}, {4, 5, grey(209)},
                  {3, 5, grey(46)},  {3, 6, grey(46)},  {2, 6, grey(209)}, {3, 7, grey(139)}, {2, 7, grey(116)},
                  {3, 8, grey(232)}, {2, 8, grey(23)},  {2, 9, grey(69)},  {1, 9, grey(186)}, {2, 10, grey(162)},
                  {1, 10, grey(93)}, {1, 11, kBlack}},
                 kWhite);
}

// A light line on a dark surface: the pixel nearer the line gets the brighter value.
TEST(AntiAliasedLine, LightLineOnDarkSurfaceSwapsTheWeights) {
    Canvas canvas(kBlack);
    DrawAntiAliasedLine(&canvas.framework, 0, 0, 10, 3, kWhite);
    EXPECT_EQ(canvas.at(1, 0), grey(179));
    EXPECT_EQ(canvas.at(1, 1), grey(76));
    EXPECT_EQ(canvas.at(3, 1), grey(230));
}

// Each channel moves between the darker and the brighter of line and surface on its own.
TEST(AntiAliasedLine, ChannelsBlendIndependently) {
    Canvas canvas(RGB(0, 200, 100));
    DrawAntiAliasedLine(&canvas.framework, 0, 0, 10, 3, RGB(255, 0, 100));
    // The line's grey (87.6) is below the surface's (128.8): (1, 0) takes weight 76.
    // red: 255 x 76 / 255 + 0; green: 200 x 76 / 255 + 0 = 59.6; blue: equal channels stay.
    EXPECT_EQ(canvas.at(1, 0), RGB(76, 59, 100));
    EXPECT_EQ(canvas.at(1, 1), RGB(179, 140, 100));
}

TEST(AntiAliasedLine, EitherEndFirstDrawsTheSamePixels) {
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {{0, 0, 10, 3}, {2, 13, 14, 1}, {3, 1, 1, 14}, {13, 2, 0, 9}};
    for (const auto& l : lines) {
        Canvas forward(kWhite), backward(kWhite);
        DrawAntiAliasedLine(&forward.framework, l.x0, l.y0, l.x1, l.y1, RGB(20, 60, 180));
        DrawAntiAliasedLine(&backward.framework, l.x1, l.y1, l.x0, l.y0, RGB(20, 60, 180));
        EXPECT_EQ(forward.pixels(), backward.pixels()) << l.x0 << "," << l.y0 << " to " << l.x1 << "," << l.y1;
    }
}

TEST(AntiAliasedLine, LineInTheSurfacesColourChangesNothing) {
    const COLORREF teal = RGB(0, 128, 128);
    Canvas canvas(teal);
    DrawAntiAliasedLine(&canvas.framework, 1, 2, 14, 7, teal);
    DrawAntiAliasedLine(&canvas.framework, 3, 0, 6, 15, teal);
    expectPixels(canvas, {}, teal);
}

}  // namespace
