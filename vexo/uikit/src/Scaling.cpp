// Screen density and rounding, and the full-screen dialogs' layout against their client area.
#include "Scaling.h"

#include "plat/Gdi.h"
#include "plat/Window.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Asked of the screen once; -1 when there is no screen device context.
int askScreen(int index) {
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) return -1;
    const int value = GetDeviceCaps(dc, index);
    ReleaseDC(nullptr, dc);
    return value;
}

// A control's rectangle in its dialog's client coordinates; false when the dialog has no such control.
bool controlRect(HWND dialog, int id, HWND& control, RECT& rect) {
    control = GetDlgItem(dialog, id);
    if (!control || !GetWindowRect(control, &rect)) return false;
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return true;
}

RECT clientRect(HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    return client;
}

// Keeps the control's top and height; the new left edge and width are in client coordinates.
void moveAcross(HWND dialog, int id, int left, int width) {
    HWND control;
    RECT r;
    if (controlRect(dialog, id, control, r)) MoveWindow(control, left, r.top, width, r.bottom - r.top, TRUE);
}

}  // namespace

int MulDivRound(int value, int multiplier, int divisor) {
    const long long magnitude = (static_cast<long long>(std::llabs(value)) * multiplier + (divisor >> 1)) / divisor;
    return static_cast<int>(value < 0 ? -magnitude : magnitude);
}

int GetScreenDpiX() {
    static const int dpi = askScreen(LOGPIXELSX);
    return dpi;
}

int GetScreenDpiY() {
    static const int dpi = askScreen(LOGPIXELSY);
    return dpi;
}

bool IsHighResolution() { return GetScreenDpiX() > 128; }

int ScaleByDpi(int size, int dpi) { return (size * dpi + 48) / 96; }

int DlgMargin() { return ScaleX(7); }

void AlignDlgControls(HWND dialog, int mode, int anchorId, std::initializer_list<int> ids) {
    HWND anchor;
    RECT a;
    if (mode < 0 || mode > 3 || !controlRect(dialog, anchorId, anchor, a)) return;
    for (int id : ids) {
        HWND control;
        RECT r;
        if (!controlRect(dialog, id, control, r)) continue;
        POINT to{r.left, r.top};
        switch (mode) {
            case 0: to.x = a.left; break;
            case 1: to.x = a.right - (r.right - r.left); break;
            case 2: to.y = a.top; break;
            case 3: to.y = a.bottom - (r.bottom - r.top); break;
        }
        SetWindowPos(control, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
}

void StretchDlgControls(HWND dialog, std::initializer_list<int> ids) {
    const RECT c = clientRect(dialog);
    const int margin = DlgMargin();
    for (int id : ids) {
        HWND control;
        RECT r;
        if (controlRect(dialog, id, control, r))
            MoveWindow(control, r.left, r.top, (c.right - 2 * margin) - c.left, r.bottom - r.top, TRUE);
    }
}

// The gap below the control becomes its gap on the left.
void StretchDlgControlToBottom(HWND dialog, int id) {
    const RECT c = clientRect(dialog);
    HWND control;
    RECT r;
    if (!controlRect(dialog, id, control, r)) return;
    SetWindowPos(control, nullptr, 0, 0, r.right - r.left, (c.bottom - c.top) - r.top - r.left,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void StretchDlgControlsFrom(HWND dialog, int x0, std::initializer_list<int> ids) {
    const RECT c = clientRect(dialog);
    const int margin = DlgMargin();
    for (int id : ids) moveAcross(dialog, id, x0 + 2 * margin + c.left, (c.right - 3 * margin - c.left) - x0);
}

// A label column at the left margin, one margin, then the control up to one margin from the right edge.
void PlaceDlgControlRightOf(HWND dialog, int leftId, int rightId, BOOL stretchDown) {
    const RECT c = clientRect(dialog);
    const int margin = DlgMargin();
    HWND label;
    RECT l;
    if (!controlRect(dialog, leftId, label, l)) return;
    const int labelWidth = l.right - l.left;
    moveAcross(dialog, rightId, 2 * margin + labelWidth, (c.right - c.left) - labelWidth - 3 * margin);
    if (stretchDown) StretchDlgControlToBottom(dialog, rightId);

    HWND control;
    RECT r;
    if (controlRect(dialog, rightId, control, r))
        SetWindowPos(label, nullptr, margin, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void KeepAllDlgControlsInside(HWND dialog) {
    const RECT c = clientRect(dialog);
    for (HWND control = GetWindow(dialog, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT)) {
        RECT r{};
        if (!GetWindowRect(control, &r)) continue;
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        // Labels share one id: each control is moved by its own handle.
        if (r.right > c.right)
            MoveWindow(control, r.left, r.top, std::max<int>(0, c.right - r.left), r.bottom - r.top, TRUE);
    }
}

RECT DlgControlRect(HWND dialog, int id) {
    HWND control;
    RECT rect{};
    return controlRect(dialog, id, control, rect) ? rect : RECT{};
}
