// The non-client area: thin frames, edges and the window's own scroll bars take their strips from the client
// area, drawn flat in the system colours. Captions are drawn by the device shell, outside the window.
#include "NonClient.h"

#include "look/DeviceLook.h"

#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/Rect.h"
#include "plat/SystemMetrics.h"
#include "plat/Window.h"

#include <algorithm>

namespace plat {
namespace {

// The rings of the frame, outside in: thin border, static edge, client edge.
struct FrameRings {
    int border = 0;
    int staticEdge = 0;
    int clientEdge = 0;
    int total() const { return border + staticEdge + clientEdge; }
};

FrameRings ringsOf(HWND hwnd) {
    const auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
    FrameRings rings;
    if ((style & (WS_BORDER | WS_DLGFRAME)) || (exStyle & WS_EX_DLGMODALFRAME)) rings.border = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_STATICEDGE) rings.staticEdge = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE) rings.clientEdge = GetSystemMetrics(SM_CXEDGE);
    return rings;
}

RECT shrunk(RECT r, int by) {
    InflateRect(&r, -by, -by);
    return r;
}

void paintRings(HDC dc, RECT r, const FrameRings& rings) {
    look::frame(dc, r, COLOR_WINDOWFRAME, rings.border);
    r = shrunk(r, rings.border);
    look::frame(dc, r, COLOR_BTNSHADOW, rings.staticEdge);
    r = shrunk(r, rings.staticEdge);
    // A client edge is a thin line with the field's own colour inside it; inside a border, the border is its line.
    const int line = rings.border || rings.staticEdge ? 0 : std::min(rings.clientEdge, GetSystemMetrics(SM_CXBORDER));
    look::frame(dc, r, COLOR_WINDOWFRAME, line);
    look::frame(dc, shrunk(r, line), COLOR_WINDOW, rings.clientEdge - line);
}

}  // namespace

void shrinkToClient(HWND hwnd, RECT& r) {
    const int edge = ringsOf(hwnd).total();
    r = shrunk(r, edge);
    const auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    if (style & WS_VSCROLL) r.right -= GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) r.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    r.right = std::max(r.right, r.left);
    r.bottom = std::max(r.bottom, r.top);
}

NonClientLayout nonClientLayout(HWND hwnd) {
    NonClientLayout l;
    RECT window;
    if (!GetWindowRect(hwnd, &window) || !GetClientRect(hwnd, &l.client)) return l;
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    OffsetRect(&l.client, origin.x - window.left, origin.y - window.top);
    l.window = RECT{0, 0, window.right - window.left, window.bottom - window.top};
    const auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const RECT& c = l.client;
    l.hasVertical = (style & WS_VSCROLL) != 0;
    l.hasHorizontal = (style & WS_HSCROLL) != 0;
    if (l.hasVertical) l.vertical = RECT{c.right, c.top, std::min(l.window.right, c.right + GetSystemMetrics(SM_CXVSCROLL)), c.bottom};
    if (l.hasHorizontal)
        l.horizontal = RECT{c.left, c.bottom, c.right, std::min(l.window.bottom, c.bottom + GetSystemMetrics(SM_CYHSCROLL))};
    return l;
}

void paintNonClient(HWND hwnd) {
    if (!IsWindowVisible(hwnd)) return;
    const NonClientLayout l = nonClientLayout(hwnd);
    if (EqualRect(&l.window, &l.client)) return;
    const HDC dc = GetWindowDC(hwnd);
    ExcludeClipRect(dc, l.client.left, l.client.top, l.client.right, l.client.bottom);
    paintRings(dc, l.window, ringsOf(hwnd));
    paintWindowScrollBars(hwnd, dc, l);
    if (l.hasVertical && l.hasHorizontal)
        look::fill(dc, RECT{l.vertical.left, l.horizontal.top, l.vertical.right, l.horizontal.bottom}, COLOR_BTNFACE);
    ReleaseDC(hwnd, dc);
}

LRESULT hitTestNonClient(HWND hwnd, POINT screen) {
    RECT window;
    if (!GetWindowRect(hwnd, &window) || !PtInRect(&window, screen)) return HTNOWHERE;
    const NonClientLayout l = nonClientLayout(hwnd);
    const POINT p{screen.x - window.left, screen.y - window.top};
    if (PtInRect(&l.client, p)) return HTCLIENT;
    if (l.hasVertical && PtInRect(&l.vertical, p)) return HTVSCROLL;
    if (l.hasHorizontal && PtInRect(&l.horizontal, p)) return HTHSCROLL;
    return HTBORDER;
}

void routeNonClientInput(MSG& msg) {
    if (!msg.hwnd || msg.message < WM_MOUSEFIRST || msg.message > WM_MBUTTONDBLCLK) return;
    // A window holding the capture gets the stylus as client input, unless one of its bars holds it.
    const LRESULT hit = GetCapture() == msg.hwnd
                            ? heldScrollBarHit(msg.hwnd)
                            : SendMessage(msg.hwnd, WM_NCHITTEST, 0, MAKELPARAM(msg.pt.x, msg.pt.y));
    // HTNOWHERE also comes from procedures that answer every message they do not know with 0.
    if (hit == HTCLIENT || hit == HTNOWHERE || hit == HTTRANSPARENT || hit == HTERROR) return;
    msg.message = msg.message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    msg.wParam = static_cast<WPARAM>(hit);
    msg.lParam = MAKELPARAM(msg.pt.x, msg.pt.y);
}

}  // namespace plat
