// Helpers of the menu, message box and shell tests: an owner window on the test's thread, a driver thread that
// waits for an open menu before it taps, and golden pictures named by the screen's density.
#pragma once

#include "../GuiTestSupport.h"

#include "plat/Gdi.h"
#include "plat/Menu.h"
#include "plat/gfx/Screen.h"

#include <filesystem>
#include <string>

namespace shelltest {

inline const std::filesystem::path kData = PLAT_SHELL_TEST_DATA;

// data/shell/<name>-<dpi>.png
inline std::filesystem::path golden(const std::string& name) {
    return kData / (name + "-" + std::to_string(plat::gfx::screenMode().dpi) + ".png");
}

// Pixels at the screen's density for a length at 96 dots per inch.
inline int px(int length96) { return length96 * plat::gfx::screenMode().dpi / 96; }

// The centre of an item of an open menu, once it shows; false after the time limit.
inline bool waitForItem(HMENU menu, UINT position, POINT& centre) {
    RECT r{};
    if (!guitest::pumpUntil([&] { return GetMenuItemRect(nullptr, menu, position, &r) != FALSE; })) return false;
    centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return true;
}

inline void tap(POINT p) {
    plat::injectStylusDown(p.x, p.y);
    plat::injectStylusUp(p.x, p.y);
}

inline void press(UINT vk) {
    plat::injectKeyDown(vk);
    plat::injectKeyUp(vk);
}

// A visible white window owning the menus and boxes of a test, with the focus.
struct Owner {
    explicit Owner(int width = 240, int height = 200, int top = 0) {
        script.onMessage = [this](HWND h, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
            if (m == WM_ERASEBKGND) {
                RECT r;
                GetClientRect(h, &r);
                FillRect(reinterpret_cast<HDC>(w), &r, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                return 1;
            }
            if (onMessage) return onMessage(h, m, w, l);
            return std::nullopt;
        };
        hwnd = guitest::makeWindow(&script, WS_POPUP | WS_VISIBLE, 0, top, width, height);
        SetForegroundWindow(hwnd);
        SetFocus(hwnd);
        guitest::pumpPending();
    }
    ~Owner() { DestroyWindow(hwnd); }

    guitest::Script script;
    std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> onMessage;
    HWND hwnd = nullptr;
};

}  // namespace shelltest
