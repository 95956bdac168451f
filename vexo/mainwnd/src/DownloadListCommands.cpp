// The view's side of the Downloads list's commands: the list pane carries them out; moves restart the queue pass
// a second later so that a burst of moves runs it once.
#include "MainView.h"

#include "DownloadListPane.h"
#include "DownloadsManager.h"

namespace {

constexpr UINT kCommandDelete = 32785;
constexpr UINT kCommandStart = 32787;
constexpr UINT kCommandSortLast = 32805;
constexpr UINT kCommandDetail = 32848;
constexpr UINT kCommandForceStart = 32858;
constexpr UINT kCommandShiftUp = 32859;
constexpr UINT kCommandToBottom = 32862;
// "Shift Up", "Shift Down", "To Top", "To Bottom" in command order.
constexpr int kMoveKinds[] = {kMoveShiftUp, kMoveShiftDown, kMoveToTop, kMoveToBottom};

}  // namespace

void CMainView::OnDownloadListCommand(UINT id) {
    CDownloadListPane& list = g_DownloadListPane;
    if (id >= kCommandDelete && id <= kCommandStart) {
        m_PageHost.OnDownloadCommand(id);
    } else if (id >= kCommandSortFirst && id <= kCommandSortLast) {
        list.OnSortCommand(id);
        InvalidateRect(nullptr, FALSE);
    } else if (id >= kCommandShiftUp && id <= kCommandToBottom) {
        list.MoveMarkedRows(kMoveKinds[id - kCommandShiftUp]);
        SetTimer(kQueuePassTimer, kTimerPeriodMs, nullptr);
    } else if (id == kCommandDetail) {
        list.OpenDetail();
    } else if (id == kCommandForceStart) {
        std::vector<CRefPtr> marked;
        list.GetMarkedDownloads(marked);
        for (const CRefPtr& download : marked) EntryOf(download)->m_dwWaiting.store(list.GetForceStartValue());
        g_DownloadsManager.ProcessQueue();
        InvalidateRect(nullptr, FALSE);
    }
}
