// Internal: the non-client area around a window's client area (frames, edges, the window's own scroll bars),
// as DefWindowProc sizes, paints and hit-tests it, and the stylus on it.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Messages.h"

namespace plat {

// Where the parts lie, in window coordinates (the window's top-left corner at 0,0).
struct NonClientLayout {
    RECT window{};
    RECT client{};
    bool hasVertical = false, hasHorizontal = false;
    RECT vertical{}, horizontal{};  // the bars' strips, beside and below the client area
};
NonClientLayout nonClientLayout(HWND hwnd);

// WM_NCCALCSIZE: takes the frame and the bars' strips from r.
void shrinkToClient(HWND hwnd, RECT& r);
// WM_NCPAINT: frame, edges and scroll bars.
void paintNonClient(HWND hwnd);
// WM_NCHITTEST: HTCLIENT, HTVSCROLL, HTHSCROLL, HTBORDER, or HTNOWHERE outside the window.
LRESULT hitTestNonClient(HWND hwnd, POINT screen);
// A stylus message taken from the queue: on the non-client area (or while a bar holds the stylus) it becomes the
// WM_NC* message with the hit-test code and the screen point.
void routeNonClientInput(MSG& msg);

// The window's own bars (WindowScrollBars.cpp).
void paintWindowScrollBars(HWND hwnd, HDC windowDc, const NonClientLayout& layout);
// WM_NCLBUTTONDOWN / WM_NCLBUTTONDBLCLK / WM_NCMOUSEMOVE / WM_NCLBUTTONUP on the window's bars.
void windowScrollStylus(HWND hwnd, UINT message, WPARAM hit, POINT screen);
// WM_CAPTURECHANGED: a bar that held the stylus lets go (SB_ENDSCROLL to the window).
void releaseHeldScrollBar(HWND hwnd);
// HTVSCROLL or HTHSCROLL while one of the window's bars holds the stylus, else HTNOWHERE.
LRESULT heldScrollBarHit(HWND hwnd);

}  // namespace plat
