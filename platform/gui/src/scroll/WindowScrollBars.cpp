// The scroll calls: SB_CTL goes to a "ScrollBar" control's messages; SB_HORZ and SB_VERT keep a window's own
// bars, drawn in the non-client strips its client area leaves for them. The stylus on a bar reaches the window
// as WM_VSCROLL / WM_HSCROLL; holding it on an arrow or the track repeats the step.
#include "../NonClient.h"

#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/Paint.h"
#include "plat/ScrollModel.h"
#include "plat/Timers.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"

#include <map>
#include <mutex>

namespace plat {
namespace {

// A window timer id of the system's own, far from the small ids programs give theirs.
constexpr UINT_PTR kRepeatTimerId = 0x7FFE5C01;

struct WindowBars {
    ScrollModel horizontal{.vertical = false};
    ScrollModel vertical{};
    int pressedBar = -1;  // SB_HORZ or SB_VERT while the stylus holds it
};

struct BarTable {
    std::mutex lock;  // guards bars
    std::map<HWND, WindowBars> bars;
    BarTable() {
        addWindowObserver([this](WindowEvent event, HWND hwnd) {
            if (event != WindowEvent::Destroyed) return;
            std::lock_guard<std::mutex> g(lock);
            bars.erase(hwnd);
        });
    }
};
BarTable& table() {
    static BarTable* t = new BarTable;
    return *t;
}

// The window's bars, made on first use.
template <typename Use>
auto withBars(HWND hwnd, Use use) -> decltype(use(std::declval<WindowBars&>())) {
    std::lock_guard<std::mutex> g(table().lock);
    return use(table().bars[hwnd]);
}

// SB_HORZ or SB_VERT while that bar holds the stylus, else -1; makes no bars for windows without them.
int heldBar(HWND hwnd) {
    std::lock_guard<std::mutex> g(table().lock);
    auto it = table().bars.find(hwnd);
    return it == table().bars.end() ? -1 : it->second.pressedBar;
}

ScrollModel& modelOf(WindowBars& bars, int bar) { return bar == SB_HORZ ? bars.horizontal : bars.vertical; }

template <typename Use>
auto withBar(HWND hwnd, int bar, Use use) -> decltype(use(std::declval<ScrollModel&>())) {
    return withBars(hwnd, [&](WindowBars& bars) { return use(modelOf(bars, bar)); });
}

ScrollModel copyOf(HWND hwnd, int bar) {
    return withBar(hwnd, bar, [](ScrollModel& m) { return m; });
}

// The strip a window's bar lies in, in window coordinates.
bool barStrip(const NonClientLayout& l, int bar, RECT& out) {
    if (bar == SB_HORZ ? !l.hasHorizontal : !l.hasVertical) return false;
    out = bar == SB_HORZ ? l.horizontal : l.vertical;
    return true;
}

bool barStrip(HWND hwnd, int bar, RECT& out) { return barStrip(nonClientLayout(hwnd), bar, out); }

void paintBar(HWND hwnd, HDC windowDc, int bar, const RECT& strip) {
    paintScroll(windowDc, copyOf(hwnd, bar), strip, IsWindowEnabled(hwnd) != FALSE);
}

// Draws a bar at once, as the scroll calls' redraw asks.
void redrawBar(HWND hwnd, int bar) {
    RECT strip;
    if (!IsWindowVisible(hwnd) || !barStrip(hwnd, bar, strip)) return;
    const HDC dc = GetWindowDC(hwnd);
    paintBar(hwnd, dc, bar, strip);
    ReleaseDC(hwnd, dc);
}

}  // namespace

// The stylus went elsewhere (the capture was taken): the held bar lets go and its owner hears the end.
void releaseHeldScrollBar(HWND hwnd) {
    if (heldBar(hwnd) < 0) return;
    KillTimer(hwnd, kRepeatTimerId);
    int bar = -1;
    ScrollModel model;
    ScrollReport report;
    withBars(hwnd, [&](WindowBars& bars) {
        std::swap(bar, bars.pressedBar);
        if (bar < 0) return 0;
        report = scrollRelease(modelOf(bars, bar));
        model = modelOf(bars, bar);
        return 0;
    });
    if (bar < 0) return;
    redrawBar(hwnd, bar);
    sendScrollReport(hwnd, model, nullptr, report);
}

namespace {

// The first repeat comes after the pause, the next ones at the steady rate, while the bar holds the stylus.
void CALLBACK repeatHeldPart(HWND hwnd, UINT, UINT_PTR, DWORD) {
    const int bar = heldBar(hwnd);
    if (bar < 0) {
        KillTimer(hwnd, kRepeatTimerId);
        return;
    }
    RECT strip;
    if (GetCapture() != hwnd || !barStrip(hwnd, bar, strip)) return releaseHeldScrollBar(hwnd);
    SetTimer(hwnd, kRepeatTimerId, kScrollRepeatRateMs, repeatHeldPart);
    const ScrollModel model = copyOf(hwnd, bar);
    sendScrollReport(hwnd, model, nullptr, scrollRepeat(model, strip));
}

bool isControl(int bar) { return bar == SB_CTL; }

DWORD styleBit(int bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

// A new range or page shows the window's bar when it has something to scroll and hides it when everything fits,
// unless the caller asks to keep a useless bar (shown disabled). True when the bar came or went: the frame
// changed and has been painted again.
bool showBarAsNeeded(HWND hwnd, int bar, UINT mask, bool needed) {
    if (!(mask & (SIF_RANGE | SIF_PAGE))) return false;
    const bool shown = (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & styleBit(bar)) != 0;
    if (needed == shown || (shown && (mask & SIF_DISABLENOSCROLL))) return false;
    ShowScrollBar(hwnd, bar, needed);
    return true;
}

}  // namespace

void paintWindowScrollBars(HWND hwnd, HDC windowDc, const NonClientLayout& layout) {
    for (int bar : {SB_VERT, SB_HORZ}) {
        RECT strip;
        if (barStrip(layout, bar, strip)) paintBar(hwnd, windowDc, bar, strip);
    }
}

LRESULT heldScrollBarHit(HWND hwnd) {
    const int bar = heldBar(hwnd);
    return bar < 0 ? HTNOWHERE : bar == SB_HORZ ? HTHSCROLL : HTVSCROLL;
}

void windowScrollStylus(HWND hwnd, UINT message, WPARAM hit, POINT screen) {
    const bool starting = message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONDBLCLK;
    int bar = heldBar(hwnd);
    if (starting && bar < 0) bar = hit == HTVSCROLL ? SB_VERT : hit == HTHSCROLL ? SB_HORZ : -1;
    RECT strip;
    if (bar < 0 || !barStrip(hwnd, bar, strip)) return;
    RECT window;
    GetWindowRect(hwnd, &window);
    const POINT p{screen.x - window.left, screen.y - window.top};
    ScrollModel model;
    ScrollReport report;
    bool wasRepeating = false;
    withBars(hwnd, [&](WindowBars& bars) {
        ScrollModel& m = modelOf(bars, bar);
        wasRepeating = m.repeats();
        if (starting) {
            bars.pressedBar = bar;
            report = scrollPress(m, strip, p);
        } else if (message == WM_NCMOUSEMOVE) {
            report = scrollDrag(m, strip, p);
        } else if (message == WM_NCLBUTTONUP) {
            bars.pressedBar = -1;
            report = scrollRelease(m);
        }
        model = m;
        return 0;
    });
    if (starting) {
        SetCapture(hwnd);
        if (model.repeats()) SetTimer(hwnd, kRepeatTimerId, kScrollRepeatDelayMs, repeatHeldPart);
    }
    if (message == WM_NCLBUTTONUP) {
        if (wasRepeating) KillTimer(hwnd, kRepeatTimerId);
        ReleaseCapture();
    }
    redrawBar(hwnd, bar);
    sendScrollReport(hwnd, model, nullptr, report);
}

}  // namespace plat

using namespace plat;

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!info || !IsWindow(hwnd)) return 0;
    if (isControl(bar))
        return static_cast<int>(SendMessage(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
    bool needed = false;
    const int pos = withBar(hwnd, bar, [&](ScrollModel& m) {
        const int applied = m.apply(*info);
        needed = m.canScroll();
        return applied;
    });
    if (showBarAsNeeded(hwnd, bar, info->fMask, needed)) return pos;
    if (redraw) redrawBar(hwnd, bar);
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
    const int previous = GetScrollPos(hwnd, bar);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return IsWindow(hwnd);
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(hwnd, bar, &info)) return FALSE;
    if (minPos) *minPos = info.nMin;
    if (maxPos) *maxPos = info.nMax;
    return TRUE;
}

// Showing or hiding a window's bar changes its style: the client area gives or takes the strip and the frame is
// painted again. It neither activates the window nor raises it.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (!IsWindow(hwnd)) return FALSE;
    if (isControl(bar)) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
    LONG_PTR bits = 0;
    if (bar == SB_HORZ || bar == SB_BOTH) bits |= WS_HSCROLL;
    if (bar == SB_VERT || bar == SB_BOTH) bits |= WS_VSCROLL;
    const LONG_PTR style = GetWindowLong(hwnd, GWL_STYLE);
    SetWindowLong(hwnd, GWL_STYLE, show ? style | bits : style & ~bits);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bars, UINT arrows) {
    if (!IsWindow(hwnd)) return FALSE;
    if (isControl(static_cast<int>(bars))) return static_cast<BOOL>(SendMessage(hwnd, SBM_ENABLE_ARROWS, arrows, 0));
    for (int bar : {SB_HORZ, SB_VERT}) {
        if (bars != SB_BOTH && static_cast<int>(bars) != bar) continue;
        withBar(hwnd, bar, [&](ScrollModel& m) { return m.disabledArrows = arrows; });
        redrawBar(hwnd, bar);
    }
    return TRUE;
}
