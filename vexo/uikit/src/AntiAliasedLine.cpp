// Wu's anti-aliased line with a 16-bit error accumulator: each step between the end points shares the line's
// colour between two neighbouring pixels, weighted against what the surface already shows there.
#include "AntiAliasedLine.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

constexpr double kOneIn255 = 0.00392156862745098;

double greyOf(COLORREF colour) {
    return 0.299 * GetRValue(colour) + 0.587 * GetGValue(colour) + 0.114 * GetBValue(colour);
}

int mixChannel(int line, int background, int weight) {
    return int(std::abs(line - background) * double(weight) * kOneIn255 + std::min(line, background));
}

struct LinePainter {
    HDC dc;
    COLORREF colour;
    double grey;

    // weight goes to the pixel when the line is darker than it, 255 - weight otherwise; inverted swaps the two.
    void blend(int x, int y, int weight, bool inverted) const {
        const COLORREF background = GetPixel(dc, x, y);
        const bool darker = grey < greyOf(background);
        const int w = darker != inverted ? weight : 255 - weight;
        SetPixel(dc, x, y,
                 RGB(mixChannel(GetRValue(colour), GetRValue(background), w),
                     mixChannel(GetGValue(colour), GetGValue(background), w),
                     mixChannel(GetBValue(colour), GetBValue(background), w)));
    }
};

}  // namespace

void DrawAntiAliasedLine(CDC* dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    const HDC hdc = dc->GetSafeHdc();
    if (y1 < y0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int x = x0, y = y0;
    SetPixel(hdc, x, y, colour);
    const int sx = x1 >= x0 ? 1 : -1;
    const int dx = std::abs(x1 - x0);
    const int dy = y1 - y0;

    // Horizontal, vertical and diagonal lines need no blending.
    if (dy == 0 || dx == 0 || dx == dy) {
        const int steps = std::max(dx, dy);
        const int stepX = dx ? sx : 0;
        const int stepY = dy ? 1 : 0;
        for (int i = 0; i < steps; ++i) SetPixel(hdc, x += stepX, y += stepY, colour);
        return;
    }

    const LinePainter painter{hdc, colour, greyOf(colour)};
    std::uint16_t error = 0;
    if (dy > dx) {
        const auto step = std::uint16_t((std::uint64_t(dx) << 16) / std::uint64_t(dy));
        for (int i = 0; i < dy - 1; ++i) {
            const std::uint16_t before = error;
            error = std::uint16_t(error + step);
            if (error <= before) x += sx;
            ++y;
            const int weight = error >> 8;
            painter.blend(x, y, weight, false);
            painter.blend(x + sx, y, weight, true);
        }
    } else {
        const auto step = std::uint16_t((std::uint64_t(dy) << 16) / std::uint64_t(dx));
        for (int i = 0; i < dx - 1; ++i) {
            const std::uint16_t before = error;
            error = std::uint16_t(error + step);
            if (error <= before) ++y;
            x += sx;
            const int weight = error >> 8;
            painter.blend(x, y, weight, false);
            painter.blend(x, y + 1, weight, true);
        }
    }
    SetPixel(hdc, x1, y1, colour);
}
