// The Downloads list: the shown downloads under the pane's lock, their filters and the commands on the marked
// ones. Issue 16 brings its drawing and input.
#include "DownloadListPane.h"

#include "DownloadsManager.h"
#include "SubPanes.h"
#include "PageView.h"
#include "Settings.h"

#include "plat/MessageBox.h"

#include <algorithm>

CDownloadListPane g_DownloadListPane;

namespace {

constexpr UINT kConfirmDeleteText = 6208;

bool sameEntry(const CRefPtr& a, const CRefPtr& b) { return a.Get() == b.Get(); }

}  // namespace

CDownloadListPane::CDownloadListPane() = default;

void CDownloadListPane::Layout(const RECT& page) {}
void CDownloadListPane::Paint(CDC* dc, const RECT& page) { PaintPageName(dc, page, u"Downloads"); }
void CDownloadListPane::Header(CDC* dc, const RECT& header) {}
int CDownloadListPane::Tap(int x, int y, UINT flags) { return 0; }
void CDownloadListPane::Menu(int x, int y) {}
int CDownloadListPane::Move(int x, int y, UINT flags) { return 0; }
int CDownloadListPane::Key(UINT key, UINT repeat, UINT flags) { return 0; }

CDownloadFilter* CDownloadListPane::GetGroupFilter() {
    const DWORD groupId = g_Settings.Downloads.dwCurrentGroupID.load();
    if (groupId == kAllGroups) return &m_allGroups;
    m_groupFilter.SetGroup(g_DownloadsManager.Groups().FindGroupById(groupId));
    return &m_groupFilter;
}

CDownloadFilter* CDownloadListPane::GetStateFilter() {
    switch (m_nStateSelection) {
        case 1: return &m_completed;
        case 2: return &m_running;
        case 3: return &m_idle;
        case 4: return &m_scheduled;
        default: return &m_allStates;
    }
}

void CDownloadListPane::ClearList() {
    CMutexLockGuard hold(m_lock);
    m_shown.clear();
    m_nFirstShown = 0;
    if (m_nFocus >= 0) m_nFocus = -1;
}

void CDownloadListPane::BeginUpdate() {
    m_lock.Lock();
    m_bUpdating = true;
}

void CDownloadListPane::EndUpdate() {
    m_bUpdating = false;
    m_lock.Unlock();
}

void CDownloadListPane::AddDownload(const CRefPtr& download, BOOL atTop, BOOL show) {
    {
        CMutexLockGuard hold(m_lock);
        m_shown.insert(atTop ? m_shown.begin() : m_shown.end(), download);
    }
    if (show) ShowDownload(download);
}

void CDownloadListPane::AddDownloadIfMissing(const CRefPtr& download, BOOL atTop) {
    if (FindDownload(download) < 0) AddDownload(download, atTop, FALSE);
}

void CDownloadListPane::RemoveDownload(const CRefPtr& download) {
    CMutexLockGuard hold(m_lock);
    std::erase_if(m_shown, [&](const CRefPtr& shown) { return sameEntry(shown, download); });
}

int CDownloadListPane::FindDownload(const CRefPtr& download) {
    CMutexLockGuard hold(m_lock);
    const auto found = std::find_if(m_shown.begin(), m_shown.end(),
                                    [&](const CRefPtr& shown) { return sameEntry(shown, download); });
    return found == m_shown.end() ? -1 : static_cast<int>(found - m_shown.begin());
}

void CDownloadListPane::ShowDownload(const CRefPtr& download) {
    if (!GetGroupFilter()->Match(download)) return;
    const int index = FindDownload(download);
    if (index >= 0) m_nFirstShown = index;
    InvalidatePageView(FALSE);
}

std::vector<CRefPtr> CDownloadListPane::GetShownDownloads() {
    CMutexLockGuard hold(m_lock);
    return m_shown;
}

CRefPtr CDownloadListPane::GetCurrentDownload() {
    CMutexLockGuard hold(m_lock);
    return m_nFocus >= 0 && m_nFocus < static_cast<int>(m_shown.size()) ? m_shown[static_cast<size_t>(m_nFocus)]
                                                                        : CRefPtr();
}

bool CDownloadListPane::GetMarkedDownloads(std::vector<CRefPtr>& marked) {
    CMutexLockGuard hold(m_lock);
    for (const CRefPtr& download : m_shown)
        if (EntryOf(download) && EntryOf(download)->HasFlag(kEntryRowMarked)) marked.push_back(download);
    return !marked.empty();
}

void CDownloadListPane::DeleteMarked(bool force) {
    DownloadSet marked;
    if (!GetMarkedDownloads(marked)) return;
    if (force || g_Settings.Downloads.bConfirmDel.load()) {
        CString question;
        question.LoadString(kConfirmDeleteText);
        CWnd* view = GetPageView();
        if (MessageBox(view ? view->m_hWnd : nullptr, question, u"Vexo", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    }
    g_DownloadsManager.DeleteDownloads(marked, TRUE, FALSE);
}

void CDownloadListPane::StartMarked() {
    DownloadSet marked, startable;
    GetMarkedDownloads(marked);
    for (const CRefPtr& download : marked) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        if (handle && !handle->IsRunning() && !handle->IsComplete()) startable.push_back(download);
    }
    if (!startable.empty()) g_DownloadsManager.StartDownloads(startable);
}

void CDownloadListPane::StopMarked() {
    DownloadSet marked, running;
    GetMarkedDownloads(marked);
    for (const CRefPtr& download : marked) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        if (handle && handle->IsRunning())
            running.push_back(download);
        else
            EntryOf(download)->m_dwWaiting.store(0);
    }
    if (!running.empty()) g_DownloadsManager.StopDownloads(running, TRUE);
}
