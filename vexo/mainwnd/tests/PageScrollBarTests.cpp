// The main view's scroll bar as the stylus meets it: it shows when a page has more rows than fit and goes when
// they fit, and the stylus alone reads a page back to its first row (the Downloads list, the Log page).
#include "RunningVexo.h"

#include "AppLog.h"
#include "AppLogPane.h"
#include "DownloadEntry.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "MessagePump.h"
#include "Settings.h"
#include "vxD.h"

#include "plat/Input.h"
#include "plat/Shell.h"
#include "plat/ScrollModel.h"
#include "plat/Strings.h"
#include "plat/Text.h"

#include <string>

namespace {

class PageScrollBar : public RunningVexo {
protected:
    void SetUp() override {
        RunningVexo::SetUp();
        start();
    }
    void TearDown() override {
        plat::turnScreen(plat::gfx::Orientation::Portrait);  // the screen the other tests run on
        g_DownloadsManager.DeleteDownloads(m_downloads, FALSE, FALSE);
        g_DownloadListPane.ClearList();
        g_AppLogPane.Clear(false);
        RunningVexo::TearDown();
    }

    HWND viewWindow() const { return view->m_hWnd; }
    bool barShown() const { return (GetWindowLong(viewWindow(), GWL_STYLE) & WS_VSCROLL) != 0; }
    int position() const { return GetScrollPos(viewWindow(), SB_VERT); }

    // Lines as the program's log hands them to the view, then the view's repaint for them.
    void logThroughView(int from, int to) {
        for (int i = from; i < to; ++i) {
            const plat::wstring line = plat::fromUtf8("line " + std::to_string(i));
            view->SendMessage(UM_LOG_MESSAGE, 1, reinterpret_cast<LPARAM>(_wcsdup(line.c_str())));
        }
        ASSERT_TRUE(pumpUntil([&] { return !view->m_PageHost.IsRepaintPending(); }));
        settle();
    }

    // Paints and lets every message already queued run.
    void settle() {
        UpdateWindow(viewWindow());
        DispatchPendingMessages();
        UpdateWindow(viewWindow());
    }

    // The bar's strip on the screen, right of the client area.
    RECT strip() const {
        RECT client;
        GetClientRect(viewWindow(), &client);
        POINT origin{0, 0};
        ClientToScreen(viewWindow(), &origin);
        return RECT{origin.x + client.right, origin.y, origin.x + client.right + GetSystemMetrics(SM_CXVSCROLL),
                    origin.y + client.bottom};
    }
    plat::ScrollLayout parts() const {
        plat::ScrollModel model;
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
        GetScrollInfo(viewWindow(), SB_VERT, &info);
        model.apply(info);
        return plat::layoutScroll(model, strip());
    }
    static POINT centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // Down and up queued together: a press is never held long enough to repeat, however slow the machine.
    void tap(POINT p) {
        plat::injectStylusDown(p.x, p.y);
        plat::injectStylusUp(p.x, p.y);
        settle();
    }
    // The thumb holds the stylus only once its press was handled: the moves are sent after that.
    void dragThumbTo(int y) {
        const POINT from = centre(parts().thumb);
        plat::injectStylusDown(from.x, from.y);
        settle();
        plat::injectStylusMove(from.x, y);
        plat::injectStylusUp(from.x, y);
        settle();
    }

    // Downloads in the manager, not in the list yet.
    void makeDownloads(int count) {
        for (int i = 0; i < count; ++i) {
            CRefPtr download;
            CreateNewDownload(download);
            EntryOf(download)->GetHandle()->GetDownload()->SetUrl(
                plat::fromUtf8("http://127.0.0.1:1/file" + std::to_string(m_downloads.size()) + ".bin").c_str(), TRUE);
            m_downloads.push_back(download);
        }
    }
    void addDownloads(int count) {
        const size_t first = m_downloads.size();
        makeDownloads(count);
        for (size_t i = first; i < m_downloads.size(); ++i) g_DownloadsManager.AddDownload(m_downloads[i], FALSE, FALSE);
        view->m_PageHost.RebuildDownloadList();
    }

    DownloadSet m_downloads;
};

TEST_F(PageScrollBar, TheDownloadsListShowsABarOnlyWhileItsRowsOutgrowThePage) {
    view->m_PageHost.SetPage(kPageDownloads);
    addDownloads(2);
    settle();
    EXPECT_FALSE(barShown()) << "two rows fit";

    addDownloads(20);
    settle();
    ASSERT_TRUE(barShown());
    dragThumbTo(strip().bottom + 50);
    const int bottom = position();
    EXPECT_GT(bottom, 10) << "dragged to the end";

    tap(centre(parts().lineUp));
    EXPECT_EQ(position(), bottom - 1) << "the arrow steps one row";
    tap(POINT{centre(parts().track).x, parts().track.top + 1});
    EXPECT_LT(position(), bottom - 1) << "the track pages";
    dragThumbTo(strip().top - 50);
    EXPECT_EQ(position(), 0) << "the first row is back at the top";

    g_DownloadsManager.DeleteDownloads(DownloadSet(m_downloads.begin() + 2, m_downloads.end()), FALSE, FALSE);
    m_downloads.resize(2);
    view->m_PageHost.RebuildDownloadList();
    settle();
    EXPECT_FALSE(barShown()) << "the rows fit again";
}

// Downloads added while the list shows, by the road Add Download takes (the view's add): the bar comes with the
// rows that outgrow the page, with no layout after them, and its end shows the last row.
TEST_F(PageScrollBar, RowsAddedWhileTheListShowsBringTheBar) {
    struct Case {
        plat::gfx::Orientation screen;
        int rows;
    };
    const Case cases[] = {{plat::gfx::Orientation::Portrait, 9},
                          {plat::gfx::Orientation::Landscape, 8},
                          {plat::gfx::Orientation::Landscape, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.screen == plat::gfx::Orientation::Portrait ? " portrait" : " landscape"));
        plat::turnScreen(c.screen);  // false when it is that way already
        view->m_PageHost.SetPage(kPageDownloads);
        settle();
        EXPECT_FALSE(barShown()) << "an empty list";
        for (int i = 0; i < c.rows; ++i) {
            const size_t first = m_downloads.size();
            makeDownloads(1);
            view->AddDownloadsToView(DownloadSet(m_downloads.begin() + static_cast<long>(first), m_downloads.end()),
                                     nullptr);
        }
        settle();
        ASSERT_TRUE(barShown()) << "no bar for the added rows";
        dragThumbTo(strip().bottom + 50);
        POINT last{};
        EXPECT_TRUE(g_DownloadListPane.GetRowCenter(c.rows - 1, last)) << "the end of the bar shows the last row";

        g_DownloadsManager.DeleteDownloads(m_downloads, FALSE, FALSE);
        m_downloads.clear();
        view->m_PageHost.RebuildDownloadList();
    }
}

// The selected row, scrolled into view on a portrait screen, is still in view once the screen turns to landscape
// (a shorter page) and back, with and without the top bar.
TEST_F(PageScrollBar, TheSelectedRowStaysInViewThroughATurn) {
    const auto topBar = g_Settings.General.bShowTopBar.load();
    struct Case {
        int rows, selected;
        bool topBar;
    };
    const Case cases[] = {{30, 13, false}, {30, 29, false}, {300, 150, false}, {30, 13, true}, {30, 29, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.selected) + " of " + std::to_string(c.rows) +
                     (c.topBar ? " under the top bar" : ""));
        g_Settings.General.bShowTopBar.store(c.topBar ? 1 : 0);
        plat::turnScreen(plat::gfx::Orientation::Portrait);
        view->m_PageHost.SetPage(kPageDownloads);
        addDownloads(c.rows);
        settle();
        g_DownloadListPane.ClearMarks();
        g_DownloadListPane.SetFocus(c.selected);
        g_DownloadListPane.MarkRow(c.selected);
        g_DownloadListPane.EnsureFocusVisible();
        settle();
        POINT centre{};
        ASSERT_TRUE(g_DownloadListPane.GetRowCenter(c.selected, centre)) << "in view before the turn";
        for (auto screen : {plat::gfx::Orientation::Landscape, plat::gfx::Orientation::Portrait}) {
            ASSERT_TRUE(plat::turnScreen(screen));
            settle();
            int row = -1;
            EXPECT_TRUE(g_DownloadListPane.GetRowCenter(c.selected, centre) &&
                        g_DownloadListPane.HitTestRow(centre.x, centre.y, row) && row == c.selected)
                << (screen == plat::gfx::Orientation::Landscape ? "turned" : "turned back") << " at position "
                << position();
        }
        g_DownloadsManager.DeleteDownloads(m_downloads, FALSE, FALSE);
        m_downloads.clear();
        view->m_PageHost.RebuildDownloadList();
    }
    g_Settings.General.bShowTopBar.store(topBar);
}

// On a landscape screen with the top bar on, fewer than two rows fit below the header: the end of the bar still
// shows the last row, not an empty page.
TEST_F(PageScrollBar, OnALandscapeScreenWithTheTopBarTheEndShowsTheLastRow) {
    const auto topBar = g_Settings.General.bShowTopBar.load();
    g_Settings.General.bShowTopBar.store(1);
    ASSERT_TRUE(plat::turnScreen(plat::gfx::Orientation::Landscape));
    view->m_PageHost.SetPage(kPageDownloads);
    addDownloads(30);
    settle();
    ASSERT_TRUE(barShown());
    dragThumbTo(strip().bottom + 50);
    POINT centre{};
    EXPECT_TRUE(g_DownloadListPane.GetRowCenter(29, centre)) << "the last row is on the screen at position "
                                                             << position();
    int row = -1;
    EXPECT_TRUE(g_DownloadListPane.HitTestRow(centre.x, centre.y, row) && row == 29);
    g_Settings.General.bShowTopBar.store(topBar);
}

TEST_F(PageScrollBar, TheLogPageShowsABarOnlyWhileItsLinesOutgrowThePage) {
    g_Settings.General.bVerbose.store(1);
    for (int i = 0; i < 3; ++i) g_AppLogPane.AppendLine(1, plat::fromUtf8("line " + std::to_string(i)).c_str());
    view->m_PageHost.SetPage(kPageLog);
    settle();
    EXPECT_FALSE(barShown()) << "three lines fit";
    logThroughView(3, 80);
    EXPECT_TRUE(barShown());
    g_AppLogPane.Clear(true);
    settle();
    EXPECT_FALSE(barShown()) << "an empty page";
}

TEST_F(PageScrollBar, TheLogPageReadsBackToItsFirstLineByStylus) {
    g_Settings.General.bVerbose.store(1);
    for (int i = 0; i < 80; ++i) g_AppLogPane.AppendLine(1, plat::fromUtf8("line " + std::to_string(i)).c_str());
    view->m_PageHost.SetPage(kPageLog);
    settle();
    ASSERT_TRUE(barShown());
    const int newest = g_AppLogPane.GetPosition();
    EXPECT_EQ(newest, g_AppLogPane.GetTotalRows()) << "the newest line at the bottom";

    tap(centre(parts().lineUp));
    EXPECT_EQ(g_AppLogPane.GetPosition(), newest - 1);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(viewWindow(), SB_VERT, &info);
    const int oldestOnTop = static_cast<int>(info.nPage);  // the page's rows, ending with the oldest at the top
    for (int taps = 0; taps < 80 && g_AppLogPane.GetPosition() > oldestOnTop; ++taps) {
        const int before = g_AppLogPane.GetPosition();
        tap(POINT{centre(parts().track).x, parts().track.top + 1});
        if (g_AppLogPane.GetPosition() == before) tap(centre(parts().lineUp));  // the thumb reached the top
    }
    EXPECT_EQ(g_AppLogPane.GetPosition(), oldestOnTop) << "paging up reaches the oldest line";
    tap(centre(parts().lineUp));
    EXPECT_EQ(g_AppLogPane.GetPosition(), oldestOnTop) << "and goes no further, to an empty page";
    dragThumbTo(strip().bottom + 50);
    EXPECT_EQ(g_AppLogPane.GetPosition(), g_AppLogPane.GetTotalRows()) << "and the thumb brings the newest back";
}

// The keys alone read the log back: Up a row, Page Up a page, down to the newest line again; Up past the oldest row
// goes to the header and Down comes back from it.
TEST_F(PageScrollBar, TheLogPageReadsBackToItsFirstLineByKeys) {
    g_Settings.General.bVerbose.store(1);
    for (int i = 0; i < 80; ++i) g_AppLogPane.AppendLine(1, plat::fromUtf8("line " + std::to_string(i)).c_str());
    view->m_PageHost.SetPage(kPageLog);
    settle();
    auto press = [&](UINT vk) {
        view->SendMessage(WM_KEYDOWN, vk, 0);
        settle();
    };
    const int newest = g_AppLogPane.GetPosition();
    ASSERT_EQ(newest, g_AppLogPane.GetTotalRows());
    press(VK_UP);
    EXPECT_EQ(g_AppLogPane.GetPosition(), newest - 1) << "Up reads a row back";
    EXPECT_FALSE(view->m_PageHost.IsFocusOnHeader());
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(viewWindow(), SB_VERT, &info);
    EXPECT_EQ(info.nPos, newest - 1 - static_cast<int>(info.nPage)) << "and the bar follows";
    press(VK_PRIOR);
    EXPECT_LT(g_AppLogPane.GetPosition(), newest - 2) << "Page Up reads a page back";
    for (int presses = 0; presses < 100 && g_AppLogPane.GetPosition() > static_cast<int>(info.nPage); ++presses)
        press(VK_UP);
    EXPECT_EQ(g_AppLogPane.GetPosition(), static_cast<int>(info.nPage)) << "Up reaches the oldest line";
    press(VK_UP);
    EXPECT_TRUE(view->m_PageHost.IsFocusOnHeader()) << "and then the header";
    press(VK_DOWN);
    EXPECT_FALSE(view->m_PageHost.IsFocusOnHeader());
    for (int presses = 0; presses < 10 && g_AppLogPane.GetPosition() < newest; ++presses) press(VK_NEXT);
    EXPECT_EQ(g_AppLogPane.GetPosition(), newest) << "Page Down brings the newest line back";
}

}  // namespace
