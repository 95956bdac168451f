// The sub-panes against real downloads: the section cells of a download that stalled halfway, the mirrors
// pane's search ending when the user leaves the pane, and a log line raised on a worker thread reaching the log
// sub-pane through the window thread.
#include "SubPaneTestFixture.h"

#include "MainView.h"
#include "RunningVexo.h"
#include "Regions.h"

#include "testsupport/FaultServer.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/NginxServer.h"
#include "testsupport/Wait.h"

#include <thread>

namespace page_test {
namespace {

using testsupport::FaultServer;

using testsupport::waitUntil;

void stopAndWait(const CRefPtr& download) {
    vxD* job = EntryOf(download)->GetHandle()->GetDownload<vxD>();
    job->Stop();
    EXPECT_TRUE(waitUntil([&] { return !job->IsRunning(); }));
}

// Pixels of the colour in the rectangle.
int countPixels(const plat::gfx::Surface& surface, const RECT& area, COLORREF colour) {
    const plat::gfx::Pixel wanted = plat::gfx::pixelFromColorRef(colour) & 0x00FFFFFF;
    int count = 0;
    for (int y = std::max(0, int(area.top)); y < std::min(surface.height, int(area.bottom)); ++y)
        for (int x = std::max(0, int(area.left)); x < std::min(surface.width, int(area.right)); ++x)
            count += (surface.row(y)[x] & 0x00FFFFFF) == wanted ? 1 : 0;
    return count;
}

class SectionCells : public SubPaneTest {};

TEST_F(SectionCells, AStalledDownloadShowsItsBytesAsSquaresAndTheRestAsDiscs) {
    FaultServer server;
    // The first half, then nothing for an hour.
    server.route(FaultServer::Route("/half.bin", FaultServer::Fault::Trickle)
                     .withBody(std::string(2000, 'h'))
                     .inChunksOf(1000)
                     .every(std::chrono::hours(1)));
    const CRefPtr download = newDownload(server.url("/half.bin"));
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    ASSERT_EQ(jobOf(download)->Start(), 0);
    ASSERT_TRUE(waitUntil([&] { return handle->GetDownloadedBytes() == 1000 && handle->GetTotalSize() == 2000; }));
    makeCurrent(download);
    showSubPane(kSubPaneProgress);

    // A cell area of 141 by 71 pixels: ten rows; half the cells are fetched, the other half still to come.
    const RECT page = m_host->GetPageRect();
    const int summary = 3 * px(22) / 2;
    const RECT area{page.left, page.top, page.left + 141 + px(4), page.top + 71 + summary + px(20)};
    g_ProgressPane.Layout(area.left, area.top, area.right, area.bottom);
    ASSERT_EQ(g_ProgressPane.GetCellAreaWidth(), 141);
    ASSERT_EQ(g_ProgressPane.GetCellAreaHeight(), 71);
    testsupport::MemoryCanvas canvas(client().right, client().bottom, RGB(255, 255, 255));
    CDC dc;
    dc.Attach(canvas.dc());
    g_ProgressPane.Paint(&dc, area);
    dc.Detach();

    // One disc's pixels, as a region draws it.
    testsupport::MemoryCanvas one(8, 8, RGB(255, 255, 255));
    HRGN disc = CreateEllipticRegion(0, 0, 6, 6);
    HBRUSH brush = CreateSolidBrush(g_Theme.clrFaceTint);
    FillRgn(one.dc(), disc, brush);
    DeleteObject(brush);
    DeleteObject(disc);
    const int discPixels = countPixels(one.surface(), RECT{0, 0, 8, 8}, g_Theme.clrFaceTint);
    ASSERT_GT(discPixels, 0);

    // Ten rows of cells on a pitch of 7, as many to a row as the first row shows; nothing below the tenth row.
    const int cellsTop = px(22) + px(2) + summary + px(8);
    const RECT firstRow{0, cellsTop, client().right, cellsTop + 7};
    const int columns = countPixels(canvas.surface(), firstRow, g_Theme.clrSelection) / 36;
    ASSERT_GT(columns, 15);
    const RECT belowGrid{0, cellsTop + 10 * 7, client().right, client().bottom};
    for (COLORREF colour : {g_Theme.clrSelection, g_Theme.clrFaceTint})
        EXPECT_EQ(countPixels(canvas.surface(), belowGrid, colour), 0) << "a row past the cell area";
    const RECT cells{0, cellsTop, client().right, client().bottom};
    EXPECT_EQ(countPixels(canvas.surface(), cells, g_Theme.clrSelection), 5 * columns * 36) << "squares of 6 x 6";
    EXPECT_EQ(countPixels(canvas.surface(), cells, g_Theme.clrFaceTint), 5 * columns * discPixels) << "discs";

    g_DownloadListPane.ClearList();
    stopAndWait(download);
}

// A finished download fills its grid with squares; the picture with the top bar and a focused header button.
TEST_F(SectionCells, AFinishedDownloadFillsTheGridWithSquares) {
    FaultServer server;
    server.route(FaultServer::Route("/whole.bin").withBody(std::string(50000, 'w')));
    const CRefPtr download = newDownload(server.url("/whole.bin"));
    ASSERT_EQ(jobOf(download)->Start(), 0);
    ASSERT_TRUE(waitUntil([&] { return jobOf(download)->IsComplete() && !jobOf(download)->IsRunning(); }));
    makeCurrent(download);
    g_Settings.General.bShowTopBar.store(1);
    m_host = std::make_unique<CPageHost>();
    showSubPane(kSubPaneProgress);
    g_ProgressPane.SetFocus(CProgressPane::kFocusMirrorsButton);
    m_host->SetKeyboardMode(true);
    paint();
    const auto picture = paint();
    // Above the current tab's icon, which rises into the page.
    const RECT page = m_host->GetPageRect();
    const RECT cells{page.left, 2 * px(22) + px(2) + 3 * px(22) / 2 + px(8), page.right, page.bottom - px(14)};
    EXPECT_GT(countPixels(picture->surface(), cells, g_Theme.clrSelection), 0);
    EXPECT_EQ(countPixels(picture->surface(), cells, g_Theme.clrFaceTint), 0) << "no byte is still to come";
    EXPECT_SURFACE_MATCHES_PNG(picture->surface(), kGoldenDir / ("subpane_progress_" + screenName() + ".png"));
    g_DownloadListPane.SetCurrentDownload(CRefPtr());
    g_DownloadListPane.ClearList();
}

class MirrorWork : public SubPaneTest {
protected:
    void SetUp() override {
        SubPaneTest::SetUp();
        m_savedTemplate = g_Settings.Downloads.strMirrorServer1.Get();
        m_savedServer = g_Settings.Downloads.dwSMirrorS.load();
        g_Settings.Downloads.dwSMirrorS.store(0);
        m_search.route(FaultServer::Route("/search", FaultServer::Fault::StallBeforeHead));
        g_Settings.Downloads.strMirrorServer1 =
            CString(plat::fromUtf8(m_search.url("/search") + "?q=[filename]&s=[s]").c_str());
    }
    void TearDown() override {
        SubPaneTest::TearDown();
        g_Settings.Downloads.strMirrorServer1 = m_savedTemplate;
        g_Settings.Downloads.dwSMirrorS.store(m_savedServer);
    }

    // Starts a search on the current download that stalls at the search service.
    void startStalledSearch() {
        showSubPane(kSubPaneMirrors);
        g_MirrorsPane.StartMirrorSearch();
        ASSERT_FALSE(g_MirrorsPane.IsIdle());
        ASSERT_TRUE(m_search.waitForRequests(1));
        ASSERT_TRUE(g_MirrorsPane.HasRunningWork());
    }

    FaultServer m_search;
    CString m_savedTemplate;
    DWORD m_savedServer = 0;
};

TEST_F(MirrorWork, LeavingThePaneEndsAStalledSearch) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    startStalledSearch();
    ReturnToDownloadList();
    EXPECT_TRUE(g_MirrorsPane.WaitForWork(20000)) << "the search threads still run";
    EXPECT_TRUE(g_MirrorsPane.IsIdle());
    EXPECT_FALSE(engineOf(download)->HasMirrorSearchResult());
    g_DownloadListPane.SetCurrentDownload(CRefPtr());
    g_DownloadListPane.ClearList();
}

TEST_F(MirrorWork, ShowAllEndsAStalledSearchAsLeavingDoes) {
    const CRefPtr download = newDownload("http://127.0.0.1:9/file.bin");
    makeCurrent(download);
    startStalledSearch();
    m_host->ShowAll();
    EXPECT_EQ(g_DownloadListPane.GetSubPane(), kSubPaneList);
    EXPECT_TRUE(g_MirrorsPane.WaitForWork(20000)) << "the search threads still run";
    EXPECT_TRUE(g_MirrorsPane.IsIdle());
    g_DownloadListPane.SetCurrentDownload(CRefPtr());
    g_DownloadListPane.ClearList();
}

TEST_F(MirrorWork, LeavingStopsTheDownloadSearchedForAndNoOther) {
    if (!testsupport::NginxServer::available()) GTEST_SKIP() << testsupport::NginxServer::missingReason();
    testsupport::NginxOptions options;
    options.rateLimitBytesPerSecond = 32 * 1024;  // both still run when the user leaves
    testsupport::NginxServer nginx(options);
    nginx.writeFile("a.bin", std::string(4 * 1024 * 1024, 'a'));
    nginx.writeFile("b.bin", std::string(4 * 1024 * 1024, 'b'));
    const CRefPtr searched = newDownload(nginx.url("/a.bin"));
    const CRefPtr other = newDownload(nginx.url("/b.bin"));
    for (const CRefPtr& download : {searched, other}) ASSERT_EQ(jobOf(download)->Start(), 0);
    ASSERT_TRUE(waitUntil([&] {
        return EntryOf(searched)->GetHandle()->GetDownloadedBytes() > 0 && EntryOf(other)->GetHandle()->GetDownloadedBytes() > 0;
    }));
    makeCurrent(searched);
    startStalledSearch();
    makeCurrent(other);  // the user picks another download before leaving
    ReturnToDownloadList();
    EXPECT_TRUE(g_MirrorsPane.WaitForWork(20000));
    EXPECT_TRUE(waitUntil([&] { return !jobOf(searched)->IsRunning(); })) << "the searched download goes on";
    EXPECT_TRUE(jobOf(other)->IsRunning()) << "the other download was stopped";
    g_DownloadListPane.ClearList();
    stopAndWait(other);
}

class LogRefresh : public RunningVexo {};

TEST_F(LogRefresh, ALineFromAWorkerThreadReachesTheLogThroughTheWindowThread) {
    start();
    CRefPtr download;
    CreateNewDownload(download);
    CDownloadEntry* entry = EntryOf(download);
    for (int i = 0; i < 5; ++i) entry->m_log.AddTail(EventEntry{MakeEventText(u"line")});
    g_DownloadListPane.AddDownload(download, FALSE, FALSE);
    g_DownloadListPane.SetFocus(g_DownloadListPane.FindDownload(download));
    g_DownloadListPane.SetCurrentDownload(download);
    view->m_PageHost.SetPage(kPageDownloads);
    g_DownloadListPane.SetSubPane(kSubPaneLog);
    view->m_PageHost.Layout();
    view->UpdateWindow();
    g_DownloadLogPane.SetFocus(kFocusNone);

    std::thread worker([&] { EXPECT_EQ(CMainView::OnDownloadEvent(entry, 2, view), 1); });
    worker.join();
    EXPECT_EQ(g_DownloadLogPane.GetFocus(), kFocusNone) << "the worker changed the pane itself";
    EXPECT_TRUE(pumpUntil([] { return g_DownloadLogPane.GetFocus() == 5; }));
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(::GetScrollInfo(view->m_hWnd, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 5);

    g_DownloadListPane.SetSubPane(kSubPaneList);
    g_DownloadListPane.SetCurrentDownload(CRefPtr());
    g_DownloadListPane.SetCurrentDownload(CRefPtr());
    g_DownloadListPane.ClearList();
}

}  // namespace
}  // namespace page_test
