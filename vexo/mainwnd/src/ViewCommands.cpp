// The view's menu commands that the main window carries out itself.
#include "MainView.h"

#include "AddNewDownload.h"
#include "AppLog.h"
#include "CommandIds.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "GroupsPane.h"
#include "MainFrame.h"
#include "ManagerUi.h"
#include "ScheduleTask.h"
#include "SchedulerPane.h"
#include "Settings.h"
#include "SubPanes.h"

#include "plat/AfxApp.h"
#include "plat/MessageBox.h"

#include <algorithm>
#include <iterator>

namespace {

// Null when the main window is missing or is no CMainFrame, so callers test the result first.
CMainFrame* mainFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

}  // namespace

void CMainView::OnNewDownload() { CreateManualDownload(); }

int CMainView::CreateManualDownload() {
    CRefPtr download;
    CreateNewDownload(download);
    AppLog().Log(LOG_DEBUG, u"New download initiated...");
    CAddNewDownload dialog(download, nullptr, nullptr, nullptr, this);
    // The window can be gone when DoModal returns, so its handle is kept in a local and the count
    // is lowered only if it still exists. With two dialogs open, the first to close takes the
    // count from 2 to 1 and posts nothing; the last reaches 0 and posts for the held boxes. A
    // failed post leaves the flag false, so a later close tries again.
    const HWND self = m_hWnd;
    ++m_nAddDialogsOpen;
    const INT_PTR answer = dialog.DoModal();
    if (::IsWindow(self) && --m_nAddDialogsOpen == 0 && !m_heldSaveBoxes.empty() && !m_bHeldSaveBoxesPosted)
        m_bHeldSaveBoxesPosted = PostMessage(UM_VIEW_NOTIFY, NOTIFY_SAVE_BOXES, 0) != FALSE;
    if (answer != IDOK) return 0;
    AppLog().Log(LOG_DEBUG, u"Create Manual Download");
    AddDownloadToView(download, dialog.m_bScheduled ? &dialog.m_task : nullptr);
    return 1;
}

void CMainView::AddDownloadToView(const CRefPtr& download, ScheduleTask* task) {
    AddDownloadsToView({download}, task);
    g_DownloadListPane.ShowDownload(download);
}

// Puts the batch in the manager, names it in the optional task, then copies the new tail of the
// manager's list into rows. A null task means no schedule; an empty batch changes nothing, not
// even the task.
void CMainView::AddDownloadsToView(const std::vector<CRefPtr>& batch, ScheduleTask* task) {
    if (batch.empty()) return;
    if (task) {
        task->FreeData();
        task->dwAction = TASK_START_DOWNLOADS;
    }
    // Held until the list is filled, so the manager's threads see the new downloads only complete and the index
    // range below stays valid.
    g_DownloadsManager.Lock();
    for (const CRefPtr& download : batch) {
        const DWORD id = g_DownloadsManager.AddDownload(download, FALSE, FALSE);
        if (task) task->GetIds().AddTail(id);
    }
    // Enabled after the loop, so the task already holds every id when it goes to the scheduler
    // pane.
    if (task) g_SchedulerPane.EnableTask(*task);
    // Only the first download is matched: the batch is shown or left out as a whole, so its
    // downloads should belong together.
    if (g_DownloadListPane.GetGroupFilter()->Match(batch.front())) {
        const int count = static_cast<int>(batch.size());
        AppLog().Log(LOG_DEBUG, u"%i Downloads Added to list", count);
        // The batch is taken to be the tail of the manager's list: 3 added to 7 give end 10 and
        // first 7, and rows 7 to 9 are filled.
        const int end = g_DownloadsManager.GetCount();
        const int first = end - count;
        AppLog().Log(LOG_DEBUG, u"%i - %i", first, end);
        g_DownloadListPane.BeginUpdate();
        for (int i = first; i < end; ++i) g_DownloadListPane.AddDownload(g_DownloadsManager.GetDownload(i), FALSE, FALSE);
        g_DownloadListPane.EndUpdate();
        if (!EntryOf(batch.front())->HasFlag(kEntryKeepSelection | kEntryKeepSelection2)) {
            // The last one added becomes the focused, marked row.
            g_DownloadListPane.SelectOnly(g_DownloadsManager.GetDownload(end - 1));
        }
    }
    g_DownloadsManager.Unlock();
    g_DownloadsManager.ProcessQueue();
    g_GroupsPane.Rebuild();
}

void CMainView::OnFullScreen() {
    if (CMainFrame* frame = mainFrame()) frame->OnFullScreen();
    refreshHome();
}

void CMainView::OnHelp() {
    AppLog().Log(LOG_INFO, u"Display Help");
    if (CMainFrame* frame = mainFrame()) frame->OnHelp();
}

void CMainView::OnViewPage(UINT id) {
    // The View menu's commands in the order of the pages they show.
    constexpr UINT kPageCommands[] = {ID_VIEW_HOME, ID_VIEW_DOWNLOADS, ID_VIEW_GROUPS, ID_VIEW_SCHEDULER,
                                      ID_VIEW_LOG,  ID_VIEW_SITES,     ID_VIEW_OPTIONS};
    // The position in the table is the page number: ID_VIEW_GROUPS stands at index 2 and shows
    // page 2, so a new or moved entry must keep to the page order. An unlisted id changes nothing.
    const auto page = std::find(std::begin(kPageCommands), std::end(kPageCommands), id);
    if (page == std::end(kPageCommands)) return;
    m_PageHost.SetPage(static_cast<int>(page - std::begin(kPageCommands)));
    m_PageHost.Layout();
    InvalidateRect(nullptr, FALSE);
}

// A case that breaks reaches the repaint at the end; the mirror commands, unknown ids and a log
// clear without a current download return before it.
void CMainView::OnDetailCommand(UINT id) {
    switch (id) {
        case ID_SHOW_TIME_STAMP: g_Settings.General.bShowTimeStamp.store(!g_Settings.General.bShowTimeStamp.load()); break;
        case ID_LOG_AUTOSCROLL: g_Settings.General.bAutoScroll.store(!g_Settings.General.bAutoScroll.load()); break;
        case ID_LOG_CLEAR: {
            const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
            if (!EntryOf(current)) return;
            ClearDownloadLog(EntryOf(current)->m_log);
            m_PageHost.Layout();
            break;
        }
        case ID_CLOSE_DETAIL:
            ReturnToDownloadList();
            m_PageHost.Layout();
            break;
        case ID_DELETE_MIRROR: g_MirrorsPane.DeleteSelectedMirrors(); return;
        case ID_RATE_MIRRORS: g_MirrorsPane.StartSpeedTest(); return;
        case ID_SEARCH_MIRRORS: g_MirrorsPane.StartMirrorSearch(); return;
        default: return;
    }
    InvalidateRect(nullptr, FALSE);
}
