// The view's side of the Downloads list's commands: the list pane carries them out; moves restart the queue pass
// a second later so that a burst of moves runs it once.
#include "MainView.h"
#include "CommandIds.h"

#include "DownloadListPane.h"
#include "DownloadsManager.h"

namespace {

// "Shift Up", "Shift Down", "To Top", "To Bottom" in command order.
constexpr int kMoveKinds[] = {kMoveShiftUp, kMoveShiftDown, kMoveToTop, kMoveToBottom};

}  // namespace

void CMainView::OnDownloadListCommand(UINT id) {
    CDownloadListPane& list = g_DownloadListPane;
    if (id >= ID_DOWNLOAD_DELETE && id <= ID_DOWNLOAD_START) {
        m_PageHost.OnDownloadCommand(id);
    } else if (id >= ID_SORT_NAME && id <= ID_SORT_DATE) {
        list.OnSortCommand(id);
        InvalidateRect(nullptr, FALSE);
    } else if (id >= ID_SHIFT_UP && id <= ID_TO_BOTTOM) {
        list.MoveMarkedRows(kMoveKinds[id - ID_SHIFT_UP]);
        SetTimer(kQueuePassTimer, kTimerPeriodMs, nullptr);
    } else if (id == ID_DETAIL) {
        list.OpenDetail();
    } else if (id == ID_FORCE_START) {
        std::vector<CRefPtr> marked;
        list.GetMarkedDownloads(marked);
        for (const CRefPtr& download : marked) EntryOf(download)->m_dwWaiting.store(list.GetForceStartValue());
        g_DownloadsManager.ProcessQueue();
        InvalidateRect(nullptr, FALSE);
    }
}
