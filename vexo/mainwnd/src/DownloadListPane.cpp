// The Downloads list: its rows under the list lock, their marks and focus, the filters that choose them, the sub-pane
// the page shows, sorting, moving and the commands on the marked rows.
#include "DownloadListPane.h"
#include "DownloadListOrder.h"
#include "CommandIds.h"
#include "TextIds.h"

#include "DownloadsManager.h"
#include "MainView.h"
#include "PageView.h"
#include "Scaling.h"
#include "Settings.h"

#include "plat/MessageBox.h"
#include "plat/Strings.h"

#include <algorithm>
#include <string>
#include <vector>

CDownloadListPane g_DownloadListPane;

namespace {

constexpr int kRowUnit = 22;

bool sameEntry(const CRefPtr& a, const CRefPtr& b) { return a.Get() == b.Get(); }

CDownloadHandle* handleOf(CDownloadEntry* entry) { return entry ? entry->GetHandle() : nullptr; }
bool hasJob(CDownloadHandle* handle) { return handle && handle->GetJob(); }

void sendToView(UINT message, WPARAM wParam, LPARAM lParam) {
    if (CWnd* view = GetPageView(); view && view->m_hWnd) view->SendMessage(message, wParam, lParam);
}

}  // namespace

CDownloadListPane::CDownloadListPane() = default;

CDownloadListPane::~CDownloadListPane() = default;

int CDownloadListPane::rowUnit() const { return ScaleY(kRowUnit); }
int CDownloadListPane::rowPitch() const { return 3 * rowUnit() / 2; }
// As walkShownRows places them: from below the header, each whole row, and the first one always.
int CDownloadListPane::visibleRows() const {
    const int header = g_Settings.General.bShowTopBar.load() ? 3 * rowUnit() : rowUnit();
    return std::max(1, (m_rcPane.bottom - header - ScaleY(2)) / std::max(1, rowPitch()));
}

int CDownloadListPane::scrollPosition() const {
    SCROLLINFO info;
    return GetPageScrollInfo(info) ? info.nPos : 0;
}

void CDownloadListPane::setScrollPosition(int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_POS;
    info.nPos = position;
    SetPageScrollInfo(info, TRUE);
}

int CDownloadListPane::GetHeaderHeight() {
    m_bTopBar = g_Settings.General.bShowTopBar.load() ? 1 : 0;
    return m_bTopBar ? 3 * rowUnit() : rowUnit();
}

void CDownloadListPane::Layout(const RECT& page) {
    const bool resized = page.bottom - page.top != m_rcLaidOut.bottom - m_rcLaidOut.top;
    m_rcLaidOut = page;
    m_rcPane = page;
    m_bScrollBarOwned = true;
    applyScrollRange();
    // A turn keeps the top row, which may leave the selected row below a shorter page.
    if (resized && validRow(m_nFocus)) EnsureFocusVisible();
    m_nSortColumn = static_cast<int>(g_Settings.Downloads.dwSort.load());
}

void CDownloadListPane::applyScrollRange() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    const int rows = GetRowCount();
    const int pageRows = std::max(0, (m_rcLaidOut.bottom - m_rcLaidOut.top) / std::max(1, rowPitch()) - 1);
    info.nPage = static_cast<UINT>(pageRows);
    // The last position is the range's end less the page plus one; with less than two rows to a page (a landscape
    // screen under the top bar) it would lie past the last row and show an empty list, so the range then ends at
    // the last row.
    info.nMax = pageRows < 2 ? std::max(0, rows - 1) : rows;
    SetPageScrollInfo(info, TRUE);
}

// Rows come and go while the list is shown (an add, a delete, a restart), not only at a layout: the bar and the
// page follow each change, once a batch of them ends.
void CDownloadListPane::rowCountChanged() {
    if (!m_bScrollBarOwned || m_nUpdateDepth != 0) return;
    applyScrollRange();
    InvalidatePageView(FALSE);
}

// ---- Rows ------------------------------------------------------------------------------------------------------

CDownloadEntry* CDownloadListPane::entryAt(int index) const {
    return validRow(index) ? EntryOf(m_rows[static_cast<size_t>(index)]) : nullptr;
}

bool CDownloadListPane::isMarked(int index) const {
    CDownloadEntry* entry = entryAt(index);
    return entry && entry->HasFlag(kEntryRowMarked);
}

void CDownloadListPane::ClearList() {
    {
        CMutexLockGuard hold(m_lock);
        m_rows.clear();
        m_markedRows.clear();
        m_nMarked = 0;
    }
    rowCountChanged();
}

void CDownloadListPane::BeginUpdate() {
    m_lock.Lock();
    ++m_nUpdateDepth;
}

void CDownloadListPane::EndUpdate() {
    --m_nUpdateDepth;
    m_lock.Unlock();
    rowCountChanged();
}

void CDownloadListPane::AddDownload(const CRefPtr& download, BOOL show, BOOL atTop) {
    if (!EntryOf(download)) return;
    {
        CMutexLockGuard hold(m_lock);
        m_rows.insert(atTop ? m_rows.begin() : m_rows.end(), download);
        if (EntryOf(download)->HasFlag(kEntryRowMarked)) noteMarked(download);
    }
    rowCountChanged();
    if (show) ShowDownload(download);
}

void CDownloadListPane::AddDownloadIfMissing(const CRefPtr& download, BOOL show) {
    if (FindDownload(download) < 0) AddDownload(download, show, FALSE);
}

void CDownloadListPane::RemoveDownload(const CRefPtr& download) {
    {
        CMutexLockGuard hold(m_lock);
        const int index = FindDownload(download);
        if (index < 0) return;
        // The count keeps matching the marked rows shown.
        if (isMarked(index)) forgetMarked(EntryOf(download));
        m_rows.erase(m_rows.begin() + index);
    }
    rowCountChanged();
}

int CDownloadListPane::FindDownload(const CRefPtr& download) {
    // From the end: the rows looked for after an add or a restart are the last ones.
    const auto found =
        std::find_if(m_rows.rbegin(), m_rows.rend(), [&](const CRefPtr& row) { return sameEntry(row, download); });
    return found == m_rows.rend() ? -1 : static_cast<int>(m_rows.rend() - found) - 1;
}

void CDownloadListPane::ShowDownload(const CRefPtr&) {
    if (m_nFocus >= 0) EnsureFocusVisible();
}

void CDownloadListPane::SelectOnly(const CRefPtr& download) {
    ClearMarks();
    m_nFocus = FindDownload(download);
    MarkRow(m_nFocus);
    ShowDownload(download);
}

std::vector<CRefPtr> CDownloadListPane::GetShownDownloads() {
    CMutexLockGuard hold(m_lock);
    return m_rows;
}

CDownloadFilter* CDownloadListPane::GetGroupFilter() {
    const DWORD groupId = g_Settings.Downloads.dwCurrentGroupID.load();
    if (groupId == kAllGroups) return &m_allGroups;
    m_groupFilter.SetGroup(g_DownloadsManager.Groups().FindGroupById(groupId));
    return &m_groupFilter;
}

CDownloadFilter* CDownloadListPane::GetStateFilter() {
    switch (m_nStateFilter) {
        case 0: return &m_allStates;
        case 1: return &m_completed;
        case 2: return &m_running;
        case 3: return &m_idle;
        case 4: return &m_scheduled;
        default: return nullptr;
    }
}

// ---- Marks and focus ---------------------------------------------------------------------------------------------

void CDownloadListPane::noteMarked(const CRefPtr& download) {
    m_markedRows.push_back(download);
    m_nMarked = static_cast<int>(m_markedRows.size());
}

void CDownloadListPane::forgetMarked(const CDownloadEntry* entry) {
    std::erase_if(m_markedRows, [entry](const CRefPtr& row) { return EntryOf(row) == entry; });
    m_nMarked = static_cast<int>(m_markedRows.size());
}

void CDownloadListPane::MarkRow(int index) {
    CDownloadEntry* entry = entryAt(index);
    if (!entry || entry->HasFlag(kEntryRowMarked)) return;
    entry->SetFlags(kEntryRowMarked);
    noteMarked(m_rows[static_cast<size_t>(index)]);
}

void CDownloadListPane::ToggleMark(int index) {
    CDownloadEntry* entry = entryAt(index);
    if (!entry) return;
    if (!entry->HasFlag(kEntryRowMarked)) {
        MarkRow(index);
        return;
    }
    entry->ClearFlags(kEntryRowMarked);
    forgetMarked(entry);
}

void CDownloadListPane::ClearMarks() {
    for (const CRefPtr& row : m_markedRows) EntryOf(row)->ClearFlags(kEntryRowMarked);
    m_markedRows.clear();
    m_nMarked = 0;
}

bool CDownloadListPane::GetMarkedDownloads(std::vector<CRefPtr>& marked) {
    if (m_markedRows.empty()) return false;
    if (m_markedRows.size() == 1) {
        marked.push_back(m_markedRows.front());
        return true;
    }
    for (const CRefPtr& row : m_rows)
        if (EntryOf(row)->HasFlag(kEntryRowMarked)) marked.push_back(row);
    return !marked.empty();
}

CRefPtr CDownloadListPane::GetFocusedDownload() {
    return validRow(m_nFocus) ? m_rows[static_cast<size_t>(m_nFocus)] : CRefPtr();
}

void CDownloadListPane::EnsureFocusVisible() {
    if (m_nFocus < 0) return;
    const int shown = visibleRows();
    const int position = scrollPosition();
    if (m_nFocus < position)
        setScrollPosition(m_nFocus);
    else if (m_nFocus > position + shown - 1)
        setScrollPosition(std::max(0, m_nFocus - (shown - 1)));
    // Off its page the list shows nothing; the view's bar it moved may show on the page that does.
    if (m_bScrollBarOwned || scrollPosition() != position) InvalidatePageView(TRUE);
}

// ---- The current download and the sub-panes ---------------------------------------------------------------------

CRefPtr CDownloadListPane::GetCurrentDownload() {
    std::lock_guard<std::mutex> hold(m_currentLock);
    return m_current;
}

void CDownloadListPane::SetCurrentDownload(const CRefPtr& download) {
    CRefPtr previous;
    {
        std::lock_guard<std::mutex> hold(m_currentLock);
        previous = m_current;
        m_current = download;
    }
    // The old reference goes outside the lock: its release may end the download.
}

void CDownloadListPane::OpenDetail() {
    if (!validRow(m_nFocus)) return;
    if (m_nLastSubPane == kSubPaneList) m_nLastSubPane = kSubPaneProgress;
    m_nSubPane = m_nLastSubPane;
    SetCurrentDownload(m_rows[static_cast<size_t>(m_nFocus)]);
    sendToView(WM_SIZE, kLayoutOnlySize, 0);
}

void CDownloadListPane::SetSubPane(int index) {
    m_nSubPane = std::clamp(index, static_cast<int>(kSubPaneList), static_cast<int>(kSubPaneDetail));
    if (m_nSubPane != kSubPaneList) m_nLastSubPane = m_nSubPane;
}

// ---- Sorting and moving ------------------------------------------------------------------------------------------

int SortColumnOf(UINT id) {
    for (int column = 0; column < kColumnCount; ++column)
        if (kSortCommands[column] == id) return column;
    return -1;
}

void CDownloadListPane::OnSortCommand(UINT id) {
    const int column = SortColumnOf(id);
    if (column < 0) return;
    if (m_nSortDirection != kSortNone && column == m_nSortColumn) {
        m_nSortDirection = m_nSortDirection == kSortAscending ? kSortDescending : kSortAscending;
    } else {
        m_nSortColumn = column;
        g_Settings.Downloads.dwSort.store(static_cast<DWORD>(column));
        if (m_nSortDirection == kSortNone) m_nSortDirection = kSortDescending;
    }
    SortRows();
    SetCurrentDownload(CRefPtr());
}

void CDownloadListPane::SortRows() {
    if (m_rows.size() < 2 || m_nSortColumn < 0 || m_nSortColumn >= kColumnCount) return;
    const std::vector<CRefPtr> before = m_rows;
    const CRefPtr focused = GetFocusedDownload();
    const int direction = m_nSortDirection == kSortNone ? kSortDescending : m_nSortDirection;
    const std::vector<size_t> order = SortedRowOrder(before, m_nSortColumn, direction);
    {
        CMutexLockGuard hold(m_lock);
        for (size_t i = 0; i < order.size(); ++i) m_rows[i] = before[order[i]];
    }
    g_DownloadsManager.ApplyListOrder(before, m_rows, TRUE);
    // The focus stays with its download, which the commands on the focused row act on.
    if (focused) {
        m_nFocus = FindDownload(focused);
        EnsureFocusVisible();
    }
}

void CDownloadListPane::MoveMarkedRows(int kind) {
    const int count = GetRowCount();
    std::vector<int> moving;
    int anchor = -1;
    for (int index = 0; index < count; ++index) {
        if (!isMarked(index)) continue;
        if (kind == kMoveShiftUp && index == 0) {
            anchor = 0;
            continue;
        }
        if (kind == kMoveShiftDown && index == count - 1) {
            anchor = index;
            continue;
        }
        moving.push_back(index);
        if (anchor >= 0) continue;
        if (kind == kMoveToTop) anchor = 0;
        if (kind == kMoveToBottom) anchor = count - 1;
        if (kind == kMoveShiftUp) anchor = index - 1;
        if (kind == kMoveShiftDown && static_cast<int>(moving.size()) == m_nMarked) anchor = index + 1;
    }
    if (moving.empty() || anchor < 0 || anchor >= count) return;

    DownloadSet set;
    for (int index : moving) set.push_back(m_rows[static_cast<size_t>(index)]);
    CRefPtr target;
    BOOL before = TRUE;
    switch (kind) {
        case kMoveToTop: target = g_DownloadsManager.GetDownload(0); break;
        case kMoveToBottom:
            target = g_DownloadsManager.GetDownload(g_DownloadsManager.GetCount() - 1);
            before = FALSE;
            break;
        default:
            target = m_rows[static_cast<size_t>(anchor)];
            before = kind == kMoveShiftUp;
            break;
    }
    if (target) g_DownloadsManager.MoveDownloads(set, target, before);

    const int moved = static_cast<int>(set.size());
    {
        CMutexLockGuard hold(m_lock);
        for (auto index = moving.rbegin(); index != moving.rend(); ++index) m_rows.erase(m_rows.begin() + *index);
        if (kind == kMoveToBottom || kind == kMoveShiftDown) anchor -= moved - 1;
        m_rows.insert(m_rows.begin() + anchor, set.begin(), set.end());
    }
    ClearMarks();
    m_nFocus = kind == kMoveShiftUp || kind == kMoveToTop ? anchor : anchor + moved - 1;
    for (int index = anchor; index < anchor + moved; ++index) MarkRow(index);
    EnsureFocusVisible();
}

// ---- Commands on the marked rows -------------------------------------------------------------------------------

void CDownloadListPane::StartMarked() {
    if (m_nMarked <= 0) return;
    DownloadSet marked, startable;
    GetMarkedDownloads(marked);
    for (const CRefPtr& download : marked) {
        CDownloadHandle* handle = handleOf(EntryOf(download));
        if (hasJob(handle) && !handle->IsRunning() && !handle->IsComplete()) startable.push_back(download);
    }
    g_DownloadsManager.StartDownloads(startable, TRUE);
}

void CDownloadListPane::StopMarked() {
    if (m_nMarked <= 0) return;
    DownloadSet marked, running;
    GetMarkedDownloads(marked);
    for (const CRefPtr& download : marked) {
        CDownloadEntry* entry = EntryOf(download);
        CDownloadHandle* handle = handleOf(entry);
        if (hasJob(handle) && handle->IsRunning())
            running.push_back(download);
        else if (entry->m_dwWaiting.load())
            entry->m_dwWaiting.store(0);
    }
    if (!running.empty()) g_DownloadsManager.StopDownloads(running, TRUE);
}

// Deleting a finished download leaves its file where it is: the question says so when that is the case.
bool CDownloadListPane::anyMarkedFinished() {
    DownloadSet marked;
    GetMarkedDownloads(marked);
    for (const CRefPtr& download : marked) {
        CDownloadHandle* handle = handleOf(EntryOf(download));
        if (hasJob(handle) && handle->IsComplete() && handle->HasLocalFile()) return true;
    }
    return false;
}

void CDownloadListPane::DeleteMarked(bool force) {
    if (m_nMarked <= 0) return;
    if (force || g_Settings.Downloads.bConfirmDel.load()) {
        CString question;
        question.LoadString(IDS_CONFIRM_DELETE);
        if (anyMarkedFinished()) {
            CString kept;
            kept.LoadString(IDS_FINISHED_FILES_KEPT);
            question += u"\n" + kept;
        }
        CWnd* view = GetPageView();
        if (MessageBox(view ? view->m_hWnd : nullptr, question, u"Vexo", MB_YESNO | MB_ICONQUESTION) != IDYES) {
            InvalidatePageView(TRUE);
            return;
        }
    }
    DownloadSet marked;
    GetMarkedDownloads(marked);
    SetCurrentDownload(CRefPtr());
    // A set the manager refuses is told to the user by the manager. Those it went through before it stopped (a
    // question cancelled) are out of its list: their rows go, the others stay as they are.
    const int gone = g_DownloadsManager.DeleteDownloads(marked, TRUE, FALSE);
    for (int index = 0; index < gone && index < static_cast<int>(marked.size()); ++index)
        RemoveDownload(marked[static_cast<size_t>(index)]);
}
