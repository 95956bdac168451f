// The setting of the page tests: the theme's fonts and the icon strips loaded, a window of the screen's size in
// the main view's place, the pages at their start state, and drawing the host into a memory surface.
#pragma once

#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "GroupsPane.h"
#include "HomePane.h"
#include "IconSets.h"
#include "ManagerPages.h"
#include "SubPanes.h"
#include "PageHost.h"
#include "PageView.h"
#include "Settings.h"
#include "Theme.h"

#include "plat/AfxWnd.h"
#include "plat/Gdi.h"
#include "plat/Rect.h"
#include "plat/Text.h"
#include "plat/controls/ScrollBar.h"
#include "plat/gfx/Screen.h"
#include "testsupport/MemoryCanvas.h"
#include "testsupport/RecordingCanvas.h"
#include "testsupport/TempDeviceRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace page_test {

inline const std::filesystem::path kGoldenDir = MAINWND_GOLDEN_DIR;

// A size written for 96 dots per inch at the screen's density.
inline int px(int at96) { return (at96 * plat::gfx::screenMode().dpi + 48) / 96; }

inline std::string utf8(const CString& text) { return plat::toUtf8(static_cast<LPCTSTR>(text)); }

inline std::string screenName() {
    const auto mode = plat::gfx::screenMode();
    return std::to_string(mode.width) + "x" + std::to_string(mode.height);
}

// The window the pages draw into and scroll, standing in for the main view; it records the commands it gets.
class ViewWindow : public CWnd {
public:
    std::vector<UINT> commands;
    std::function<void()> onCommand;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back(static_cast<UINT>(LOWORD(wParam)));
        if (onCommand) onCommand();
        return TRUE;
    }

    // Sees every message before the window handles it (menus opening, posted notifications).
    std::function<void(UINT message, WPARAM wParam, LPARAM lParam)> onMessage;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (onMessage) onMessage(message, wParam, lParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class PageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_Theme.CreateFonts(nullptr, 0);
        g_IconSets.LoadAll();
    }

    // Every test starts from the program's start state, whatever an earlier test of this process left.
    void SetUp() override {
        ResetSettings();
        ResetDownloadsManager();
        ResetPages();
        const auto mode = plat::gfx::screenMode();
        ASSERT_TRUE(m_view.CreateEx(0, nullptr, u"view", WS_POPUP | WS_VISIBLE, 0, 0, mode.width, mode.height, nullptr,
                                    nullptr));
        SetPageView(&m_view);
        g_Settings.General.bShowTopBar.store(0);
        g_Settings.Connections.dwCT.store(2);
        g_Settings.Connections.dwCurType.store(0);
        g_Settings.Internet.bInterceptIE.store(1);
        g_Settings.General.bAllowScheduledWakeup.store(0);
        g_HomePane.RebuildItems();
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
        ::SetScrollInfo(m_view.m_hWnd, SB_VERT, &info, FALSE);
        m_host = std::make_unique<CPageHost>();
        m_host->Layout();
    }

    // Nothing of the test outlives it: no download kept by a page or the manager, no global pointing at the
    // fixture's objects.
    void TearDown() override {
        m_host.reset();
        SetPageView(nullptr);
        m_view.DestroyWindow();
        ResetPages();
        ResetDownloadsManager();
    }

    RECT client() const {
        RECT rect{};
        m_view.GetClientRect(&rect);
        return rect;
    }

    // The whole view drawn by the host into a memory surface of the client's size.
    std::unique_ptr<testsupport::MemoryCanvas> paint() { return paintOn<testsupport::MemoryCanvas>(RGB(255, 0, 255)); }
    // The same, keeping every text written (white behind).
    std::unique_ptr<testsupport::RecordingCanvas> paintRecorded() {
        return paintOn<testsupport::RecordingCanvas>(RGB(255, 255, 255));
    }
    template <class Canvas>
    std::unique_ptr<Canvas> paintOn(COLORREF background) {
        const RECT rect = client();
        auto canvas = std::make_unique<Canvas>(rect.right, rect.bottom, background);
        CDC dc;
        dc.Attach(canvas->dc());
        m_host->Paint(&dc, rect);
        dc.Detach();
        return canvas;
    }

    // The centre of a tab slot as the last paint laid it out.
    POINT tabCentre(int position) const {
        const RECT& slot = m_host->GetTabRects().at(static_cast<size_t>(position));
        return POINT{(slot.left + slot.right) / 2, (slot.top + slot.bottom) / 2};
    }

    int scrollPosition() const { return ::GetScrollPos(m_view.m_hWnd, SB_VERT); }

    testsupport::TempDeviceRoot m_root;
    ViewWindow m_view;
    std::unique_ptr<CPageHost> m_host;
};

}  // namespace page_test
