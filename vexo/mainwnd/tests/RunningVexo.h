// A Vexo started in the test's own process on a fresh device root: the application object's start-up up to a
// running main window, and the Exit command run to its end.
#pragma once

#include "DownloadsManager.h"
#include "MainApp.h"
#include "MainFrame.h"
#include "MainView.h"
#include "PageHost.h"
#include "PageView.h"
#include "Settings.h"

#include "plat/Files.h"
#include "plat/Gui.h"
#include "plat/MessageBox.h"
#include "plat/Threads.h"
#include "plat/Tick.h"
#include "plat/gfx/Screen.h"
#include "testsupport/TempDeviceRoot.h"
#include "testsupport/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <functional>

class RunningVexo : public ::testing::Test {
protected:
    // Every test starts from the program's start state, whatever an earlier test of this process left.
    void SetUp() override {
        ResetSettings();
        ResetDownloadsManager();
        ResetPages();
        plat::MessageBoxResponder::install([](const plat::MessageBoxCall& call) {
            return plat::messageBoxDefaultButton(call.type);
        });
        plat::MessageBoxResponder::clearCalls();
        g_Settings.strApplicationPath = u"\\Program Files\\Vexo";
    }
    void TearDown() override {
        if (theApp.m_pMainWnd) theApp.m_pMainWnd->DestroyWindow();
        // The frame's end posted the quit that ends the program's loop. It belongs to this test's program: left on
        // the thread, the next modal loop of any later test (a dialog, a menu) would take it as its own end.
        MSG quit;
        while (PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        plat::MessageBoxResponder::uninstall();
    }

    void start() {
        ASSERT_TRUE(theApp.InitInstance());
        frame = dynamic_cast<CMainFrame*>(theApp.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        view = &frame->GetView();
    }

    // Dispatches this thread's messages until the condition holds or the time is up, with the program's idle
    // work whenever the queue runs dry after work, as its message loop does (and once at first, for what the test
    // did itself). The program's own quit message is dropped: the test, not a modal loop, decides when it has ended.
    static bool pumpUntil(const std::function<bool()>& done, DWORD limitMs = 30000) {
        bool worked = true;
        return testsupport::waitUntil(done, std::chrono::milliseconds(limitMs), [&worked] {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                worked = true;
                if (msg.message == WM_QUIT) continue;
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            if (worked && theApp.m_pMainWnd) theApp.OnIdle(0);
            worked = false;
        });
    }

    // The repaint timer took what was noted, and the view painted what that invalidated.
    bool repaintDone() {
        RECT waiting{};
        return !view->m_PageHost.IsRepaintPending() && !GetUpdateRect(view->m_hWnd, &waiting, FALSE);
    }

    // What the screen shows of the window now, without painting anything.
    static plat::gfx::Surface screenOf(HWND window) {
        RECT area{};
        GetWindowRect(window, &area);
        plat::gfx::Surface out(area.right - area.left, area.bottom - area.top);
        std::lock_guard<std::mutex> hold(plat::gfx::screenLock());
        const plat::gfx::Surface& screen = plat::gfx::screenSurface();
        for (int y = 0; y < out.height; ++y)
            std::copy(screen.row(area.top + y) + area.left, screen.row(area.top + y) + area.right, out.row(y));
        return out;
    }

    // The view drawn again whole, nothing taken from the page it kept: what its screen must show.
    static plat::gfx::Surface wholeNewPaint(HWND window) {
        NotePageChanged(nullptr);
        plat::gfx::Surface whole;
        EXPECT_TRUE(plat::gfx::renderWindow(window, whole));
        return whole;
    }

    static bool samePixels(const plat::gfx::Surface& a, const plat::gfx::Surface& b) {
        if (a.width != b.width || a.height != b.height) return false;
        for (int y = 0; y < a.height; ++y)
            if (!std::equal(a.row(y), a.row(y) + a.width, b.row(y))) return false;
        return true;
    }

    // The Exit command, then the frame's end.
    void exitVexo() {
        view->OnExit();
        ASSERT_TRUE(pumpUntil([] { return theApp.m_pMainWnd == nullptr; }));
        frame = nullptr;
        view = nullptr;
    }

    std::filesystem::path dataFolder() const { return root.device() / "Program Files" / "Vexo" / "Data"; }

    // The log file's UTF-16 text with its ASCII characters as bytes.
    std::string logText() const {
        std::ifstream in(dataFolder() / "Vexo2.log", std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::erase(text, '\0');
        return text;
    }

    testsupport::TempDeviceRoot root;
    CMainFrame* frame = nullptr;
    CMainView* view = nullptr;
};
