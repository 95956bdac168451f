// A parent window for control tests: it records the notifications its controls send, and drives them by the
// stylus and keys as a user would.
#pragma once

#include "GuiTestSupport.h"
#include "plat/Controls.h"
#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/controls/Notify.h"
#include "testsupport/GoldenImage.h"
#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace controltest {

inline const std::filesystem::path kData = LISTS_TEST_DATA;

// The screen's dpi in the name of a golden file: "listbox-96.png".
inline std::filesystem::path golden(const std::string& name) {
    return kData / (name + "-" + std::to_string(plat::gfx::screenMode().dpi) + ".png");
}
inline int scaled(int at96) { return (at96 * plat::gfx::screenMode().dpi + 48) / 96; }

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ensureStandardControls();
        // A white dialog-like background, so pictures show no leftovers of earlier tests.
        parentScript.onMessage = [this](HWND hwnd, UINT message, WPARAM wParam,
                                        LPARAM lParam) -> std::optional<LRESULT> {
            if (message == WM_NOTIFY) {
                const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
                notifications.push_back(header.code);
                return onNotify ? onNotify(header) : 0;
            }
            if (message != WM_ERASEBKGND) return std::nullopt;
            RECT rc{};
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, GetSysColorBrush(COLOR_WINDOW));
            return 1;
        };
        parent = guitest::makeWindow(&parentScript, WS_POPUP | WS_VISIBLE, 0, 0, scaled(220), scaled(200));
        guitest::pumpPending();
    }
    void TearDown() override {
        onNotify = nullptr;  // it may hold the test's locals, gone by now
        ReleaseCapture();
        DestroyWindow(parent);
        guitest::pumpPending();
    }

    HWND child(LPCWSTR className, DWORD style, int x, int y, int w, int h, int id = 100) {
        const HWND hwnd = CreateWindowEx(0, className, u"", WS_CHILD | WS_VISIBLE | style, scaled(x), scaled(y),
                                         scaled(w), scaled(h), parent,
                                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        guitest::pumpPending();
        return hwnd;
    }

    // The WM_COMMAND codes the parent received from its controls, in order.
    std::vector<int> commands() const {
        std::vector<int> codes;
        for (auto& seen : parentScript.of(WM_COMMAND)) codes.push_back(HIWORD(seen.wParam));
        return codes;
    }

    // The window's picture against the golden file of that name at the screen's density.
    static void expectLooksAsBefore(HWND hwnd, const std::string& name) {
        plat::gfx::Surface shot;
        ASSERT_TRUE(plat::gfx::renderWindow(hwnd, shot));
        EXPECT_SURFACE_MATCHES_PNG(shot, golden(name), 40);
    }

    static void tap(HWND hwnd, int x, int y) {
        POINT p{x, y};
        ClientToScreen(hwnd, &p);
        plat::injectStylusDown(p.x, p.y);
        plat::injectStylusUp(p.x, p.y);
        guitest::pumpPending();
    }
    static void key(UINT vk) {
        plat::injectKeyDown(vk);
        plat::injectKeyUp(vk);
        guitest::pumpPending();
    }

    guitest::Script parentScript;
    // The WM_NOTIFY codes the parent received, and how it answers them (0 when unset).
    std::vector<UINT> notifications;
    std::function<LRESULT(const NMHDR&)> onNotify;
    HWND parent = nullptr;
};

}  // namespace controltest
