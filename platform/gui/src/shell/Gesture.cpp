// Tap-and-hold: while the stylus stays down near where it went down, a circle of dots fills in around it; once
// the hold time has passed the gesture is a context-menu request. Lifting or moving the stylus earlier ends it
// with nothing, and the message that ended it stays queued for the window.
#include "../look/DeviceLook.h"
#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Paint.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/Tick.h"
#include "plat/Timers.h"
#include "plat/Window.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace plat::shell {
namespace {

constexpr DWORD kHoldMs = 750, kLongHoldMs = 1500;
constexpr int kDots = 8, kRadius96 = 14, kDot96 = 2;
constexpr UINT_PTR kGestureTimer = 0x5348;  // a timer id no window of the programs uses

class Dots {
public:
    Dots(HWND hwnd, POINT centre) : m_hwnd(hwnd), m_centre(centre) {}
    ~Dots() {
        if (!m_shown || !IsWindow(m_hwnd)) return;
        const int reach = look::scaled(kRadius96 + kDot96) + 1;
        const RECT area{m_centre.x - reach, m_centre.y - reach, m_centre.x + reach, m_centre.y + reach};
        InvalidateRect(m_hwnd, &area, TRUE);
        UpdateWindow(m_hwnd);
    }

    // Draws the dots for this much of the hold time (0..1), clockwise from the top.
    void show(double done) {
        const int count = std::min(kDots, int(done * kDots) + 1);
        if (count <= m_drawn) return;
        const HDC dc = GetDC(m_hwnd);
        const HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        const HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        const int r = look::scaled(kRadius96), dot = look::scaled(kDot96);
        for (int i = m_drawn; i < count; ++i) {
            const double angle = 2 * M_PI * i / kDots;
            const int x = m_centre.x + int(std::lround(r * std::sin(angle)));
            const int y = m_centre.y - int(std::lround(r * std::cos(angle)));
            Ellipse(dc, x - dot, y - dot, x + dot + 1, y + dot + 1);
        }
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(brush);
        ReleaseDC(m_hwnd, dc);
        m_drawn = count;
        m_shown = true;
    }

private:
    HWND m_hwnd;
    POINT m_centre;
    int m_drawn = 0;
    bool m_shown = false;
};

bool movedAway(POINT down, LPARAM lParam) {
    return std::abs(GET_X_LPARAM(lParam) - down.x) > GetSystemMetrics(SM_CXDOUBLECLK) / 2 ||
           std::abs(GET_Y_LPARAM(lParam) - down.y) > GetSystemMetrics(SM_CYDOUBLECLK) / 2;
}

// Waits for the hold time on the window's thread: true once it passed, false when the stylus went up or away.
bool held(const SHRGINFO& info, DWORD holdMs, Dots* dots) {
    const uint64_t start = tickCount64();
    SetTimer(info.hwndClient, kGestureTimer, holdMs / kDots, nullptr);
    bool result = false;
    for (;;) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
            continue;
        }
        const bool ours = msg.message == WM_TIMER && msg.hwnd == info.hwndClient && msg.wParam == kGestureTimer;
        const bool stylusEnds = msg.message == WM_LBUTTONUP ||
                                (msg.message == WM_MOUSEMOVE && msg.hwnd == info.hwndClient && movedAway(info.ptDown, msg.lParam)) ||
                                msg.message == WM_QUIT || msg.message == WM_KEYDOWN;
        if (stylusEnds) break;  // left in the queue for the window
        PeekMessage(&msg, msg.hwnd, msg.message, msg.message, PM_REMOVE);
        if (!ours) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            if (!IsWindow(info.hwndClient)) return false;
            continue;
        }
        const uint64_t elapsed = tickCount64() - start;
        if (elapsed >= holdMs) {
            result = true;
            break;
        }
        if (dots) dots->show(double(elapsed) / holdMs);
    }
    KillTimer(info.hwndClient, kGestureTimer);
    return result;
}

}  // namespace
}  // namespace plat::shell

using namespace plat;
using namespace plat::shell;

DWORD SHRecognizeGesture(SHRGINFO* info) {
    if (!info || info->cbSize < sizeof(SHRGINFO) || !IsWindow(info->hwndClient)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::optional<Dots> dots;
    if (!(info->dwFlags & SHRG_NOANIMATION)) dots.emplace(info->hwndClient, info->ptDown);
    const DWORD holdMs = (info->dwFlags & SHRG_LONGDELAY) ? kLongHoldMs : kHoldMs;
    return held(*info, holdMs, dots ? &*dots : nullptr) ? GN_CONTEXTMENU : 0;
}
