// The system's icons (application, error, question, warning, information) and cursors (arrow, wait), drawn as
// simple shapes at any size. Edges are smoothed by sampling each pixel 4 x 4 times.
#include "plat/gfx/IconImage.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace plat::gfx {
namespace {

// Draws each picture as a stack of filled shapes, painted back to front onto a square surface. A
// shape is only a yes-or-no test on a point, in coordinates from 0 to 1, so the same numbers serve
// every size. The paint step asks that test at sample points in each pixel and turns the share of
// hits into coverage. The two public functions choose the shapes by id, and the cursor one also
// reports the hotspot in pixels.
constexpr int kApplication = 32512, kHand = 32513, kQuestion = 32514, kExclamation = 32515, kAsterisk = 32516;
// Cursor ids overlap the icon ids: 32512 and 32514 occur in both sets, so each function must
// switch over its own.
constexpr int kArrow = 32512, kWait = 32514;
constexpr int kSamples = 4;

// A shape as a test on a point of the unit square (0,0 top left, 1,1 bottom right).
using Shape = std::function<bool(double x, double y)>;

// Source-over of a straight colour with coverage onto straight pixels.
void paint(Surface& s, const Shape& inside, Pixel color) {
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            int hits = 0;
            // Samples sit at the centres of a 4 x 4 grid, at 0.125, 0.375, 0.625 and 0.875 of the
            // pixel. A 32 x 32 picture costs 16384 shape tests for each paint.
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx)
                    hits += inside((x + (sx + 0.5) / kSamples) / s.width, (y + (sy + 0.5) / kSamples) / s.height);
            // Leaving untouched pixels alone also keeps outA above zero for the division in mix,
            // as long as the colour isn't fully transparent.
            if (!hits) continue;
            const double a = hits / double(kSamples * kSamples) * pixelAlpha(color) / 255.0;
            const Pixel d = s.at(x, y);
            // Dividing by outA keeps the stored colour straight. With 8 hits of 16 for white over
            // a transparent pixel, a and outA are 0.5, so the colour stays 255 and alpha becomes
            // 128.
            const double da = pixelAlpha(d) / 255.0, outA = a + da * (1 - a);
            auto mix = [&](unsigned c, unsigned dc) { return unsigned(std::lround((c * a + dc * da * (1 - a)) / outA)); };
            s.at(x, y) = makePixel(mix(pixelRed(color), pixelRed(d)), mix(pixelGreen(color), pixelGreen(d)),
                                   mix(pixelBlue(color), pixelBlue(d)), unsigned(std::lround(outA * 255)));
        }
    }
}

Shape disc(double cx, double cy, double r) {
    return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
Shape box(double left, double top, double right, double bottom) {
    // Right and bottom edges are left out, so boxes that share an edge never both claim a point on
    // it.
    return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}
Shape polygon(std::vector<std::pair<double, double>> points) {
    return [points = std::move(points)](double x, double y) {
        bool in = false;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const auto [xi, yi] = points[i];
            const auto [xj, yj] = points[j];
            // Each edge crossed to the right of the point flips the answer, so an odd count means
            // inside. The first test skips horizontal edges, which keeps yj - yi from being zero.
            if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
    };
}
// A bar of the given half-width along the segment from (x1,y1) to (x2,y2).
Shape stroke(double x1, double y1, double x2, double y2, double half) {
    return [=](double x, double y) {
        const double dx = x2 - x1, dy = y2 - y1;
        // t is the place on the segment nearest the point, held to its ends, which rounds the
        // bar's caps: a bar from y 0.32 to 0.62 with half 0.06 reaches from 0.26 to 0.68. The two
        // ends must differ, or the division has a zero length.
        const double t = std::clamp(((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double px = x1 + t * dx - x, py = y1 + t * dy - y;
        return px * px + py * py <= half * half;
    };
}

constexpr Pixel kWhite = makePixel(255, 255, 255, 255), kBlack = makePixel(0, 0, 0, 255),
                kRed = makePixel(204, 32, 32, 255), kBlue = makePixel(32, 96, 204, 255),
                kYellow = makePixel(250, 204, 32, 255), kTitleBlue = makePixel(0, 64, 160, 255);

}  // namespace

Surface systemIconPicture(int id, int size) {
    Surface s(size, size);
    s.hasAlpha = true;
    switch (id) {
        case kApplication:
            paint(s, box(0.06, 0.12, 0.94, 0.88), kBlack);
            // Inset by 0.04 on each side, so the black box below remains as a frame.
            paint(s, box(0.1, 0.16, 0.9, 0.84), kWhite);
            paint(s, box(0.1, 0.16, 0.9, 0.3), kTitleBlue);
            break;
        case kHand:
            paint(s, disc(0.5, 0.5, 0.46), kRed);
            paint(s, stroke(0.32, 0.32, 0.68, 0.68, 0.07), kWhite);
            paint(s, stroke(0.68, 0.32, 0.32, 0.68, 0.07), kWhite);
            break;
        case kQuestion:
            paint(s, disc(0.5, 0.5, 0.46), kBlue);
            // The hook is made of four bars that share end points; their round caps fill the
            // joints.
            paint(s, stroke(0.36, 0.32, 0.5, 0.2, 0.06), kWhite);
            paint(s, stroke(0.5, 0.2, 0.64, 0.32, 0.06), kWhite);
            paint(s, stroke(0.64, 0.32, 0.5, 0.5, 0.06), kWhite);
            paint(s, stroke(0.5, 0.5, 0.5, 0.6, 0.06), kWhite);
            // The dot starts at 0.69 and the bar above ends at 0.66, which leaves a narrow gap.
            paint(s, disc(0.5, 0.76, 0.07), kWhite);
            break;
        case kExclamation:
            paint(s, polygon({{0.5, 0.04}, {0.97, 0.92}, {0.03, 0.92}}), kYellow);
            paint(s, stroke(0.5, 0.32, 0.5, 0.62, 0.06), kBlack);
            paint(s, disc(0.5, 0.78, 0.06), kBlack);
            break;
        case kAsterisk:
            paint(s, disc(0.5, 0.5, 0.46), kBlue);
            paint(s, disc(0.5, 0.27, 0.07), kWhite);
            paint(s, box(0.44, 0.4, 0.56, 0.78), kWhite);
            break;
        default: return {};
    }
    return s;
}

// The hotspot is written only for a known id, so a caller must not use it after an unknown one.
Surface systemCursorPicture(int id, int size, POINT& hotspot) {
    Surface s(size, size);
    s.hasAlpha = true;
    switch (id) {
        case kArrow: {
            const std::vector<std::pair<double, double>> outline{{0.02, 0.02}, {0.02, 0.74}, {0.2, 0.58},
                                                                 {0.32, 0.86}, {0.42, 0.82}, {0.3, 0.55},
                                                                 {0.54, 0.55}};
            paint(s, polygon(outline), kBlack);
            // A smaller arrow inside the black one, whose uncovered rim becomes the outline.
            paint(s, polygon({{0.07, 0.13}, {0.07, 0.61}, {0.21, 0.48}, {0.34, 0.78}, {0.37, 0.77}, {0.24, 0.5},
                              {0.43, 0.5}}),
                  kWhite);
            hotspot = POINT{0, 0};
            break;
        }
        case kWait:
            paint(s, box(0.2, 0.04, 0.8, 0.12), kBlack);
            paint(s, box(0.2, 0.88, 0.8, 0.96), kBlack);
            // The point (0.5, 0.5) is named twice, which pinches the outline into two triangles
            // meeting at the waist.
            paint(s, polygon({{0.24, 0.12}, {0.76, 0.12}, {0.5, 0.5}, {0.76, 0.88}, {0.24, 0.88}, {0.5, 0.5}}),
                  kBlack);
            paint(s, polygon({{0.31, 0.16}, {0.69, 0.16}, {0.5, 0.44}}), kWhite);
            paint(s, polygon({{0.5, 0.56}, {0.69, 0.84}, {0.31, 0.84}}), kWhite);
            hotspot = POINT{size / 2, size / 2};
            break;
        default: return {};
    }
    return s;
}

}  // namespace plat::gfx
