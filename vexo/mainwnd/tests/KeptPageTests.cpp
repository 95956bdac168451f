// The page the main view keeps between paints: a window that covered the view and goes is answered from it, and
// whatever changed in the page meanwhile, from any source, is on the screen once the window has gone.
#include "RunningVexo.h"

#include "CommandIds.h"
#include "DetailSubPane.h"
#include "DownloadEntry.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "TestDownloads.h"

#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/Shell.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// 2026-03-01 10:20:30 and one day, as the list's date column takes them.
constexpr ULONGLONG kAddedAt = 134168340300000000ULL;
// File times count units of 100 nanoseconds: 24 * 3600 * 10,000,000.
constexpr ULONGLONG kDay = 864000000000ULL;
// Has to be more rows than the page shows, or the scrolling case would change nothing on the
// screen.
constexpr int kRows = 30;

// DefWindowProc fills the window with the class brush when the background is erased, so the cover
// puts pixels of its own over the view.
LRESULT CALLBACK coverProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProc(hwnd, message, w, l);
}

// A plain window over part of the screen, standing for a dialog over the view.
HWND makeCover(const RECT& area) {
    // The static runs the registration once per process; registering the same class name a second
    // time would fail.
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = coverProc;
        // A class brush may be given as a system colour's index plus one, so that index 0 is not
        // taken for no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = u"KeptPageCover";
        return RegisterClass(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowEx(0, u"KeptPageCover", u"", WS_POPUP | WS_VISIBLE, area.left, area.top,
                          area.right - area.left, area.bottom - area.top, nullptr, nullptr, nullptr, nullptr);
}

class KeptPage : public RunningVexo {
protected:
    void SetUp() override {
        RunningVexo::SetUp();
        start();
        for (int row = 0; row < kRows; ++row) {
            const CRefPtr download = NewTestDownload("http://127.0.0.1:9/kept" + std::to_string(row) + ".bin");
            // A fixed time for the rows keeps the pictures independent of the clock and gives the
            // state case a date to move.
            EntryOf(download)->m_ftAdded.store(kAddedAt);
            g_DownloadListPane.AddDownload(download, FALSE, FALSE);
            m_downloads.push_back(download);
        }
    }
    void TearDown() override {
        // A failed assertion leaves the test in the middle of its loop, before the steps that turn
        // the screen back, so it is done here as well.
        plat::turnScreen(plat::gfx::Orientation::Portrait);  // the screen the other tests run on
        g_DownloadListPane.SetSubPane(kSubPaneList);
        g_DownloadListPane.SetCurrentDownload(CRefPtr());
        g_DownloadListPane.ClearList();
        RunningVexo::TearDown();
    }

    // The Downloads list with its first row focused, all of it painted.
    void showList() {
        // The case before may have left another page or the progress pane open, so both are put
        // back before the row is selected.
        ReturnToDownloadList();
        view->m_PageHost.SetPage(kPageDownloads);
        g_DownloadListPane.SelectOnly(m_downloads.front());
        view->m_PageHost.Layout();
        ASSERT_TRUE(pumpUntil([&] { return repaintDone(); }));
    }

    // The rows from SetUp, in the order they were added. Downloads that a case adds are not in
    // here and stay in the list until TearDown clears it.
    std::vector<CRefPtr> m_downloads;
};

// Restores the system colours it changed.
class ChangedColour {
public:
    // The old colour is read in the initialiser list, before the body overwrites it.
    ChangedColour(int index, COLORREF colour) : m_index(index), m_saved(GetSysColor(index)) {
        SetSysColors(1, &m_index, &colour);
    }
    ~ChangedColour() { SetSysColors(1, &m_index, &m_saved); }

private:
    INT m_index;
    COLORREF m_saved;
};

}  // namespace

TEST_F(KeptPage, AChangeMadeWhileAWindowCoversThePageShowsWhenItGoes) {
    // Lives outside the cases so that the changed colour lasts until the screen has been compared;
    // the end of the pass resets it.
    std::unique_ptr<ChangedColour> colour;
    const struct {
        const char* what;
        std::function<void()> change;
        bool shows;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a download added to the list",
         [&] { view->AddDownloadToView(NewTestDownload("http://127.0.0.1:9/added.bin"), nullptr); }, true},
        {"a row the list put at its top itself",
         [] { g_DownloadListPane.AddDownload(NewTestDownload("http://127.0.0.1:9/top.bin"), FALSE, TRUE); }, true},
        {"a shown download's state",
         [&] {
             CDownloadEntry* entry = EntryOf(m_downloads.front());
             entry->m_ftAdded.store(kAddedAt + kDay);
             // The event comes from a thread other than the window's. The window's thread waits in
             // join, so the handler must return without needing an answer from it.
             std::thread([&] { CMainView::OnDownloadEvent(entry, MANAGER_DOWNLOAD_CHANGED, view); }).join();
         },
         true},
        {"the next row selected", [&] { view->SendMessage(WM_KEYDOWN, VK_DOWN, 0); }, true},
        {"the list sorted by name", [&] { view->SendMessage(WM_COMMAND, ID_SORT_NAME, 0); }, true},
        {"the list scrolled", [&] { view->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0); }, true},
        {"another page", [&] { view->m_PageHost.SetPage(kPageGroups); }, true},
        {"the download's progress pane", [] { ShowDownloadSubPane(kSubPaneProgress); }, true},
        {"large rows",
         [&] {
             const RECT header = view->m_PageHost.GetHeaderRect();
             view->m_PageHost.OnTap(header.left + 4, header.top + 4, 0);
         },
         true},
        {"the screen turned", [] { plat::turnScreen(plat::gfx::Orientation::Landscape); }, true},
        {"the system's colours", [&] { colour = std::make_unique<ChangedColour>(COLOR_BTNFACE, RGB(40, 160, 90)); },
         true},
    };
    for (const auto& c : cases) {
        // A dialog covers the whole view, a smaller window a part of it: the change may lie under it or beside it.
        for (const bool whole : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (whole ? ", all covered" : ", half covered"));
            showList();
            // Taken while nothing covers the view, as the picture to compare with at the end.
            const plat::gfx::Surface before = screenOf(view->m_hWnd);
            RECT area{};
            GetWindowRect(view->m_hWnd, &area);
            // Moves the top edge to the middle: a view from 20 to 320 is covered from 170 down.
            if (!whole) area.top = (area.top + area.bottom) / 2;
            HWND cover = makeCover(area);
            ASSERT_NE(cover, nullptr);
            // Paints the cover at once, so that the view's pixels are really gone before the
            // change is made.
            UpdateWindow(cover);
            c.change();
            // Lets the view finish its repainting while still covered; what it draws after the
            // cover has gone is waited for separately.
            ASSERT_TRUE(pumpUntil([&] { return repaintDone(); }));
            DestroyWindow(cover);
            ASSERT_TRUE(pumpUntil([&] { return repaintDone(); }));
            const plat::gfx::Surface after = screenOf(view->m_hWnd);
            // The copy in after was taken first, so the new paint cannot hide a stale part of it.
            EXPECT_TRUE(samePixels(after, wholeNewPaint(view->m_hWnd))) << "the screen differs from a whole new paint";
            // The two flags are opposites: for the case "nothing" the pictures are the same and
            // shows is false, so they differ and the check passes.
            EXPECT_NE(samePixels(before, after), c.shows) << "the change shows, or the screen changed for nothing";
            if (view->m_PageHost.IsLargeRowMode()) {
                const RECT header = view->m_PageHost.GetHeaderRect();
                // The same tap that switched large rows on switches them off again for the next
                // pass.
                view->m_PageHost.OnTap(header.left + 4, header.top + 4, 0);
            }
            colour.reset();
            plat::turnScreen(plat::gfx::Orientation::Portrait);
            CDownloadEntry* first = EntryOf(m_downloads.front());
            // Back to the first date, so that the half covered pass of the state case moves it by
            // a day again and has something to show.
            first->m_ftAdded.store(kAddedAt);
        }
    }
}
