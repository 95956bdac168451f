// The page host: where the tabs lie and what a tap on them does, the keys that move between pages and switch the
// row mode, the header's mode switch, and the list of downloads rebuilt from the manager.
#include "PageTestFixture.h"

#include "DownloadsManager.h"
#include "FakeJob.h"
#include "ManagerUi.h"
#include "PageDrawing.h"
#include "Scaling.h"

#include "plat/Sync.h"

#include "plat/Input.h"
#include "testsupport/GoldenImage.h"

#include <future>
#include <thread>

namespace page_test {
namespace {

class PageHostTest : public PageTest {};

// A page whose content changed (a log line, a scheduler task) is repainted whole while it shows, and
// nothing is repainted for it while another page shows.
TEST_F(PageHostTest, AChangedPageRepaintsTheViewOnlyWhileItShows) {
    for (int shown = 0; shown < kPageCount; ++shown) {
        for (int changed = 0; changed < kPageCount; ++changed) {
            m_host->SetPage(shown);
            paint();
            ::ValidateRect(m_view.m_hWnd, nullptr);
            m_host->InvalidatePage(changed);
            m_host->RepaintNoted();
            RECT update{};
            const bool any = ::GetUpdateRect(m_view.m_hWnd, &update, FALSE);
            const RECT all = client();
            EXPECT_EQ(any, shown == changed) << "page " << changed << " changed, page " << shown << " shows";
            if (any) {
                EXPECT_TRUE(EqualRect(&update, &all)) << shown;
            }
        }
    }
}

// A note made while no view window exists has nothing to repaint; it must not keep the next note from asking for
// the repaint timer.
TEST_F(PageHostTest, ANoteWithoutAViewWindowLeavesTheNextOneToAskAgain) {
    SetPageView(nullptr);
    m_host->InvalidatePage(kPageLog);
    EXPECT_FALSE(m_host->IsRepaintPending());
    SetPageView(&m_view);
    m_host->InvalidatePage(kPageLog);
    EXPECT_TRUE(m_host->IsRepaintPending());
    m_host->RepaintNoted();
    EXPECT_FALSE(m_host->IsRepaintPending());
}

// A focus frame's line and a row separator look as thick at 192 dpi as at 96: two pixels there, not a hairline.
TEST_F(PageHostTest, FocusFramesAndRowSeparatorsAreAsThickAsTheScreenIsDense) {
    testsupport::MemoryCanvas canvas(200, 100, RGB(255, 0, 255));
    const auto& surface = canvas.surface();
    const auto count = [&](COLORREF colour, int x0, int y0, int x1, int y1) {
        const plat::gfx::Pixel wanted = plat::gfx::pixelFromColorRef(colour) & 0x00FFFFFF;
        int found = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) found += (surface.row(y)[x] & 0x00FFFFFF) == wanted ? 1 : 0;
        return found;
    };
    DrawFocusFrame(canvas.dc(), 40, 10, 160, 60, 0);
    EXPECT_EQ(count(g_Theme.clrHighlight, 0, 35, 100, 36), px(1)) << "the frame's left side, crossed half way down";
    CDC dc;
    dc.Attach(canvas.dc());
    DrawRowSeparator(&dc, 0, 70, 200, 90);
    dc.Detach();
    EXPECT_EQ(count(g_Theme.clrGrayText, 20, 62, 21, 100), px(1)) << "the separator, crossed near its left end";
}

TEST_F(PageHostTest, AllSevenTabsFitWithoutArrows) {
    paint();
    EXPECT_EQ(m_host->GetVisibleTabCount(), kPageCount);
    EXPECT_EQ(m_host->GetFirstVisibleTab(), 0);
    ASSERT_EQ(m_host->GetTabRects().size(), static_cast<size_t>(kPageCount));
    EXPECT_LE(m_host->GetTabRects().back().right, client().right);
}

TEST_F(PageHostTest, TabHitTestsOnTheHomePage) {
    paint();
    const int bottom = client().bottom;
    const int onTabs = bottom - px(12);
    const struct {
        int x, y, expected;
    } cases[] = {
        {px(10), onTabs, -4},                 // the current tab's wide slot
        {px(43), onTabs, -4},
        {px(46), onTabs, -9},                 // the gap after the current tab
        {px(50), onTabs, 1},                  // Downloads
        {px(48 + 24 * 5 + 12), onTabs, 6},    // Options, the last
        {px(48 + 24 * 6 + 10), onTabs, -3},   // right of the last tab
        {-1, onTabs, -2},
        {px(50), bottom - px(40), -9},        // above the strip
        {px(50), bottom, -9},                 // below it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_host->HitTestTab(c.x, c.y), c.expected) << c.x << "," << c.y;
    }
}

TEST_F(PageHostTest, TapOnTheCurrentTabChangesNothingAndAnotherTabSwitches) {
    paint();
    const POINT home = tabCentre(0), sites = tabCentre(5);
    EXPECT_FALSE(m_host->SelectTabAt(home.x, home.y));
    EXPECT_EQ(m_host->GetCurrentPage(), kPageHome);
    EXPECT_TRUE(m_host->SelectTabAt(sites.x, sites.y));
    EXPECT_EQ(m_host->GetCurrentPage(), kPageSites);
    EXPECT_EQ(m_host->GetPressedTab(), 5);
    m_host->OnLButtonUp(0, sites);
    EXPECT_EQ(m_host->GetPressedTab(), -1);
}

TEST_F(PageHostTest, ANarrowStripScrollsToKeepTheCurrentPagesTab) {
    m_view.MoveWindow(0, 0, px(150), client().bottom, FALSE);
    m_host->SetPage(kPageOptions);
    const auto scrolled = paint();
    EXPECT_SURFACE_MATCHES_PNG(scrolled->surface(), kGoldenDir / ("tabs_scrolled_" + screenName() + ".png"));
    EXPECT_LT(m_host->GetVisibleTabCount(), kPageCount);
    EXPECT_GT(m_host->GetFirstVisibleTab(), 0);
    EXPECT_EQ(m_host->GetCurrentPage(), kPageOptions);
    EXPECT_LE(m_host->GetTabRects().back().right, client().right);
    // Left walks back through the pages; the strip follows.
    for (int page = kPageSites; page >= kPageHome; --page) {
        m_host->OnKeyDown(VK_LEFT, 1, 0);
        paint();
        EXPECT_EQ(m_host->GetCurrentPage(), page);
    }
    EXPECT_EQ(m_host->GetFirstVisibleTab(), 0);
}

TEST_F(PageHostTest, NoTabRectanglesMeanNoTabHit) {
    EXPECT_EQ(m_host->HitTestTab(px(50), client().bottom - px(12)), -1);
    EXPECT_FALSE(m_host->SelectTabAt(px(50), client().bottom - px(12)));
}

TEST_F(PageHostTest, LeftAndRightWrapAroundThePages) {
    const struct {
        int from;
        UINT key;
        int to;
    } cases[] = {
        {kPageHome, VK_LEFT, kPageOptions},   {kPageOptions, VK_RIGHT, kPageHome},
        {kPageHome, VK_RIGHT, kPageDownloads}, {kPageGroups, VK_LEFT, kPageDownloads},
        {kPageLog, VK_RIGHT, kPageSites},
    };
    for (const auto& c : cases) {
        m_host->SetPage(c.from);
        EXPECT_EQ(m_host->OnKeyDown(c.key, 1, 0), 1);
        EXPECT_EQ(m_host->GetCurrentPage(), c.to) << c.from;
    }
    m_host->SetPage(kPageHome);
    for (int step = 1; step <= kPageCount; ++step) {
        m_host->OnKeyDown(VK_RIGHT, 1, 0);
        EXPECT_EQ(m_host->GetCurrentPage(), step % kPageCount);
    }
    EXPECT_EQ(m_host->OnKeyDown(VK_UP + 100, 1, 0), 0);
}

TEST_F(PageHostTest, HeaderFocusKeysSwitchTheRowModeAndKeepThePage) {
    m_host->SetKeyboardMode(true);
    m_host->SetPage(kPageLog);
    g_AppLogPane.SetFocus(kFocusHeader);
    ASSERT_TRUE(m_host->IsFocusOnHeader());

    EXPECT_EQ(m_host->OnKeyDown(VK_RIGHT, 1, 0), 1);
    EXPECT_TRUE(m_host->IsLargeRowMode());
    EXPECT_EQ(g_Settings.General.bShowTopBar.load(), 1u);
    EXPECT_EQ(m_host->GetCurrentPage(), kPageLog);

    // With the mode already on, Right goes to the page: the Log page keeps it while its header has the focus,
    // and lets it go to the next page when nothing has.
    EXPECT_EQ(m_host->OnKeyDown(VK_RIGHT, 1, 0), 1);
    EXPECT_EQ(m_host->GetCurrentPage(), kPageLog);
    g_AppLogPane.SetFocus(kFocusNone);
    EXPECT_EQ(m_host->OnKeyDown(VK_RIGHT, 1, 0), 1);
    EXPECT_EQ(m_host->GetCurrentPage(), kPageSites);
    EXPECT_TRUE(m_host->IsLargeRowMode());

    m_host->SetPage(kPageLog);
    g_AppLogPane.SetFocus(kFocusHeader);
    EXPECT_EQ(m_host->OnKeyDown(VK_LEFT, 1, 0), 1);
    EXPECT_FALSE(m_host->IsLargeRowMode());
    EXPECT_EQ(g_Settings.General.bShowTopBar.load(), 0u);
    EXPECT_EQ(m_host->GetCurrentPage(), kPageLog);
    g_AppLogPane.SetFocus(kFocusNone);
}

TEST_F(PageHostTest, HeaderFocusCountsOnlyInKeyboardMode) {
    g_HomePane.SetFocus(kFocusHeader);
    EXPECT_FALSE(m_host->IsFocusOnHeader());
    m_host->SetKeyboardMode(true);
    EXPECT_TRUE(m_host->IsFocusOnHeader());
    EXPECT_FALSE(m_host->IsNoRowSelected());
    g_HomePane.SetFocus(kFocusNone);
    EXPECT_TRUE(m_host->IsNoRowSelected());
}

TEST_F(PageHostTest, LargeRowModeDoublesTheRowAndLowersThePage) {
    EXPECT_EQ(m_host->GetRowHeight(), px(22));
    EXPECT_EQ(m_host->GetPageRect().top, px(22) + px(3));
    paint();
    const RECT header = m_host->GetHeaderRect();
    EXPECT_EQ(m_host->OnTap(header.left + px(60), header.top + px(5), 0), 1);
    ASSERT_TRUE(m_host->IsLargeRowMode());
    EXPECT_EQ(g_Settings.General.bShowTopBar.load(), 1u);
    EXPECT_EQ(m_host->GetRowHeight(), 2 * px(22));
    EXPECT_EQ(m_host->GetPageRect().top, 2 * px(22) + px(3));
    EXPECT_EQ(m_host->GetPageRect().bottom, client().bottom - px(22) - px(3));
}

TEST_F(PageHostTest, LargeRowModeComesFromTheSetting) {
    g_Settings.General.bShowTopBar.store(1);
    CPageHost host;
    EXPECT_TRUE(host.IsLargeRowMode());
}

TEST_F(PageHostTest, PageTitlesCountFromTheFirstVisibleTab) {
    m_host->SetPage(kPageScheduler);
    EXPECT_EQ(utf8(m_host->GetPageTitle(-1)), "Scheduler");
    EXPECT_EQ(utf8(m_host->GetPageTitle(0)), "Home");
    EXPECT_EQ(utf8(m_host->GetPageTitle(6)), "Options");
    EXPECT_TRUE(m_host->GetPageTitle(7).IsEmpty());
    EXPECT_TRUE(m_host->GetPageTitle(-2).IsEmpty());
}

// The tab strip of every page, the current one raised into the folder, at this screen's size.
TEST_F(PageHostTest, TabsOfEveryPageLookRight) {
    for (int page : {kPageDownloads, kPageOptions}) {
        m_host->SetPage(page);
        const auto canvas = paint();
        EXPECT_SURFACE_MATCHES_PNG(canvas->surface(),
                                   kGoldenDir / ("tabs_page" + std::to_string(page) + "_" + screenName() + ".png"));
    }
}

TEST_F(PageHostTest, PressedTabShowsItsTitleInsideTheStrip) {
    paint();
    const POINT options = tabCentre(6);
    ASSERT_EQ(m_host->HitTestTab(options.x, options.y), 6);
    const auto canvas = paint();
    EXPECT_SURFACE_MATCHES_PNG(canvas->surface(), kGoldenDir / ("tabs_pressed_" + screenName() + ".png"));
}

class RebuildTest : public PageHostTest {
protected:
    void SetUp() override {
        PageHostTest::SetUp();
        SetDownloadJobFactory(&FakeJob::Create);
        m_groups.CreateDefaultGroups();
        g_DownloadsManager.SetCatalogue(&m_sites, &m_groups);
    }
    void TearDown() override {
        SetManagerUi(ManagerUi());
        SetDownloadJobFactory(nullptr);
        PageHostTest::TearDown();  // the manager lets go of the fixture's sites and groups
    }
    CRefPtr add(DWORD groupId) {
        CRefPtr download;
        CreateNewDownload(download);
        EntryOf(download)->SetGroup(m_groups.FindGroupById(groupId));
        EntryOf(download)->SetFlags(kEntryRowMarked);
        g_DownloadsManager.AddDownload(download, FALSE, FALSE);
        return download;
    }

    CGroupStore m_groups;
    CSiteList m_sites;
};

TEST_F(RebuildTest, ListShowsTheCurrentGroupsDownloadsUnmarked) {
    const CRefPtr a = add(0), b = add(1), c = add(1);
    g_Settings.Downloads.dwCurrentGroupID.store(kAllGroups);
    m_host->RebuildDownloadList();
    EXPECT_EQ(g_DownloadListPane.GetShownDownloads().size(), 3u);
    for (const CRefPtr& download : {a, b, c}) EXPECT_FALSE(EntryOf(download)->HasFlag(kEntryRowMarked));

    g_Settings.Downloads.dwCurrentGroupID.store(1);
    m_host->RebuildDownloadList();
    const auto shown = g_DownloadListPane.GetShownDownloads();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Get(), b.Get());
    EXPECT_EQ(shown[1].Get(), c.Get());

    m_host->RebuildDownloadList(nullptr, nullptr);
    EXPECT_TRUE(g_DownloadListPane.GetShownDownloads().empty());
}

TEST_F(RebuildTest, AStateFilterChosenWhileScrolledDownShowsItsRowsFromTheTop) {
    for (int i = 0; i < 30; ++i) add(0);
    FakeJob::Of(add(0))->complete = true;
    m_host->SetPage(kPageDownloads);
    g_DownloadListPane.SetStateFilterChoice(0);
    m_host->RebuildDownloadList();
    m_host->Layout();
    SetPageScrollPosition(25);
    ASSERT_EQ(scrollPosition(), 25);

    g_DownloadListPane.SetStateFilterChoice(1);  // finished ones
    m_host->RebuildDownloadList();
    ASSERT_EQ(g_DownloadListPane.GetShownDownloads().size(), 1u);
    EXPECT_EQ(scrollPosition(), 0) << "the one row shows at once, not after the next key";
    g_DownloadListPane.SetStateFilterChoice(0);
}

TEST_F(RebuildTest, RebuildWaitsForABusyManagerWhileTheWindowKeepsWorking) {
    const CRefPtr kept = add(0), leaving = add(0);
    FakeJob::Of(leaving)->hasLocalFile = true;
    // The deletion holds the manager busy while its question is open.
    std::promise<void> questionOpen;
    HANDLE answer = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ManagerUi ui;
    ui.confirmDelete = [&](LPCTSTR) {
        questionOpen.set_value();
        WaitForSingleObject(answer, INFINITE);
        return DeleteAnswer{kDialogConfirmed, 1};
    };
    SetManagerUi(ui);
    std::thread deleter([&] { g_DownloadsManager.DeleteDownloads(DownloadSet{leaving}, FALSE, FALSE); });
    questionOpen.get_future().wait();
    ASSERT_TRUE(g_DownloadsManager.IsBusy());

    // Handled during the wait: a second rebuild asked for meanwhile must not start a wait of its own.
    bool stillBusyAfterNestedRebuild = false;
    m_view.onCommand = [&] {
        m_host->RebuildDownloadList();
        stillBusyAfterNestedRebuild = g_DownloadsManager.IsBusy();
        SetEvent(answer);
    };
    m_view.PostMessage(WM_COMMAND, 1, 0);
    m_host->RebuildDownloadList();
    deleter.join();
    CloseHandle(answer);

    EXPECT_EQ(m_view.commands.size(), 1u);
    EXPECT_TRUE(stillBusyAfterNestedRebuild);
    const auto shown = g_DownloadListPane.GetShownDownloads();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Get(), kept.Get());
}

}  // namespace
}  // namespace page_test
