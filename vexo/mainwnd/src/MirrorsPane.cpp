// The mirrors sub-pane: the current download's mirrors, their selection, and the rating and search threads.
#include "MirrorsPane.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "AppLog.h"
#include "DownloadEngine.h"
#include "DownloadHandle.h"
#include "DownloadListPane.h"
#include "ItemPane.h"
#include "PageDrawing.h"
#include "PageView.h"
#include "Scaling.h"
#include "Texts.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

#include "plat/Gdi.h"
#include "plat/Rect.h"
#include "plat/GdiText.h"
#include "plat/Input.h"
#include "plat/MessageBox.h"
#include "plat/Sync.h"
#include "plat/Threads.h"

#include <algorithm>
#include <memory>
#include <vector>

// Shows the current download's mirrors under a summary row and lets the user mark, delete, rate
// and search for them. Row 0 is the summary and row n is mirror n - 1, in hit tests and in the
// focus alike. The marks live in the engine; m_nSelected is a count taken from them. Painting
// stores the pane's rectangle, which the hit tests and scrolling then use. A speed test or search
// runs on a controlling thread and a worker, which meet through the idle flag.
CMirrorsPane g_MirrorsPane;

namespace {

// How often the controlling thread looks at the idle flag.
constexpr DWORD kPollMs = 500;
// How long leaving the program waits for the threads.
constexpr DWORD kExitWaitMs = 10000;
constexpr int kAddressChars = 20000;

constexpr SubPaneButton kButtons[3] = {
    {kIconDetailButton, kSubPaneDetail},
    {kIconProgressButton, kSubPaneProgress},
    {kIconLogButton, kSubPaneLog},
};

// Gives null at whichever step is missing: no entry, no handle, no job, or a job that is not a
// vxD.
vxD* jobOf(const CRefPtr& download) {
    CDownloadEntry* entry = EntryOf(download);
    CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
    return handle ? dynamic_cast<vxD*>(handle->GetJob()) : nullptr;
}

bool isMarked(CDownloadEngine* engine, int mirror) {
    MirrorInfo info;
    return engine->GetMirror(mirror, info) && (info.dwSourceFlags & kSourceMarked) != 0;
}

int countMarked(CDownloadEngine* engine) {
    int marked = 0;
    for (int i = 0; i < engine->GetMirrorCount(); ++i) marked += isMarked(engine, i) ? 1 : 0;
    return marked;
}

// The mirror's address as the user may see it: never with its log-in.
CString addressOf(const MirrorInfo& mirror) {
    std::vector<WCHAR> address(kAddressChars);
    DWORD length = kAddressChars;
    CUrl url;
    // The log-in arguments are passed as null, and length tells Create the buffer's size. On
    // failure the result is empty, and the row then shows its rate line under a blank address.
    if (url.Create(ProtocolToScheme(static_cast<int>(mirror.dwProtocol)), mirror.strHost.GetOrEmpty(), mirror.wPort,
                   nullptr, nullptr, mirror.strPath.GetOrEmpty(), address.data(), &length) != INET_SUCCESS)
        return CString();
    return CString(address.data());
}

}  // namespace

// The engine is borrowed from the download, so the caller keeps hold alive for as long as it uses
// the pointer. Null means no current download or one without a vxD job.
CDownloadEngine* CurrentDownloadEngine(CRefPtr& hold) {
    hold = g_DownloadListPane.GetCurrentDownload();
    vxD* job = jobOf(hold);
    return job ? job->GetEngine() : nullptr;
}

// One speed test or search: the download it works on, held for as long as its threads run.
struct CMirrorsPane::Work {
    CMirrorsPane* pane;
    CRefPtr download;
    bool search;
};

CMirrorsPane::~CMirrorsPane() {
    // The threads use the pane through a plain pointer. The stop request comes first, or the wait
    // would sit through a test or search still in progress.
    RequestStop();
    WaitForWork(kExitWaitMs);
}

// Polls in steps of 10 ms and counts only the sleeps. With a limit of 25 and work that goes on, it
// sleeps three times and gives up at 30; with a limit of 0 it just reports whether work is
// running.
bool CMirrorsPane::WaitForWork(DWORD limitMs) const {
    for (DWORD waited = 0; HasRunningWork(); waited += 10) {
        if (waited >= limitMs) return false;
        Sleep(10);
    }
    return true;
}

int CMirrorsPane::RowsTop() const { return SummaryRowRect(m_rcPane).bottom; }

// ---- Painting -------------------------------------------------------------------------------------------------

void CMirrorsPane::Layout(int top, int bottom) {
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    const int row = SummaryRowHeight();
    // One row height is taken off for the summary row. With rows of 20 and a pane of 200, the
    // second argument is 180 / 20 - 1 = 8, the same figure EnsureVisible works with.
    SetPageScrollRange(engine ? engine->GetMirrorCount() : 0, (bottom - top - row) / row - 1);
}

void CMirrorsPane::OnPaint(CDC* dc, const RECT& rect) {
    // Stored before the engine is looked up, so RowsTop and the hit tests follow the latest
    // rectangle even when there is nothing to draw.
    m_rcPane = rect;
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    if (!engine) return;
    RECT arrow{};
    const RECT summary = SummaryRowRect(rect);
    DrawSummaryRow(arrow, dc, summary.left, summary.top, summary.right, summary.bottom, EntryOf(hold),
                   m_nFocus == 0);
    DrawMirrorRows(dc, engine);
}

void CMirrorsPane::DrawMirrorRows(CDC* dc, CDownloadEngine* engine) {
    const int row = SummaryRowHeight();
    int top = RowsTop();
    // Starts at the first scrolled-in mirror and stops before a row that would be cut off by the
    // pane's bottom. HitRow and GetRowPoint rely on this same placement.
    for (int i = std::max(0, GetPageScrollPosition()); i < engine->GetMirrorCount() && top + row <= m_rcPane.bottom;
         ++i) {
        const RECT box{m_rcPane.left, top, m_rcPane.right, top + row};
        DrawMirrorRow(dc, engine, i, box);
        if (box.bottom + row < m_rcPane.bottom) DrawRowSeparator(dc, box.left, box.top, box.right, box.bottom);
        top += row;
    }
}

void CMirrorsPane::DrawMirrorRow(CDC* dc, CDownloadEngine* engine, int mirror, const RECT& box) {
    MirrorInfo info;
    if (!engine->GetMirror(mirror, info)) return;
    HDC hdc = dc->m_hDC;
    const RECT text{box.left + PxX(4), box.top + PxY(2), box.right - PxX(4), box.bottom - PxY(4)};
    const bool selected = (info.dwSourceFlags & kSourceMarked) != 0;
    const int side = RowSideIcon();

    const bool hiDpi = IsHighResolution();
    const int t = hiDpi ? 14 : 7;
    const int markerTop = text.top + (text.bottom - text.top) / 2 - (hiDpi ? 7 : 3);
    DrawTriangleMarker(dc, text.left + PxX(4), markerTop, text.left + PxX(4) + t, markerTop + t, g_Theme.clrBtnFace, 2,
                       t);

    HGDIOBJ oldFont = SelectObject(hdc, (selected ? g_Theme.fontBold : g_Theme.fontNormal).m_hObject);
    const COLORREF colour = selected ? g_Theme.clrCaptionText : g_Theme.clrWindowText;
    CString address = addressOf(info);
    const int room = text.right - text.left - side;
    // Each pass drops four characters and adds three dots, so the text gets one shorter:
    // "abcdefgh" becomes "abcd...", then "abc...". The length test ends the loop at "..." even if
    // that is still too wide.
    while (address.GetLength() > 3 && MeasureText(hdc, address).cx > room)
        address = address.Left(address.GetLength() - 4) + u"...";
    DrawClippedText(hdc, text.left + side, text.top + PxY(2), text, address, colour);
    // Measured while the address font is still selected, because the second line is placed below
    // this height.
    const int firstHeight = MeasureText(hdc, address).cy;

    SelectObject(hdc, g_Theme.fontSmall.m_hObject);
    const CString rate = FormatRate(engine, mirror), status = FormatStatus(engine, mirror);
    CString second;
    if (status.IsEmpty())
        second.Format(LoadText(IDS_MIRROR_RATE), static_cast<LPCTSTR>(rate));
    else
        second.Format(LoadText(IDS_MIRROR_RATE_AND_STATUS), static_cast<LPCTSTR>(rate), static_cast<LPCTSTR>(status));
    DrawClippedText(hdc, text.left + side, text.top + firstHeight + PxY(2), text, second, colour);
    SelectObject(hdc, oldFont);
}

// Gives a mirror's speed as a percentage of the base time over its own round-trip time. The base
// is the host's time or, if that is unmeasured, the smallest among the mirrors. With a base of 50,
// a mirror at 200 shows "25%" and one at 150 shows "33.3%", as three significant digits are kept.
CString CMirrorsPane::FormatRate(CDownloadEngine* engine, int mirror) {
    LONG base = engine->GetHostRtt();
    if (base == -1) {
        // Unmeasured mirrors (-1) compare as the largest value and so never become the base.
        DWORD smallest = 0xFFFFFFFFu;
        for (int i = 0; i < engine->GetMirrorCount(); ++i)
            smallest = std::min(smallest, static_cast<DWORD>(engine->GetMirrorRtt(i)));
        base = static_cast<LONG>(smallest);
    }
    const LONG rtt = engine->GetMirrorRtt(mirror);
    // Zero and -1 are dealt with before the division: zero would divide by zero, and -1 is no time
    // at all. If no mirror is measured the base is -1 too, but then each one returns here as
    // unknown.
    if (rtt == 0) return CString(u"local");
    if (rtt == -1) {
        CString unknown;
        unknown.LoadString(IDS_UNKNOWN_RATE);
        return unknown;
    }
    CString text;
    text.Format(u"%.*g%%", 3, static_cast<double>(base) / static_cast<double>(rtt) * 100.0);
    return text;
}

// An empty text for no sections makes DrawMirrorRow choose the wording without a status.
CString CMirrorsPane::FormatStatus(CDownloadEngine* engine, int mirror) {
    const int sections = engine->CountSectionsOnMirror(mirror);
    CString text;
    if (sections != 0) text.Format(u"%d", sections);
    return text;
}

void CMirrorsPane::OnPaintHeader(CDC* dc, const RECT& rect) {
    DrawHeaderText(dc, rect);
    m_nHeaderButtonRight = ShowsTopBar() ? DrawSubPaneButtons(dc, rect, kButtons, m_nFocus, m_rcButtons) : 0;
}

void CMirrorsPane::DrawHeaderText(CDC* dc, const RECT& rect) {
    RECT title{};
    DrawDetailHeaderText(dc, rect, IDS_MIRRORS, nullptr, &title);
    if (!ShowsTopBar() || IsIdle()) return;
    HDC hdc = dc->m_hDC;
    HGDIOBJ oldFont = SelectObject(hdc, g_Theme.fontSmall.m_hObject);
    const CString busy(u"******");
    const int top = title.bottom - PxY(4);
    const RECT box{title.left, top, rect.right, top + PxY(2) + MeasureText(hdc, busy).cy};
    DrawClippedText(hdc, box.left, box.top, box, busy, g_Theme.clrWindowText);
    SelectObject(hdc, oldFont);
}

// ---- Rows and selection ---------------------------------------------------------------------------------------

int CMirrorsPane::HitRow(int x, int y) {
    if (x < m_rcPane.left || x >= m_rcPane.right) return -1;
    const int row = SummaryRowHeight();
    const RECT summary = SummaryRowRect(m_rcPane);
    if (y >= summary.top && y < summary.bottom) return 0;
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    if (!engine) return -1;
    int top = RowsTop();
    // The same walk as in DrawMirrorRows, so the hit is the row drawn at that height. A row that
    // would not fit was not drawn and is not hit.
    for (int i = std::max(0, GetPageScrollPosition()); i < engine->GetMirrorCount() && top + row <= m_rcPane.bottom;
         ++i) {
        if (y >= top && y < top + row) return i + 1;
        top += row;
    }
    return -1;
}

bool CMirrorsPane::GetRowPoint(int row, POINT& point) {
    const int middle = (m_rcPane.left + m_rcPane.right) / 2, height = SummaryRowHeight();
    if (row == 0) {
        const RECT summary = SummaryRowRect(m_rcPane);
        point = POINT{middle, (summary.top + summary.bottom) / 2};
        return true;
    }
    // The row's place below the summary. Scrolled to position 3, row 5 gives 5 - 1 - 3 = 1, the
    // second mirror row shown. For a row out of sight the result is false and point is left
    // untouched.
    const int shown = row - 1 - GetPageScrollPosition();
    const int top = RowsTop() + shown * height;
    if (row < 0 || shown < 0 || top + height > m_rcPane.bottom) return false;
    point = POINT{middle, top + height / 2};
    return true;
}

// Adds one mirror to the marks and leaves the others alone; callers wanting a single selection
// clear first. Row 0 and rows past the last mirror are ignored.
void CMirrorsPane::SelectRow(int row) {
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    if (!engine || row < 1 || row > engine->GetMirrorCount()) return;
    engine->SetMirrorMarked(row - 1, TRUE);
    // Counted again rather than increased, as the mirror may already have been marked.
    m_nSelected = countMarked(engine);
}

void CMirrorsPane::ClearSelection() {
    m_nSelected = 0;
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    if (!engine) return;
    for (int i = 0; i < engine->GetMirrorCount(); ++i) engine->SetMirrorMarked(i, FALSE);
}

void CMirrorsPane::ClickRow(int row) {
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    if (!engine) return;
    if (GetKeyState(VK_SHIFT) < 0) {
        const int step = row >= m_nFocus ? 1 : -1;
        // Marks from the focused row to the clicked one, both included, in either direction: focus
        // 5 and a click on 3 mark 5, 4 and 3. A focus on the summary or on no row starts at 1.
        // Earlier marks stay.
        for (int r = std::max(1, m_nFocus); r != row + step && r >= 1; r += step) SelectRow(r);
        m_nFocus = row;
    } else if (GetKeyState(VK_CONTROL) < 0) {
        m_nFocus = row;
        engine->SetMirrorMarked(row - 1, !isMarked(engine, row - 1));
        m_nSelected = countMarked(engine);
    } else {
        ClearSelection();
        m_nFocus = row;
        SelectRow(row);
    }
    EnsureVisible();
}

// Scrolls just far enough to bring the focused row into view. With 8 visible rows and position 0,
// focus 12 scrolls to 4, while a focus above the first row shown puts that row at the top.
void CMirrorsPane::EnsureVisible() {
    if (m_nFocus < 0) return;
    if (m_nFocus > 0) {
        const int height = SummaryRowHeight();
        const int visible = (m_rcPane.bottom - m_rcPane.top - height) / height - 1;
        const int first = GetPageScrollPosition();
        if (m_nFocus - 1 < first)
            SetPageScrollPosition(m_nFocus - 1);
        else if (m_nFocus > first + visible)
            SetPageScrollPosition(std::max(0, m_nFocus - visible));
    }
    InvalidatePageView(FALSE);
}

// ---- Input ----------------------------------------------------------------------------------------------------

int CMirrorsPane::OnTap(int x, int y, UINT flags) {
    if (IsInSubPane(m_rcPane, x, y)) {
        const int row = HitRow(x, y);
        if (row == 0) {
            ReturnToDownloadList();
            m_nFocus = 0;
        } else if (row > 0) {
            m_bDrag = 1;
            ClickRow(row);
        } else {
            // A tap below the rows drops both the focus and the marks, but still counts as handled
            // because it lies in the pane.
            m_nFocus = kFocusNone;
            ClearSelection();
            InvalidatePageView(FALSE);
        }
        if ((flags & MK_LBUTTON) && m_nSelected > 0) m_bDrag = 1;
        return 1;
    }
    return TapSubPaneButton(m_rcButtons, kButtons, x, y) ? 1 : 0;
}

int CMirrorsPane::OnMouseMove(int x, int y) {
    const int row = HitRow(x, y);
    if (row > 0) {
        // Rows passed over are added to the marks; moving back over them unmarks none.
        SelectRow(row);
        InvalidatePageView(FALSE);
        return 1;
    }
    return m_bDrag ? 1 : 0;
}

void CMirrorsPane::OnContextMenu(int x, int y) {
    if (!IsInSubPane(m_rcPane, x, y)) return;
    // A lone mark gives way to the row under the pointer, while several marks are kept and that
    // row joins them, so the menu can act on the group.
    if (m_nSelected == 1 && m_nFocus > 0) ClearSelection();
    const int row = HitRow(x, y);
    if (row > 0) SelectRow(row);
    InvalidatePageView(FALSE);
    ShowMenuAt(x, y, row);
}

void CMirrorsPane::ShowMenuAt(int x, int y, int row) {
    if (row <= 0) m_nFocus = 0;
    HMENU menu = BeginSubPaneMenu(row <= 0);
    if (!menu) return;
    AppendMenu(menu, MF_STRING, ID_ADD_MIRROR, LoadText(IDS_ADD_MIRROR));
    AppendMenu(menu, MF_STRING, ID_DELETE_MIRROR, LoadText(IDS_DELETE_MIRROR));
    // Rating and search are offered only when idle, as StartWork would refuse them during another
    // run.
    if (IsIdle()) {
        AppendMenu(menu, MF_STRING, ID_RATE_MIRRORS, LoadText(IDS_RATE_MIRRORS));
        AppendMenu(menu, MF_STRING, ID_SEARCH_MIRRORS, LoadText(IDS_SEARCH_MIRRORS));
    }
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, ID_CLOSE_DETAIL, LoadText(IDS_CLOSE_DETAIL));
    TrackSubPaneMenu(menu, x, y);
}

int CMirrorsPane::OnKey(UINT key) {
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    if (!engine) return 0;
    const DetailKey taken = TakeDetailKey(key, m_nFocus, engine->GetMirrorCount(), kButtons);
    if (taken == DetailKey::kRefused || taken == DetailKey::kOther) return 0;
    if (taken == DetailKey::kEnter) {
        // The pane's middle is the fallback: GetRowPoint changes it only when the focused row is
        // in view.
        POINT at{(m_rcPane.left + m_rcPane.right) / 2, (m_rcPane.top + m_rcPane.bottom) / 2};
        if (m_nFocus >= 0) GetRowPoint(m_nFocus, at);
        ShowMenuAt(at.x, at.y, m_nFocus);
    }
    // A key that gets this far reduces the selection to the focused row, or to nothing when the
    // focus is not on a mirror.
    ClearSelection();
    if (m_nFocus > 0) {
        SelectRow(m_nFocus);
        EnsureVisible();
    }
    InvalidatePageView(FALSE);
    return 1;
}

// ---- Commands and their threads -------------------------------------------------------------------------------

void CMirrorsPane::DeleteSelectedMirrors() {
    CString about;
    about.LoadString(IDS_MIRROR_ABOUT_TO_DELETE);
    AppLog().LogText(LOG_INFO, about);
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    if (!engine) return;
    std::vector<int> selected;
    for (int i = 0; i < engine->GetMirrorCount(); ++i)
        if (isMarked(engine, i)) selected.push_back(i);
    bool refused = false;
    // Goes from the highest index down, so that a removal cannot shift the ones still to come: of
    // 2 and 5, 5 goes first. One refusal does not stop the rest, and the user is told once at the
    // end.
    for (auto i = selected.rbegin(); i != selected.rend(); ++i) refused |= engine->RemoveMirror(*i) == 0;
    m_nSelected = countMarked(engine);
    InvalidatePageView(FALSE);
    if (!refused) return;
    CString text;
    text.LoadString(IDS_MIRRORS_DELETE_FAILED);
    CWnd* view = GetPageView();
    MessageBox(view ? view->m_hWnd : nullptr, text, u"Vexo", MB_OK | MB_ICONEXCLAMATION);
}

void CMirrorsPane::StartSpeedTest() { StartWork(false); }

void CMirrorsPane::StartMirrorSearch() {
    CRefPtr hold;
    CDownloadEngine* engine = CurrentDownloadEngine(hold);
    // A download that already has a search result is not searched again.
    if (!engine || engine->HasMirrorSearchResult()) return;
    StartWork(true);
    InvalidatePageView(FALSE);
}

// One test or search at a time: a new one starts only when the last one's threads have ended, so a late worker
// of an earlier run can never mark a later one done.
void CMirrorsPane::StartWork(bool search) {
    CRefPtr download = g_DownloadListPane.GetCurrentDownload();
    if (!jobOf(download) || HasRunningWork()) return;
    LONG idle = 1;
    // Claims the idle flag in one step, so of two callers arriving together only one starts a run.
    if (!m_bIdle.compare_exchange_strong(idle, 0)) return;
    auto work = std::make_unique<Work>(Work{this, download, search});
    // Counted before the thread exists, since it could otherwise finish and count itself down
    // before being counted.
    ++m_nLiveThreads;
    HANDLE thread = CreateThread(nullptr, 0, &CMirrorsPane::ControlProc, work.get(), 0, nullptr);
    if (!thread) {
        // Both the count and the idle flag are put back, or later starts would be refused. The
        // work is still owned here and is freed on return.
        --m_nLiveThreads;
        m_bIdle.store(1);
        return;
    }
    work.release();  // the controlling thread owns it now
    CloseHandle(thread);
}

DWORD WINAPI CMirrorsPane::ControlProc(LPVOID argument) {
    std::unique_ptr<Work> work(static_cast<Work*>(argument));
    CMirrorsPane* pane = work->pane;
    InvalidatePageView(FALSE);
    HANDLE worker = CreateThread(nullptr, 0, &CMirrorsPane::WorkerProc, work.get(), 0, nullptr);
    if (!worker) {
        pane->m_bIdle.store(1);
    } else {
        DWORD waited = WAIT_TIMEOUT;
        // Ends when the idle flag is set, by the worker as it finishes or by a stop request, or
        // when the worker itself ends. If the flag is set before the first wait, waited keeps
        // WAIT_TIMEOUT and the worker is treated as still running.
        while (!pane->IsIdle() && (waited = WaitForSingleObject(worker, kPollMs)) == WAIT_TIMEOUT) {}
        if (pane->IsIdle()) {
            vxD* job = jobOf(work->download);
            if (work->search && job->IsQueryingInfo()) job->CancelQuery();
            job->Stop();
            if (waited == WAIT_TIMEOUT) {
                // Left while the worker runs: end its search or timing too, which a stopped download has none
                // of its own threads to cancel.
                job->GetEngine()->CancelMirrorWork();
                // No time limit here: the worker uses the work object that this thread owns and is
                // about to free.
                WaitForSingleObject(worker, INFINITE);
            }
        }
        CloseHandle(worker);
    }
    InvalidatePageView(FALSE);
    // Releases the download before the count drops. After the decrement the pane may be destroyed,
    // so nothing may touch it or the work any more; pane was copied out earlier because work is
    // gone by then.
    work.reset();
    --pane->m_nLiveThreads;
    return 0;
}

DWORD WINAPI CMirrorsPane::WorkerProc(LPVOID argument) {
    auto* work = static_cast<Work*>(argument);
    // A stop may come before the worker gets going, and then the job is not started at all.
    if (work->pane->IsIdle()) return 0;
    vxD* job = jobOf(work->download);
    if (work->search)
        job->SearchMirrors();
    else
        job->MeasureMirrors();
    work->pane->m_bIdle.store(1);
    return 0;
}
