// The scroll calls: SB_CTL goes to a "ScrollBar" control's messages; SB_HORZ and SB_VERT keep a window's own
// bars, drawn in the strips that the window's client area leaves for them.
#include "plat/controls/ScrollBar.h"

#include "ScrollModel.h"
#include "WindowScrollBars.h"

#include "plat/Gui.h"
#include "plat/SystemMetrics.h"

#include <map>
#include <mutex>

namespace plat::controls {
namespace {

// Keeps a pair of scroll models for each window that uses its own bars, and serves the public
// scroll calls from them. Calls for SB_CTL become messages to the control; the others reach a
// model through withBar. windowBarStylus turns presses, drags and releases on a strip into model
// changes, then repaints and reports to the window. The models are shared under g_barsLock, so
// code that paints or sends works from a copy after the lock is released.
struct WindowBars {
    ScrollModel horizontal{.vertical = false};
    ScrollModel vertical{};
    int pressedBar = -1;  // SB_HORZ or SB_VERT while the stylus is down on it
};

std::mutex g_barsLock;
std::map<HWND, WindowBars> g_bars;  // under g_barsLock; entries of windows that are gone are dropped on use

// The window's bars, made on first use.
template <typename Use>
auto withBars(HWND hwnd, Use use) -> decltype(use(std::declval<WindowBars&>())) {
    // The lock is held while use runs, so use must not send messages or call a scroll function
    // that comes back here: the same thread would wait for itself.
    std::lock_guard<std::mutex> g(g_barsLock);
    // Entries of destroyed windows are removed on each call, which stops a reused handle from
    // finding old bars once the sweep has seen it gone.
    for (auto it = g_bars.begin(); it != g_bars.end();) it = IsWindow(it->first) ? std::next(it) : g_bars.erase(it);
    return use(g_bars[hwnd]);
}

template <typename Use>
auto withBar(HWND hwnd, int bar, Use use) -> decltype(use(std::declval<ScrollModel&>())) {
    // A value other than SB_HORZ selects the vertical bar.
    return withBars(hwnd, [&](WindowBars& bars) { return use(bar == SB_HORZ ? bars.horizontal : bars.vertical); });
}

// The strip a window's bar lies in, in window coordinates.
bool barStrip(HWND hwnd, int bar, RECT& out) {
    const auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    // Without the style bit there is no strip, and out is left untouched.
    if (!(style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL))) return false;
    RECT window, client;
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // Moves the client rectangle from its own origin to the window's. For a window at (100, 50)
    // whose client area starts at (103, 70) on screen, the shift is 3 across and 20 down.
    OffsetRect(&client, origin.x - window.left, origin.y - window.top);
    // The strips lie just outside the client area, below it or to its right, and run its full
    // length; the corner between two bars belongs to neither.
    if (bar == SB_HORZ) out = {client.left, client.bottom, client.right, client.bottom + GetSystemMetrics(SM_CYHSCROLL)};
    else out = {client.right, client.top, client.right + GetSystemMetrics(SM_CXVSCROLL), client.bottom};
    return true;
}

void paintWindowBar(HWND hwnd, int bar) {
    RECT strip;
    if (!barStrip(hwnd, bar, strip) || !IsWindowVisible(hwnd)) return;
    // A copy is drawn, so the lock is not held during painting.
    const ScrollModel model = withBar(hwnd, bar, [](ScrollModel& m) { return m; });
    // The strips are outside the client area, so drawing needs the whole window's context, whose
    // origin matches barStrip's coordinates.
    HDC dc = GetWindowDC(hwnd);
    paintScroll(dc, model, strip, IsWindowEnabled(hwnd) != FALSE);
    ReleaseDC(hwnd, dc);
}

bool isControl(int bar) { return bar == SB_CTL; }

// A client point in window coordinates, where the strips are.
POINT inWindow(HWND hwnd, LPARAM lParam) {
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Goes through screen coordinates, since client and window share no origin.
    ClientToScreen(hwnd, &p);
    RECT window;
    GetWindowRect(hwnd, &window);
    return {p.x - window.left, p.y - window.top};
}

int barUnder(HWND hwnd, POINT p) {
    for (int bar : {SB_VERT, SB_HORZ}) {
        RECT strip;
        if (barStrip(hwnd, bar, strip) && PtInRect(&strip, p)) return bar;
    }
    return -1;
}

}  // namespace

void paintWindowBars(HWND hwnd) {
    paintWindowBar(hwnd, SB_VERT);
    paintWindowBar(hwnd, SB_HORZ);
}

bool windowBarStylus(HWND hwnd, UINT message, LPARAM lParam) {
    // For WM_CAPTURECHANGED lParam is a window handle, so this point means nothing; the release
    // branch below does not use it.
    const POINT p = inWindow(hwnd, lParam);
    // A bar already pressed keeps receiving the stylus even when it slides off the strip.
    int bar = withBars(hwnd, [](WindowBars& bars) { return bars.pressedBar; });
    const bool starting = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
    // A press alone looks for a bar. Moves and releases without a pressed bar return false and are
    // left to the window.
    if (starting && bar < 0) bar = barUnder(hwnd, p);
    if (bar < 0) return false;
    RECT strip{};
    barStrip(hwnd, bar, strip);
    ScrollModel model;
    ScrollReport report;
    withBars(hwnd, [&](WindowBars& bars) {
        ScrollModel& m = bar == SB_HORZ ? bars.horizontal : bars.vertical;
        if (starting) {
            bars.pressedBar = bar;
            report = scrollPress(m, strip, p);
        } else if (message == WM_MOUSEMOVE) {
            report = scrollDrag(m, strip, p);
        } else if (message == WM_LBUTTONUP || message == WM_CAPTURECHANGED) {
            // Cleared before ReleaseCapture is called below, so the WM_CAPTURECHANGED it causes
            // finds no pressed bar and does not release twice.
            bars.pressedBar = -1;
            report = scrollRelease(m);
        }
        model = m;
        return 0;
    });
    if (starting) SetCapture(hwnd);
    if (message == WM_LBUTTONUP) ReleaseCapture();
    // Painting and reporting wait until the lock is free: the window often answers a scroll
    // message by calling SetScrollInfo, which takes the same lock.
    paintWindowBar(hwnd, bar);
    sendScrollReport(hwnd, model, nullptr, report);
    return true;
}

}  // namespace plat::controls

using namespace plat::controls;

// For a window's own bar the return value is what the model's apply gives. A null info or a dead
// window gives 0, which can also be a real position.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!info || !IsWindow(hwnd)) return 0;
    if (isControl(bar))
        return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    const int pos = withBar(hwnd, bar, [&](ScrollModel& m) { return m.apply(*info); });
    if (redraw) paintWindowBar(hwnd, bar);
    return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info || !IsWindow(hwnd)) return FALSE;
    if (isControl(bar)) return static_cast<BOOL>(SendMessage(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
    withBar(hwnd, bar, [&](ScrollModel& m) {
        m.fill(*info);
        return 0;
    });
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    // Read before the change, because the caller is given the old position.
    const int previous = GetScrollPos(hwnd, bar);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    // A failed read and a position of 0 look the same to the caller.
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    // SetScrollInfo returns a position, which may rightly be 0, so success is judged by the window
    // instead.
    return IsWindow(hwnd);
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &info)) return FALSE;
    // Either address may be null; on failure neither is written.
    if (minPos) *minPos = info.nMin;
    if (maxPos) *maxPos = info.nMax;
    return TRUE;
}

// Showing or hiding a window's bar changes its style, so the client area gives or takes the strip.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (!IsWindow(hwnd)) return FALSE;
    // ShowWindow returns whether the control was visible before, so its result is dropped and TRUE
    // returned.
    if (isControl(bar)) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
    LONG_PTR bits = 0;
    if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
    if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
    const LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
    SetWindowLong(hwnd, GWL_STYLE, show ? style | bits : style & ~bits);
    // SWP_FRAMECHANGED makes the window work out its client area again after the style change. It
    // must come before painting, since barStrip measures the strip from that area.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    if (show) {
        if (bits & WS_HSCROLL) paintWindowBar(hwnd, SB_HORZ);
        if (bits & WS_VSCROLL) paintWindowBar(hwnd, SB_VERT);
    }
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bars, UINT arrows) {
    if (!IsWindow(hwnd)) return FALSE;
    if (isControl(static_cast<int>(bars))) return static_cast<BOOL>(SendMessage(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
    for (int bar : {SB_HORZ, SB_VERT}) {
        if (bars != SB_BOTH && static_cast<int>(bars) != bar) continue;
        // arrows names the arrows to disable, so 0 enables both.
        withBar(hwnd, bar, [&](ScrollModel& m) { return m.disabledArrows = arrows; });
        paintWindowBar(hwnd, bar);
    }
    return TRUE;
}
