// The "ScrollBar" control: a flat bar with two arrows and a thumb in a trough, reporting the stylus to its
// parent as WM_VSCROLL or WM_HSCROLL.
#include "plat/controls/ScrollBar.h"

#include "ControlSupport.h"

#include "plat/AddressMessages.h"
#include "plat/ScrollModel.h"

namespace plat::controls {
namespace {

// Turns stylus, timer and SBM_ messages into operations on one ScrollModel. onStylus presses,
// drags or releases the model and sends the resulting report to the parent, while a timer repeats
// the action of a held part. scrollMessage lets the program read or change the model and sends no
// report itself. A negative pressedPart means that nothing is held.
constexpr UINT_PTR kRepeatTimer = 1;

struct ScrollBarState {
    ScrollModel model;
    HFONT font = nullptr;
};

RECT clientOf(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    return r;
}

void report(HWND hwnd, const ScrollModel& model, const ScrollReport& r) {
    sendScrollReport(GetParent(hwnd), model, hwnd, r);
}

LRESULT onStylus(HWND hwnd, ScrollBarState& s, UINT message, LPARAM lParam) {
    // The coordinates are signed, since with capture the stylus can be left of or above the client
    // area.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScrollReport r;
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            // A disabled bar must leave before taking capture or starting the timer.
            if (!IsWindowEnabled(hwnd)) return 0;
            // Capture keeps the moves and the release coming here after the stylus leaves the bar.
            SetCapture(hwnd);
            r = scrollPress(s.model, clientOf(hwnd), point);
            // The model knows which part was hit only after scrollPress, so the test has to follow
            // it. The first interval is the longer-lived pause; WM_TIMER switches to the steady
            // rate.
            if (s.model.repeats()) SetTimer(hwnd, kRepeatTimer, kScrollRepeatDelayMs, nullptr);
            break;
        case WM_MOUSEMOVE: r = scrollDrag(s.model, clientOf(hwnd), point); break;
        case WM_LBUTTONUP:
            // A release with no press held here has nothing to end and sends no report.
            if (s.model.pressedPart < 0) return 0;
            KillTimer(hwnd, kRepeatTimer);
            ReleaseCapture();
            r = scrollRelease(s.model);
            break;
        default: return 0;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
    report(hwnd, s.model, r);
    return 0;
}

// Lets a message case repaint on request and answer in one statement; the result is passed through
// unchanged.
LRESULT redrawIf(HWND hwnd, BOOL redraw, LRESULT result) {
    if (redraw) InvalidateRect(hwnd, nullptr, FALSE);
    return result;
}

LRESULT scrollMessage(HWND hwnd, ScrollModel& m, UINT message, WPARAM wParam, LPARAM lParam) {
    // The mask starts empty; a case that builds its own request sets just the mask bit and fields
    // it changes.
    SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
    switch (message) {
        case SBM_SETSCROLLINFO:
            // The redraw flag is in wParam here but in lParam for SBM_SETPOS. The caller must pass
            // a valid SCROLLINFO.
            return redrawIf(hwnd, static_cast<BOOL>(wParam), m.apply(*reinterpret_cast<const SCROLLINFO*>(lParam)));
        case SBM_GETSCROLLINFO: m.fill(*reinterpret_cast<SCROLLINFO*>(lParam)); return TRUE;
        case SBM_SETPOS: {
            // Read before apply overwrites it, because the answer is the old position.
            const int previous = m.pos;
            info.fMask = SIF_POS;
            info.nPos = static_cast<int>(wParam);
            m.apply(info);
            return redrawIf(hwnd, static_cast<BOOL>(lParam), previous);
        }
        case SBM_GETPOS: return m.pos;
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW: {
            // Both range messages answer the position held before the change; they differ only in
            // whether they repaint.
            const int previous = m.pos;
            info.fMask = SIF_RANGE;
            info.nMin = static_cast<int>(wParam);
            info.nMax = static_cast<int>(lParam);
            m.apply(info);
            return redrawIf(hwnd, message == SBM_SETRANGEREDRAW, previous);
        }
        case SBM_GETRANGE:
            // Either pointer may be null, and that limit is then skipped.
            if (auto* low = reinterpret_cast<int*>(wParam)) *low = m.min;
            if (auto* high = reinterpret_cast<int*>(lParam)) *high = m.max;
            return 0;
        case SBM_ENABLE_ARROWS: m.disabledArrows = static_cast<UINT>(wParam); return redrawIf(hwnd, TRUE, TRUE);
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT handleMessage(HWND hwnd, ScrollBarState& s, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The direction is taken from the style once, at creation; a later style change does not
        // reach the model.
        case WM_CREATE: s.model.vertical = (GetWindowLong(hwnd, GWL_STYLE) & SBS_VERT) != 0; return 0;
        case WM_PAINT: {
            ControlPaint p(hwnd, s.font);
            paintScroll(p.dc(), s.model, p.client(), IsWindowEnabled(hwnd) != FALSE);
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MOUSEMOVE:
        case WM_LBUTTONUP: return onStylus(hwnd, s, message, lParam);
        case WM_TIMER:
            // Holding the stylus on an arrow or the track: after the first pause, the steady rate.
            if (wParam != kRepeatTimer) return 0;
            // Setting a timer with the same id replaces the running one, so this changes the
            // interval and adds no second timer.
            SetTimer(hwnd, kRepeatTimer, kScrollRepeatRateMs, nullptr);
            report(hwnd, s.model, scrollRepeat(s.model, clientOf(hwnd)));
            return 0;
        case WM_CAPTURECHANGED:
            KillTimer(hwnd, kRepeatTimer);
            // If capture is lost while a part is still held, the press is ended here and reported,
            // as a lift of the stylus would be.
            if (s.model.pressedPart >= 0) report(hwnd, s.model, scrollRelease(s.model));
            return 0;
        default: return scrollMessage(hwnd, s.model, message, wParam, lParam);
    }
}

}  // namespace

void registerScrollBarClass() {
    registerControlClass(WC_SCROLLBAR, controlProc<ScrollBarState, handleMessage>);
    // These three messages carry pointers in their parameters.
    declareAddressMessages({SBM_SETSCROLLINFO, SBM_GETSCROLLINFO, SBM_GETRANGE});
}

}  // namespace plat::controls
