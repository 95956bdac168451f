// The GDI calls that draw with the selected pen and brush: lines, rectangles, rounded rectangles, ellipses and
// polygons. A shape's interior takes the brush; its outline, centred on the shape's edge, takes the pen.
#include "plat/Gdi.h"
#include "plat/gfx/PenBrush.h"

#include "DcAccess.h"

#include <vector>

namespace plat::gfx {
namespace {

const PenObject* selectedPen(DeviceContext& dc) {
    auto* pen = static_cast<PenObject*>(dc.state.pen.get());
    return pen && !pen->null ? pen : nullptr;
}

const BrushObject* selectedBrush(DeviceContext& dc) {
    auto* brush = static_cast<BrushObject*>(dc.state.brush.get());
    return brush && !brush->null ? brush : nullptr;
}

// The pixels a pen of this width covers around an edge at 0: from -(w-1)/2 to w/2.
int penBefore(int width) { return (width - 1) / 2; }
int penAfter(int width) { return width / 2; }

// Draws a closed shape: makeShape(rect, shrink) gives the shape fitted to rect, shrink being how far rect lies
// inside (or, negative, outside) the shape's own rectangle on each side.
template <class MakeShape>
void drawClosedShape(DrawAccess& access, const RECT& r, MakeShape makeShape) {
    const PenObject* pen = selectedPen(access.dc());
    const BrushObject* brush = selectedBrush(access.dc());
    Painter& painter = access.painter();
    if (!pen) {
        // Without a pen the interior is one pixel smaller on the right and bottom, as the device draws it.
        if (brush) painter.fillRegion(makeShape(RECT{r.left, r.top, r.right - 1, r.bottom - 1}, 0), brush->color);
        return;
    }
    const int w = pen->line.width;
    const RECT outer{r.left - penBefore(w), r.top - penBefore(w), r.right + penAfter(w), r.bottom + penAfter(w)};
    const RECT inner{r.left + penAfter(w) + 1, r.top + penAfter(w) + 1, r.right - 1 - penBefore(w),
                     r.bottom - 1 - penBefore(w)};
    const Region innerRegion = makeShape(inner, penAfter(w) + 1);
    if (brush) painter.fillRegion(innerRegion, brush->color);
    painter.fillRegion(makeShape(outer, -penBefore(w)).subtracted(innerRegion), pen->line.color);
}

constexpr int kOpaque = 2;

void drawPolyline(DrawAccess& access, const POINT* points, int count) {
    const PenObject* pen = selectedPen(access.dc());
    if (!pen) return;
    LineStyle line = pen->line;
    line.fillGaps = access.dc().state.bkMode == kOpaque;
    line.gapColor = access.dc().state.bkColor;
    int phase = 0;
    for (int i = 0; i + 1 < count; ++i) access.painter().drawLine(points[i], points[i + 1], line, &phase);
}

}  // namespace
}  // namespace plat::gfx

using namespace plat::gfx;

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
    return setStatePoint(hdc, &DcState::currentPos, POINT{x, y}, false, previous);
}

BOOL LineTo(HDC hdc, int x, int y) {
    DrawAccess access(hdc);
    if (!access) return FALSE;
    const POINT points[2] = {access.dc().state.currentPos, POINT{x, y}};
    drawPolyline(access, points, 2);
    access.dc().state.currentPos = points[1];
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    DrawAccess access(hdc);
    if (!access || !points || count < 2) return FALSE;
    drawPolyline(access, points, count);
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    DrawAccess access(hdc);
    if (!access) return FALSE;
    drawClosedShape(access, RECT{left, top, right, bottom}, [](const RECT& r, int) { return Region(r); });
    return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) {
    DrawAccess access(hdc);
    if (!access) return FALSE;
    // Shrinking a shape by d on each side shrinks its corner ellipses by 2d.
    drawClosedShape(access, RECT{left, top, right, bottom}, [&](const RECT& r, int shrink) {
        return Region::roundRect(r, std::max(0, cornerWidth - 2 * shrink), std::max(0, cornerHeight - 2 * shrink));
    });
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    DrawAccess access(hdc);
    if (!access) return FALSE;
    drawClosedShape(access, RECT{left, top, right, bottom}, [](const RECT& r, int) { return Region::ellipse(r); });
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    DrawAccess access(hdc);
    if (!access || !points || count < 2) return FALSE;
    if (const BrushObject* brush = selectedBrush(access.dc()))
        access.painter().fillRegion(Region::polygon(points, count, ALTERNATE), brush->color);
    std::vector<POINT> closed(points, points + count);
    closed.push_back(points[0]);
    drawPolyline(access, closed.data(), int(closed.size()));
    return TRUE;
}
