// The widget tests' dialog and input: a modeless dialog from the test resources whose messages pass through the
// framework's pre-translation as in the program's loop, with stylus taps and keys as a user gives them.
#pragma once

#include "data/widget_ids.h"

#include "plat/AfxWin.h"
#include "plat/Gui.h"
#include "plat/Input.h"
#include "plat/gfx/Screen.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace widgettest {

inline int dpi() { return plat::gfx::screenMode().dpi; }
inline int scaled(int at96) { return (at96 * dpi() + 48) / 96; }
inline std::filesystem::path golden(const std::string& name) {
    return std::filesystem::path(WIDGET_GOLDEN_DIR) / (name + "-" + std::to_string(dpi()) + ".png");
}

// Pumps like the program's loop: the framework's windows see each message first.
inline void pump() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (AfxGetApp()->PreTranslateMessage(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

inline void tapAt(HWND hwnd, POINT client) {
    ::ClientToScreen(hwnd, &client);
    plat::injectStylusDown(client.x, client.y);
    plat::injectStylusUp(client.x, client.y);
    pump();
}

inline void moveTo(HWND hwnd, POINT client) {
    ::ClientToScreen(hwnd, &client);
    plat::injectStylusMove(client.x, client.y);
    pump();
}

inline void key(UINT vk, bool shift = false) {
    if (shift) plat::injectKeyDown(VK_SHIFT);
    plat::injectKeyDown(vk);
    plat::injectKeyUp(vk);
    if (shift) plat::injectKeyUp(VK_SHIFT);
    pump();
}

// The test dialog; it records the WM_COMMANDs its controls send.
class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(IDD_WIDGETS) {}
    static constexpr UINT menuShownMessage = WM_APP + 1;

    struct Command {
        int id;
        int code;
    };
    std::vector<Command> commands;
    std::function<void()> onInit;
    // The dialog's own answer to a command, after it is recorded.
    std::function<void(int id, int code)> onCommand;
    // Runs inside the loop of a popup menu the dialog owns, once the menu shows.
    std::function<void()> onMenuShown;

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit) onInit();
        return TRUE;
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back({LOWORD(wParam), HIWORD(wParam)});
        if (onCommand) onCommand(LOWORD(wParam), HIWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
    // The codes one control sent, in order.
    std::vector<int> codesOf(int id) const {
        std::vector<int> codes;
        for (const Command& c : commands)
            if (c.id == id) codes.push_back(c.code);
        return codes;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The menu is about to open: its loop delivers the message posted here once it shows.
        if (message == WM_INITMENUPOPUP) PostMessage(menuShownMessage);
        if (message == menuShownMessage && onMenuShown) onMenuShown();
        return CDialog::WindowProc(message, wParam, lParam);
    }
    void OnOK() override {}
    void OnCancel() override {}
};

struct WidgetTest : ::testing::Test {
    CWinApp app{u"Widget Test"};
    TestDialog dialog;

    void openDialog() {
        ASSERT_TRUE(dialog.Create(IDD_WIDGETS));
        pump();
    }
    void TearDown() override {
        ::ReleaseCapture();
        if (dialog.GetSafeHwnd()) dialog.DestroyWindow();
        pump();
    }
    HWND item(int id) const { return ::GetDlgItem(dialog, id); }
};

}  // namespace widgettest
