// The system's own pictures of control parts in the device's flat look: the focus rectangle, edges, and the
// check box, radio button, push button and scroll arrow faces of DrawFrameControl. Every size follows the
// rectangle given, so the pictures scale with the screen.
#include "plat/Gdi.h"

#include "DcAccess.h"

#include <algorithm>

namespace plat::gfx {
namespace {

void fillSys(Painter& painter, const RECT& r, int color) { painter.fillRect(r, GetSysColor(color)); }

// One-pixel lines along the chosen sides: top and left in one colour, bottom and right in the other.
void drawBorder(Painter& painter, const RECT& r, UINT sides, int topLeft, int bottomRight) {
    if (sides & BF_TOP) fillSys(painter, RECT{r.left, r.top, r.right, r.top + 1}, topLeft);
    if (sides & BF_LEFT) fillSys(painter, RECT{r.left, r.top, r.left + 1, r.bottom}, topLeft);
    if (sides & BF_BOTTOM) fillSys(painter, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    if (sides & BF_RIGHT) fillSys(painter, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void shrinkSides(RECT& r, UINT sides) {
    if (sides & BF_LEFT) ++r.left;
    if (sides & BF_TOP) ++r.top;
    if (sides & BF_RIGHT) --r.right;
    if (sides & BF_BOTTOM) --r.bottom;
}

// Draws the edge and returns what lies inside it.
RECT drawEdge(Painter& painter, RECT r, UINT edge, UINT flags) {
    const UINT outer = edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER), inner = edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
    if (flags & (BF_FLAT | BF_MONO)) {
        const int color = (flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_3DSHADOW;
        if (outer) drawBorder(painter, r, flags, color, color), shrinkSides(r, flags);
        if (inner) drawBorder(painter, r, flags, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE,
                              (flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE), shrinkSides(r, flags);
    } else {
        if (outer) {
            const bool raised = outer & BDR_RAISEDOUTER;
            drawBorder(painter, r, flags, raised ? COLOR_3DLIGHT : COLOR_3DSHADOW, raised ? COLOR_3DDKSHADOW : COLOR_3DHIGHLIGHT);
            shrinkSides(r, flags);
        }
        if (inner) {
            const bool raised = inner & BDR_RAISEDINNER;
            drawBorder(painter, r, flags, raised ? COLOR_3DHIGHLIGHT : COLOR_3DDKSHADOW, raised ? COLOR_3DSHADOW : COLOR_3DLIGHT);
            shrinkSides(r, flags);
        }
    }
    if (flags & BF_MIDDLE) fillSys(painter, r, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_3DFACE);
    return r;
}

// The largest square centred in r.
RECT centredSquare(const RECT& r) {
    const int side = std::min(r.right - r.left, r.bottom - r.top);
    const int left = r.left + (r.right - r.left - side) / 2, top = r.top + (r.bottom - r.top - side) / 2;
    return RECT{left, top, left + side, top + side};
}

RECT inset(const RECT& r, int by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// A tick: down from the left third to the bottom, then up to the top right, as thick as the box allows.
void drawCheckMark(Painter& painter, const RECT& box, COLORREF color) {
    const int side = box.right - box.left;
    const LineStyle pen{color, std::max(1, side / 7), LineStyle::Dash::Solid};
    const POINT start{box.left + side / 4, box.top + side / 2};
    const POINT bottom{box.left + side * 5 / 12, box.top + side * 2 / 3};
    const POINT end{box.left + side * 3 / 4, box.top + side / 3};
    painter.drawLine(start, bottom, pen);
    painter.drawLine(bottom, end, pen);
    painter.setPixel(end.x, end.y, color);
}

void drawCheckBox(Painter& painter, const RECT& r, UINT state) {
    const RECT box = centredSquare(r);
    const bool inactive = state & DFCS_INACTIVE;
    fillSys(painter, box, inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    const RECT inside = inset(box, std::max(1, (box.right - box.left) / 13));
    fillSys(painter, inside, (inactive || (state & DFCS_PUSHED)) ? COLOR_3DFACE : COLOR_WINDOW);
    if (state & DFCS_CHECKED) {
        const bool third = (state & DFCS_BUTTON3STATE) != 0;
        drawCheckMark(painter, inside, GetSysColor((inactive || third) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    }
}

void drawRadio(Painter& painter, const RECT& r, UINT state) {
    const RECT box = centredSquare(r);
    const bool inactive = state & DFCS_INACTIVE;
    const int ring = std::max(1, (box.right - box.left) / 13);
    const Region outer = Region::ellipse(box), inner = Region::ellipse(inset(box, ring));
    painter.fillRegion(outer.subtracted(inner), GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    painter.fillRegion(inner, GetSysColor((inactive || (state & DFCS_PUSHED)) ? COLOR_3DFACE : COLOR_WINDOW));
    if (state & DFCS_CHECKED)
        painter.fillRegion(Region::ellipse(inset(box, (box.right - box.left) * 3 / 10)),
                           GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
}

// A filled triangle pointing the way the arrow kind says, centred in r (moved by one pixel while pushed).
void drawArrow(Painter& painter, const RECT& r, UINT kind, COLORREF color) {
    const int side = std::min(r.right - r.left, r.bottom - r.top);
    const int half = std::max(1, side / 4);  // rows from tip to base
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    for (int i = 0; i < half; ++i) {
        // Row i from the tip spans 2i+1 pixels.
        switch (kind) {
            case DFCS_SCROLLUP: painter.fillRect(RECT{cx - i, cy - half / 2 + i, cx + i + 1, cy - half / 2 + i + 1}, color); break;
            case DFCS_SCROLLLEFT: painter.fillRect(RECT{cx - half / 2 + i, cy - i, cx - half / 2 + i + 1, cy + i + 1}, color); break;
            case DFCS_SCROLLRIGHT: painter.fillRect(RECT{cx + half / 2 - i, cy - i, cx + half / 2 - i + 1, cy + i + 1}, color); break;
            default: painter.fillRect(RECT{cx - i, cy + half / 2 - i, cx + i + 1, cy + half / 2 - i + 1}, color); break;
        }
    }
}

void drawScrollButton(Painter& painter, RECT r, UINT state) {
    const bool pushed = state & DFCS_PUSHED;
    fillSys(painter, r, pushed ? COLOR_3DSHADOW : COLOR_3DFACE);
    drawBorder(painter, r, BF_RECT, COLOR_3DSHADOW, COLOR_3DSHADOW);
    UINT kind = state & 0xF;
    if (kind == DFCS_SCROLLCOMBOBOX) kind = DFCS_SCROLLDOWN;
    const int colour = (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : pushed ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT;
    drawArrow(painter, r, kind, GetSysColor(colour));
}

}  // namespace
}  // namespace plat::gfx

using namespace plat::gfx;

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    DrawAccess access(hdc);
    if (!access || !rect) return FALSE;
    access.painter().invertDottedFrame(*rect);
    return TRUE;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
    DrawAccess access(hdc);
    if (!access || !rect) return FALSE;
    const RECT inside = drawEdge(access.painter(), *rect, edge, flags);
    if (flags & BF_ADJUST) *rect = inside;
    return TRUE;
}

BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state) {
    DrawAccess access(hdc);
    if (!access || !rect) return FALSE;
    Painter& painter = access.painter();
    if (type == DFC_SCROLL) {
        drawScrollButton(painter, *rect, state);
        return TRUE;
    }
    if (type != DFC_BUTTON) return FALSE;
    if (state & DFCS_BUTTONPUSH) {
        const bool pushed = state & (DFCS_PUSHED | DFCS_CHECKED);
        drawEdge(painter, *rect, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | ((state & DFCS_FLAT) ? BF_FLAT : 0));
    } else if (state & DFCS_BUTTONRADIO) {
        drawRadio(painter, *rect, state);
    } else {
        drawCheckBox(painter, *rect, state);
    }
    return TRUE;
}
