// The title bar: a strip along the top of the screen with the start mark, the title of the window in front and,
// at the right, the caption's done button of a dialog that asked for one, or else the time. A tap on the done
// button sends IDOK to that dialog.
#include "ShellLayout.h"

#include "../look/DeviceLook.h"
#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/MessageBox.h"
#include "plat/Paint.h"
#include "plat/Rect.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/Time.h"
#include "plat/Timers.h"
#include "plat/Window.h"
#include "plat/WindowSystem.h"

#include <atomic>
#include <cstdio>

namespace plat::shell {
namespace {

constexpr LPCWSTR kTitleBarClass = u"plat.TitleBar";
constexpr UINT_PTR kClockTimer = 1;

std::atomic<HWND> titleBar{nullptr};
// The window the bar's last paint spoke for: its title or its end concerns the bar, another window's do not.
std::atomic<HWND> shownFront{nullptr};

// The window the title bar speaks for: the one in front, unless it is a part of the shell.
HWND frontWindow() {
    HWND front = GetForegroundWindow();
    return front && front != titleBar.load() ? front : nullptr;
}

RECT doneButtonRect(const RECT& client) {
    const int width = look::scaled(34);
    return {client.right - width - look::scaled(3), client.top + look::scaled(3), client.right - look::scaled(3),
            client.bottom - look::scaled(3)};
}

// The start area: a light ring.
void drawStartMark(HDC dc, const RECT& client) {
    const int size = look::scaled(16), ring = look::scaled(3);
    const int x = client.left + look::scaled(5), y = (client.top + client.bottom - size) / 2;
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    const HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_CAPTIONTEXT));
    Ellipse(dc, x, y, x + size + 1, y + size + 1);
    SelectObject(dc, GetSysColorBrush(COLOR_ACTIVECAPTION));
    Ellipse(dc, x + ring, y + ring, x + size - ring + 1, y + size - ring + 1);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

wstring clockText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", now.wHour % 12 == 0 ? 12 : now.wHour % 12, now.wMinute);
    return wstring(text, text + std::char_traits<char>::length(text));
}

// The clock shows minutes: its timer fires just after the next minute begins, not every second.
void armClockTimer(HWND hwnd) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const UINT intoMinuteMs = UINT(now.wSecond) * 1000 + now.wMilliseconds;
    SetTimer(hwnd, kClockTimer, 60 * 1000 - intoMinuteMs + 1, nullptr);
}

void paintTitleBar(HWND hwnd, HDC dc) {
    RECT client;
    GetClientRect(hwnd, &client);
    look::fill(dc, client, COLOR_ACTIVECAPTION);
    drawStartMark(dc, client);
    const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));

    HWND front = frontWindow();
    shownFront = front;
    // A window that ended between the read and the note was not the one noted when its end was told: leave it out.
    if (front && !IsWindow(front)) front = nullptr;
    RECT right = doneButtonRect(client);
    if (front && hasDoneButton(front)) {
        look::frame(dc, right, COLOR_CAPTIONTEXT);
        DrawText(dc, u"ok", 2, &right, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
    } else {
        const wstring time = clockText();
        DrawText(dc, time.c_str(), int(time.size()), &right, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    }
    if (front) {
        WCHAR title[256] = {};
        GetWindowText(front, title, 256);
        RECT text{client.left + look::scaled(26), client.top, right.left - look::scaled(4), client.bottom};
        DrawText(dc, title, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
}

void tapped(HWND hwnd, LPARAM lParam) {
    RECT client;
    GetClientRect(hwnd, &client);
    const RECT done = doneButtonRect(client);
    const HWND front = frontWindow();
    if (front && hasDoneButton(front) && PtInRect(&done, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
        PostMessage(front, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
}

LRESULT titleBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            paintTitleBar(hwnd, BeginPaint(hwnd, &ps));
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_TIMER:
            InvalidateRect(hwnd, nullptr, FALSE);
            armClockTimer(hwnd);
            return 0;
        case WM_LBUTTONUP: tapped(hwnd, lParam); return 0;
        case kApplyShellState: ShowWindow(hwnd, taskBarHidden() ? SW_HIDE : SW_SHOWNA); return 0;
        case WM_NCDESTROY: titleBar = nullptr; return DefWindowProc(hwnd, message, wParam, lParam);
        default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void ensureTitleBar() {
    static const bool registered = look::registerLayerClass(kTitleBarClass, titleBarProc);
    if (!registered || IsWindow(titleBar.load())) return;
    const HWND hwnd = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kTitleBarClass, u"", WS_POPUP, 0, 0,
                                     GetSystemMetrics(SM_CXSCREEN), titleBarHeight(), nullptr, nullptr, nullptr, nullptr);
    if (!hwnd) return;
    titleBar = hwnd;
    armClockTimer(hwnd);
    // The bar speaks for the window in front: it repaints when that changes, renames or ends, and not for the
    // renames and ends of the other windows (a dialog's controls make dozens).
    static const int observer = addWindowObserver([](WindowEvent event, HWND changed) {
        if (event == WindowEvent::Destroyed) setDoneButton(changed, false);
        const HWND bar = titleBar.load();
        if (!bar || changed == bar) return;
        const bool concernsBar =
            event == WindowEvent::Activated ||
            (event == WindowEvent::TextChanged && (changed == shownFront.load() || changed == frontWindow())) ||
            (event == WindowEvent::Destroyed && changed == shownFront.load());
        if (concernsBar) InvalidateRect(bar, nullptr, FALSE);
    });
    (void)observer;
    refreshTitleBar();
}

void refreshTitleBar() {
    const HWND hwnd = titleBar.load();
    if (!IsWindow(hwnd)) return;
    applyShellState(hwnd);
    InvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace plat::shell

plat::ShellBarsShown plat::shellBarsShown() {
    ShellBarsShown shown;
    shown.front = shell::frontWindow();
    if (shown.front && IsWindowVisible(shell::titleBar.load())) {
        WCHAR title[256] = {};
        GetWindowText(shown.front, title, 256);
        shown.title = title;
    }
    shown.softKeys = shell::frontSoftKeys();
    return shown;
}
