// The painter's lines and gradients.
#include "PainterClip.h"

#include <cstdlib>

namespace plat::gfx {
namespace {

// A dash pattern of cosmetic pens: pixels on, then off.
constexpr int kDashOn = 18, kDashOff = 6;

}  // namespace

void Painter::stampSquare(int cx, int cy, int width, COLORREF color) {
    const int before = (width - 1) / 2;
    fillRect(RECT{cx - before, cy - before, cx - before + width, cy - before + width}, color);
}

void Painter::drawLine(POINT from, POINT to, const LineStyle& pen, int* dashPhase) {
    int phase = dashPhase ? *dashPhase : 0;
    // Wide pens draw solid, as geometric pens of the device do.
    const bool dashed = pen.dash == LineStyle::Dash::Dashed && pen.width <= 1;
    int x = from.x, y = from.y;
    const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int stepX = from.x < to.x ? 1 : -1, stepY = from.y < to.y ? 1 : -1;
    int error = dx + dy;
    while (x != to.x || y != to.y) {
        const bool on = !dashed || phase % (kDashOn + kDashOff) < kDashOn;
        if (!on) {
            if (pen.fillGaps) setPixel(x, y, pen.gapColor);
        } else if (pen.width <= 1) {
            setPixel(x, y, pen.color);
        } else {
            stampSquare(x, y, pen.width, pen.color);
        }
        ++phase;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y += stepY;
        }
    }
    if (dashPhase) *dashPhase = phase;
}

void Painter::gradientRect(const RECT& rect, Pixel from, Pixel to, bool vertical) {
    const RECT r = toSurface(rect);
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    if (length <= 0) return;
    const Pixel keep = m_target.hasAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
    // The colour at step i of n is from + (to - from) * i / n: the far edge lies just outside.
    auto colorAt = [&](int i) {
        Pixel out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int a = int((from >> shift) & 0xFF), b = int((to >> shift) & 0xFF);
            out |= Pixel(a + (b - a) * i / length) << shift;
        }
        return out & keep;
    };
    forEachVisible(r, [&](const RECT& part) {
        for (int y = part.top; y < part.bottom; ++y) {
            Pixel* row = m_target.row(y);
            if (vertical) {
                fillSpan(row, part.left, part.right, colorAt(y - r.top));
            } else {
                for (int x = part.left; x < part.right; ++x) row[x] = colorAt(x - r.left);
            }
        }
    });
}

}  // namespace plat::gfx
