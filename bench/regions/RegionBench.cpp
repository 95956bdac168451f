// The toolkit's software regions beside the platform layer's own region calls, on the shapes the pages draw: a
// row's rounded selection frame, a round marker and an arrow triangle, at 96 and at 192 dots per inch (rows of
// 33 and 66 pixels on 240- and 480-pixel screens). Prints operations per second for both and their ratio.
//
//   bench_regions [--seconds S]     (each case runs for about S seconds, default 0.3)
#include "RegionBlock.h"
#include "Regions.h"

#include "plat/Gdi.h"
#include "plat/GdiRegion.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;

// Runs op until the time is spent; gives operations per second.
double measure(double seconds, const std::function<void()>& op) {
    op();  // warm up
    long count = 0;
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    auto now = start;
    while (now < until) {
        for (int i = 0; i < 8; ++i) op();
        count += 8;
        now = Clock::now();
    }
    return double(count) / std::chrono::duration<double>(now - start).count();
}

void report(const char* name, double ours, double layer) {
    std::printf("%-40s %12.0f %12.0f %8.2f\n", name, ours, layer, ours / layer);
}

// A region block made from a graphics-library region.
CRegionBlock blockOf(HRGN region) {
    CRegionBlock block;
    if (!block.Load(region)) std::abort();
    return block;
}

void runAt(int dpi, double seconds) {
    auto px = [dpi](int at96) { return (at96 * dpi + 48) / 96; };
    const int width = px(240) - px(8), rowHeight = px(33), corner = px(8);
    const POINT arrow[] = {{px(4), px(10)}, {px(14), px(10)}, {px(9), px(15)}};

    std::printf("\nAt %d dpi: a %dx%d row with %d-pixel corners        ours/s     layer/s    ratio\n", dpi, width,
                rowHeight, corner);
    report("round rectangle, made and deleted",
           measure(seconds, [&] { DeleteObject(CreateRoundRectRegion(0, 0, width, rowHeight, corner, corner)); }),
           measure(seconds, [&] { DeleteObject(CreateRoundRectRgn(0, 0, width, rowHeight, corner, corner)); }));
    report("round marker (ellipse), made and deleted",
           measure(seconds, [&] { DeleteObject(CreateEllipticRegion(0, 0, px(12), px(12))); }),
           measure(seconds, [&] { DeleteObject(CreateEllipticRgn(0, 0, px(12), px(12))); }));
    report("arrow triangle, made and deleted",
           measure(seconds, [&] { DeleteObject(CreatePolygonRegion(arrow, 3, kRegionWindingMode)); }),
           measure(seconds, [&] { DeleteObject(CreatePolygonRgn(arrow, 3, WINDING)); }));

    // Set operations between the selection frame and the row below it, half a row lower.
    const HRGN frame = CreateRoundRectRgn(0, 0, width, rowHeight, corner, corner);
    const HRGN next = CreateRoundRectRgn(px(20), rowHeight / 2, width + px(20), rowHeight / 2 + rowHeight, corner,
                                         corner);
    const HRGN result = CreateRectRgn(0, 0, 0, 0);
    const CRegionBlock a = blockOf(frame), b = blockOf(next);
    CRegionBlock out;
    struct Operation {
        const char* name;
        bool (*ours)(CRegionBlock&, const CRegionBlock&, const CRegionBlock&);
        int mode;
    } const operations[] = {
        {"union of two round rectangles", UnionRegion, RGN_OR},
        {"intersection of two round rectangles", IntersectRegion, RGN_AND},
        {"subtraction of two round rectangles", SubtractRegion, RGN_DIFF},
    };
    for (const Operation& op : operations)
        report(op.name, measure(seconds, [&] { op.ours(out, a, b); }),
               measure(seconds, [&] { CombineRgn(result, frame, next, op.mode); }));

    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, width + px(24), rowHeight * 2);
    SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(0, 78, 152));
    report("frame of the round rectangle (1, 1)", measure(seconds, [&] { FrameRegion(dc, frame, brush, 1, 1); }),
           measure(seconds, [&] { FrameRgn(dc, frame, brush, 1, 1); }));
    DeleteObject(brush);
    DeleteDC(dc);
    DeleteObject(bitmap);
    DeleteObject(frame);
    DeleteObject(next);
    DeleteObject(result);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0.3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_regions [--seconds S]\n");
            return 2;
        }
    }
    std::printf("Software regions (ours) beside the platform layer's region calls (layer); ratio = ours / layer.\n");
    runAt(96, seconds);
    runAt(192, seconds);
    return 0;
}
