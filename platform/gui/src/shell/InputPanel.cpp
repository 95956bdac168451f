// The input panel's window: while the panel is up, a strip above the menu bar that takes that part of the
// screen (the hardware keyboard types on this device, so the strip holds no keys).
#include "ShellLayout.h"

#include "../look/DeviceLook.h"
#include "plat/Paint.h"
#include "plat/Window.h"

#include <atomic>

namespace plat::shell {
namespace {

constexpr LPCWSTR kPanelClass = u"plat.InputPanel";

std::atomic<HWND> panel{nullptr};

LRESULT panelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            look::fill(dc, client, COLOR_3DFACE);
            look::fill(dc, {client.left, client.top, client.right, client.top + 1}, COLOR_3DSHADOW);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case kApplyShellState: ShowWindow(hwnd, inputPanelUp() ? SW_SHOWNA : SW_HIDE); return 0;
        case WM_NCDESTROY: panel = nullptr; return DefWindowProc(hwnd, message, wParam, lParam);
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void showInputPanel(bool up) {
    static const bool registered = look::registerLayerClass(kPanelClass, panelProc);
    HWND hwnd = panel.load();
    if (up && !IsWindow(hwnd) && registered) {
        const RECT r = inputPanelRect();
        hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPanelClass, u"", WS_POPUP, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        panel = hwnd;
    }
    if (IsWindow(hwnd)) applyShellState(hwnd);
}

}  // namespace plat::shell
