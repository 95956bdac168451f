// Fixture for the simple controls' tests: a visible parent window that records the notifications its children
// send, and stylus and key input given as a user would.
#pragma once

#include "plat/Controls.h"
#include "plat/Gdi.h"
#include "plat/Gui.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace controltest {

// Filled from WM_COMMAND alone: the id is the low word of wParam and the code is the high word.
struct Notification {
    UINT message;
    int id;
    int code;
};

// A top-level window at the screen's corner; its children are the controls under test.
class Parent {
public:
    explicit Parent(int width = 240, int height = 160) {
        // The control classes must be registered before add() creates a window of one of them.
        plat::ensureStandardControls();
        // A static initialiser runs once per process, which matters because registering the same
        // class name a second time fails.
        static const bool registered = [] {
            WNDCLASS wc{};
            wc.lpfnWndProc = proc;
            wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
            wc.lpszClassName = u"ControlTestParent";
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        // Passing `this` lets proc find the object from WM_NCCREATE on. The hwnd member is still
        // null during those first messages, as it is set only when the call returns.
        hwnd = CreateWindowEx(0, u"ControlTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                              nullptr, nullptr, this);
        SetForegroundWindow(hwnd);
        pump();
    }
    // Children are destroyed with the window. The members still exist while this body runs, so
    // proc can use them for the last messages.
    ~Parent() { DestroyWindow(hwnd); }
    // A copy would destroy the same window twice, and the window would still point to the first
    // object.
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;

    // Takes edges, not a size, and passes the id in the menu parameter, as is usual for child
    // windows.
    HWND add(LPCWSTR className, LPCWSTR text, DWORD style, RECT r, int id, DWORD exStyle = 0) {
        HWND child = CreateWindowEx(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                    r.right - r.left, r.bottom - r.top, hwnd,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        pump();
        return child;
    }

    // WM_COMMAND codes sent by the control with this id, in order.
    std::vector<int> commands(int id) const {
        std::vector<int> out;
        for (auto& n : seen)
            if (n.message == WM_COMMAND && n.id == id) out.push_back(n.code);
        return out;
    }

    // Runs until the queue is empty and does not wait for messages that come later.
    static void pump() {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }

    HWND hwnd = nullptr;
    // Grows until a test clears it.
    std::vector<Notification> seen;
    // Answers a message before the recording default (WM_CTLCOLOR*, WM_DRAWITEM, WM_NOTIFY ...).
    std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> answer;

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLong(hwnd, GWL_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<Parent*>(GetWindowLong(hwnd, GWL_USERDATA));
        if (!self) return DefWindowProc(hwnd, message, wParam, lParam);
        // Recorded before `answer` is asked, so a test's own handler cannot hide a command.
        if (message == WM_COMMAND)
            self->seen.push_back({message, LOWORD(wParam), HIWORD(wParam)});
        if (self->answer)
            if (auto result = self->answer(message, wParam, lParam)) return *result;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
};

// A length at 96 dots per inch, for the screen's density.
inline int scaled(int pixelsAt96) {
    // Multiplies before dividing to keep the fraction: 80 at 144 dpi gives 11520 / 96 = 120.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixelsAt96 * dpi / 96;
}

inline POINT toScreen(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return p;
}

inline void stylusDown(HWND hwnd, int x, int y) {
    // Injected input is in screen coordinates, while the tests give points in the window's client
    // area.
    POINT p = toScreen(hwnd, x, y);
    plat::injectStylusDown(p.x, p.y);
    Parent::pump();
}
inline void stylusMove(HWND hwnd, int x, int y) {
    POINT p = toScreen(hwnd, x, y);
    plat::injectStylusMove(p.x, p.y);
    Parent::pump();
}
inline void stylusUp(HWND hwnd, int x, int y) {
    POINT p = toScreen(hwnd, x, y);
    plat::injectStylusUp(p.x, p.y);
    Parent::pump();
}
inline void tap(HWND hwnd, int x, int y) {
    stylusDown(hwnd, x, y);
    stylusUp(hwnd, x, y);
}
inline void tapCentre(HWND hwnd) {
    RECT r;
    // A client rectangle starts at 0, 0, so half its right and bottom edges is the centre.
    GetClientRect(hwnd, &r);
    tap(hwnd, r.right / 2, r.bottom / 2);
}

inline void key(UINT vk) {
    plat::injectKeyDown(vk);
    plat::injectKeyUp(vk);
    Parent::pump();
}

inline std::u16string textOf(HWND hwnd) {
    std::u16string text(static_cast<size_t>(GetWindowTextLength(hwnd)), u'\0');
    // The count includes the terminating null, which lands on the string's own terminator.
    GetWindowText(hwnd, text.data(), static_cast<int>(text.size()) + 1);
    return text;
}

}  // namespace controltest
