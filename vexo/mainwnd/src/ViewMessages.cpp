// The receiving side of Vexo's own window messages and of the download manager's event callback. Worker threads
// never touch the pages: they post or send one of the three messages to the view, or call the event callback,
// which only notes what changed for the window thread's next repaint and edits the scheduler's task lists under
// their own locks.
#include "MainView.h"
#include "TextIds.h"

#include "AppLog.h"
#include "CommandIds.h"
#include "DownloadEntry.h"
#include "DownloadGroups.h"
#include "DownloadListPane.h"
#include "DownloadSettings.h"
#include "DownloadsManager.h"
#include "MainApp.h"
#include "ManagerPages.h"
#include "ManagerUi.h"
#include "ScheduleTask.h"
#include "Settings.h"
#include "Sites.h"

#include "plat/Files.h"
#include "plat/Ipc.h"
#include "plat/MessageBox.h"
#include "plat/Process.h"
#include "plat/Time.h"

#include <algorithm>

namespace {


// The schedule log's look by level.
struct ScheduleLineLook {
    // A COLORREF is laid out as 0x00BBGGRR: 0x00D2FFFF has full red and green and a little less
    // blue, hence yellow.
    COLORREF background;
    DWORD icon;
};
// The row number is the level. OnScheduleText indexes with it and has the bound 3 and the fallback
// row 2 written out, so both must follow when rows are added or moved.
constexpr ScheduleLineLook kScheduleLineLooks[] = {
    {0x00E6FFE6, 2},  // 0: light green
    {0x00F0F0FA, 3},  // 1: light red
    {0x00D2FFFF, 0},  // 2: light yellow
};

// The local wall-clock time as one number of 100 ns steps since 1601. SystemTimeToFileTime
// converts no time zone, so the result compares correctly with other local times but not with UTC
// file times.
ULONGLONG localFileTimeNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME time{};
    SystemTimeToFileTime(&now, &time);
    // The high half is widened before the shift, since shifting a 32-bit value by 32 would be
    // undefined. High 1 and low 5 give 4294967301.
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

// Each command is listed by its id, also where one handler takes several: a range would route by number, and an id
// renumbered out of it would lose its handler without a word. Only the inert catch-all at the end spans the menu.
BEGIN_MESSAGE_MAP(CMainView, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_KEYDOWN()
    ON_WM_VSCROLL()
    ON_MESSAGE(UM_DOWNLOAD_CHANGED, &CMainView::OnDownloadChanged)
    ON_MESSAGE(UM_VIEW_NOTIFY, &CMainView::OnViewNotify)
    ON_MESSAGE(UM_LOG_MESSAGE, &CMainView::OnLogMessage)
    ON_COMMAND(ID_EXIT, &CMainView::OnExit)
    ON_COMMAND(ID_NEW_DOWNLOAD, &CMainView::OnNewDownload)
    ON_COMMAND(ID_FULL_SCREEN, &CMainView::OnFullScreen)
    ON_COMMAND(ID_HELP_CONTENTS, &CMainView::OnHelp)
    ON_COMMAND_RANGE(ID_VIEW_HOME, ID_VIEW_HOME, &CMainView::OnViewPage)
    ON_COMMAND_RANGE(ID_VIEW_DOWNLOADS, ID_VIEW_DOWNLOADS, &CMainView::OnViewPage)
    ON_COMMAND_RANGE(ID_VIEW_GROUPS, ID_VIEW_GROUPS, &CMainView::OnViewPage)
    ON_COMMAND_RANGE(ID_VIEW_SCHEDULER, ID_VIEW_SCHEDULER, &CMainView::OnViewPage)
    ON_COMMAND_RANGE(ID_VIEW_LOG, ID_VIEW_LOG, &CMainView::OnViewPage)
    ON_COMMAND_RANGE(ID_VIEW_SITES, ID_VIEW_SITES, &CMainView::OnViewPage)
    ON_COMMAND_RANGE(ID_VIEW_OPTIONS, ID_VIEW_OPTIONS, &CMainView::OnViewPage)
    ON_COMMAND_RANGE(ID_GROUP_ADD, ID_GROUP_ADD, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_GROUP_EDIT, ID_GROUP_EDIT, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_GROUP_DELETE, ID_GROUP_DELETE, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_GROUP_SET_DEFAULT, ID_GROUP_SET_DEFAULT, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_GROUP_START_ALL, ID_GROUP_START_ALL, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_GROUP_STOP_ALL, ID_GROUP_STOP_ALL, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_GROUP_DELETE_ALL, ID_GROUP_DELETE_ALL, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_GROUP_DELETE_COMPLETED, ID_GROUP_DELETE_COMPLETED, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_GROUP_EXPLORER, ID_GROUP_EXPLORER, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SCHEDULE_SET_ACTIVE, ID_SCHEDULE_SET_ACTIVE, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SCHEDULE_SET_INACTIVE, ID_SCHEDULE_SET_INACTIVE, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SCHEDULE_DELETE, ID_SCHEDULE_DELETE, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SCHEDULE_PROPERTIES, ID_SCHEDULE_PROPERTIES, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SCHEDULE_CLEAR_LOG, ID_SCHEDULE_CLEAR_LOG, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SCHEDULE_SHOW_LIST, ID_SCHEDULE_SHOW_LIST, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SCHEDULE_SHOW_LOG, ID_SCHEDULE_SHOW_LOG, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_APPLOG_CLEAR, ID_APPLOG_CLEAR, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_APPLOG_VERBOSE, ID_APPLOG_VERBOSE, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_APPLOG_TIME_STAMP, ID_APPLOG_TIME_STAMP, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_APPLOG_DEBUG, ID_APPLOG_DEBUG, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_APPLOG_OUTPUT_TO_FILE, ID_APPLOG_OUTPUT_TO_FILE, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SITE_ADD, ID_SITE_ADD, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SITE_PROPERTIES, ID_SITE_PROPERTIES, &CMainView::OnPageCommand)
    ON_COMMAND_RANGE(ID_SITE_DELETE, ID_SITE_DELETE, &CMainView::OnPageCommand)
    ON_COMMAND(ID_ADD_MIRROR, &CMainView::OnAddMirror)
    ON_COMMAND_RANGE(ID_SHOW_TIME_STAMP, ID_SHOW_TIME_STAMP, &CMainView::OnDetailCommand)
    ON_COMMAND_RANGE(ID_LOG_AUTOSCROLL, ID_LOG_AUTOSCROLL, &CMainView::OnDetailCommand)
    ON_COMMAND_RANGE(ID_LOG_CLEAR, ID_LOG_CLEAR, &CMainView::OnDetailCommand)
    ON_COMMAND_RANGE(ID_CLOSE_DETAIL, ID_CLOSE_DETAIL, &CMainView::OnDetailCommand)
    ON_COMMAND_RANGE(ID_DELETE_MIRROR, ID_DELETE_MIRROR, &CMainView::OnDetailCommand)
    ON_COMMAND_RANGE(ID_RATE_MIRRORS, ID_RATE_MIRRORS, &CMainView::OnDetailCommand)
    ON_COMMAND_RANGE(ID_SEARCH_MIRRORS, ID_SEARCH_MIRRORS, &CMainView::OnDetailCommand)
    ON_COMMAND_RANGE(ID_DOWNLOAD_DELETE, ID_DOWNLOAD_DELETE, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_DOWNLOAD_STOP, ID_DOWNLOAD_STOP, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_DOWNLOAD_START, ID_DOWNLOAD_START, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SORT_NAME, ID_SORT_NAME, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SORT_SIZE, ID_SORT_SIZE, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SORT_DOWNLOADED, ID_SORT_DOWNLOADED, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SORT_TIME_REMAIN, ID_SORT_TIME_REMAIN, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SORT_SECTIONS, ID_SORT_SECTIONS, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SORT_SPEED, ID_SORT_SPEED, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SORT_COMMENT, ID_SORT_COMMENT, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SORT_DATE, ID_SORT_DATE, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SHIFT_UP, ID_SHIFT_UP, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_SHIFT_DOWN, ID_SHIFT_DOWN, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_TO_TOP, ID_TO_TOP, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_TO_BOTTOM, ID_TO_BOTTOM, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_DETAIL, ID_DETAIL, &CMainView::OnDownloadListCommand)
    ON_COMMAND_RANGE(ID_FORCE_START, ID_FORCE_START, &CMainView::OnDownloadListCommand)
    ON_COMMAND(ID_START_ALL, &CMainView::OnStartAll)
    ON_COMMAND(ID_STOP_ALL, &CMainView::OnStopAll)
    ON_COMMAND(ID_PAUSE_ALL, &CMainView::OnPauseAll)
    ON_COMMAND(ID_TRAFFIC_USAGE, &CMainView::OnTrafficUsage)
    ON_COMMAND(ID_SPEED_CLASS, &CMainView::OnSpeedClass)
    ON_COMMAND(ID_WAKE_UP, &CMainView::OnWakeUp)
    ON_COMMAND(ID_INTERCEPT_BROWSER, &CMainView::OnInterceptBrowser)
    ON_COMMAND_RANGE(ID_DEFAULTS_CONNECTION, ID_DEFAULTS_CONNECTION, &CMainView::OnDefaultSettings)
    ON_COMMAND_RANGE(ID_DEFAULTS_PROTOCOL, ID_DEFAULTS_PROTOCOL, &CMainView::OnDefaultSettings)
    ON_COMMAND_RANGE(ID_DEFAULTS_TRAFFICS, ID_DEFAULTS_TRAFFICS, &CMainView::OnDefaultSettings)
    ON_COMMAND_RANGE(ID_DEFAULTS_PROXY, ID_DEFAULTS_PROXY, &CMainView::OnDefaultSettings)
    ON_COMMAND_RANGE(ID_DEFAULTS_OTHERS, ID_DEFAULTS_OTHERS, &CMainView::OnDefaultSettings)
    ON_COMMAND_RANGE(ID_DELETE_AND_RESTART, ID_DELETE_AND_RESTART, &CMainView::OnDownloadCommand)
    ON_COMMAND_RANGE(ID_EXECUTE_FILE, ID_EXECUTE_FILE, &CMainView::OnDownloadCommand)
    ON_COMMAND_RANGE(ID_FILE_EXPLORER, ID_FILE_EXPLORER, &CMainView::OnDownloadCommand)
    ON_COMMAND_RANGE(ID_ADD_SECTION, ID_ADD_SECTION, &CMainView::OnDownloadCommand)
    ON_COMMAND_RANGE(ID_STOP_SECTION, ID_STOP_SECTION, &CMainView::OnDownloadCommand)
    ON_COMMAND_RANGE(ID_TOP_PRIORITY, ID_TOP_PRIORITY, &CMainView::OnDownloadCommand)
    ON_COMMAND(ID_SHOW_ALL, &CMainView::OnShowAll)
    ON_COMMAND(ID_CHANGE_FOLDER, &CMainView::OnChangeFolder)
    ON_COMMAND(ID_INTEGRITY_CHECK, &CMainView::OnIntegrityCheck)
    ON_COMMAND_RANGE(ID_SCHEDULE_START, ID_SCHEDULE_START, &CMainView::OnScheduleDownloads)
    ON_COMMAND_RANGE(ID_SCHEDULE_STOP, ID_SCHEDULE_STOP, &CMainView::OnScheduleDownloads)
    ON_COMMAND(ID_SET_STORAGE, &CMainView::OnSetStorage)
    ON_COMMAND_RANGE(ID_OPTIONS_SITE_MANAGER, ID_OPTIONS_SITE_MANAGER, &CMainView::OnOptionDialog)
    ON_COMMAND_RANGE(ID_OPTIONS_SPEED, ID_OPTIONS_SPEED, &CMainView::OnOptionDialog)
    ON_COMMAND_RANGE(ID_OPTIONS_MIRROR, ID_OPTIONS_MIRROR, &CMainView::OnOptionDialog)
    ON_COMMAND_RANGE(ID_OPTIONS_MISCELLANEOUS, ID_OPTIONS_MISCELLANEOUS, &CMainView::OnOptionDialog)
    ON_COMMAND_RANGE(ID_OPTIONS_HISTORY, ID_OPTIONS_HISTORY, &CMainView::OnOptionDialog)
    ON_COMMAND_RANGE(ID_FIRST_COMMAND, ID_LAST_COMMAND, &CMainView::OnInertCommand)
END_MESSAGE_MAP()

// A download's change and a scheduler's download event carry a reference for the window they are posted to; one
// still queued when that window goes would never be handled (a message to a window that is gone is dropped), and
// its download would never be freed. The other notifications queued for the window go with it as they would anyway.
void ReleaseQueuedDownloadReferences(HWND window) {
    MSG msg;
    // The filter's lower and upper bound are the same message, so other kinds stay in the queue.
    // Each message taken out here is one that OnDownloadChanged will not see, so its reference is
    // released exactly once.
    while (::PeekMessage(&msg, window, UM_DOWNLOAD_CHANGED, UM_DOWNLOAD_CHANGED, PM_REMOVE))
        if (auto* entry = reinterpret_cast<CDownloadEntry*>(msg.lParam)) entry->Release();
    while (::PeekMessage(&msg, window, UM_VIEW_NOTIFY, UM_VIEW_NOTIFY, PM_REMOVE))
        if (msg.wParam == NOTIFY_DOWNLOAD_EVENT)
            if (auto* entry = reinterpret_cast<CDownloadEntry*>(msg.lParam)) entry->Release();
}

void CMainView::OnDestroy() {
    // Done while the handle is still valid, because the queue is searched by window. Default then
    // lets the base class finish the destruction.
    ReleaseQueuedDownloadReferences(m_hWnd);
    m_backBuffer.Free();
    Default();
}

// Window-thread end of a posted change: the message owns one reference to the entry, and this
// handler gives it back. A sender must therefore take a reference for each message it posts; a
// null entry is ignored.
LRESULT CMainView::OnDownloadChanged(WPARAM, LPARAM argument) {
    auto* entry = reinterpret_cast<CDownloadEntry*>(argument);
    if (!entry) return 0;
    // Before the Release, which may drop the last reference and free the entry.
    m_PageHost.InvalidateDownload(entry);
    entry->Release();  // the sender's
    return 0;
}

// Carries out a notification on the window thread, chosen by its code. What the argument means
// depends on that code: an entry, a group, a text, a number or nothing. Only NOTIFY_DOWNLOAD_EVENT
// hands over a reference. The other pointers are borrowed and are neither released nor freed here,
// so a sender must keep them valid until the handler has taken its own hold or copy. Unknown codes
// are ignored.
LRESULT CMainView::OnViewNotify(WPARAM code, LPARAM argument) {
    switch (code) {
        case NOTIFY_DOWNLOAD_EVENT: {
            // Posted with one reference for the receiver: the entry may leave the manager's list before the
            // message is handled.
            auto* entry = reinterpret_cast<CDownloadEntry*>(argument);
            if (!entry) break;
            // Entry and reference are used in the same order as in OnDownloadChanged.
            // ReleaseQueuedDownloadReferences must treat this code the same way, or a reference is
            // lost when the window goes.
            RefreshDownload(entry);
            entry->Release();
            break;
        }
        case NOTIFY_SAVE_STATE:
            SaveAll();
            break;
        case NOTIFY_SAVE_HEALTH:
            OnSaveHealth();
            break;
        case NOTIFY_SAVE_RETRY:
            RetryBehindSaves();
            break;
        case NOTIFY_SAVE_BOXES:
            showHeldSaveBoxes();
            break;
        case NOTIFY_EXECUTE_FILE:
            // The CString gives ExecuteFile a copy of its own, so the sender's buffer is not read
            // again once the copy is made.
            if (argument) ExecuteFile(CString(reinterpret_cast<LPCTSTR>(argument)));
            break;
        case NOTIFY_DELETE_GROUP: {
            auto* group = reinterpret_cast<CDownloadGroup*>(argument);
            if (!group) break;
            // DeleteGroupWithDownloads takes the group out of the store, which may hold the last
            // other reference to it.
            const CRefPtr hold(group);  // for the length of the call
            DeleteGroupWithDownloads(group);
            break;
        }
        case NOTIFY_OPEN_FOLDER:
            if (argument) OpenFolder(reinterpret_cast<LPCTSTR>(argument));
            break;
        case NOTIFY_REBUILD_LIST:
            m_PageHost.RebuildDownloadList();
            break;
        case NOTIFY_HASH_RESULT: {
            auto* entry = reinterpret_cast<CDownloadEntry*>(argument);
            if (!entry) break;
            // The message brings no reference of its own, unlike NOTIFY_DOWNLOAD_EVENT, so one is
            // taken here and given back when the case ends.
            const CRefPtr hold(entry);  // for the length of the call
            RestartDownload(entry, TRUE);
            break;
        }
        case NOTIFY_NEW_DOWNLOAD:
            takeHandOver(argument == kNextHandOver);
            break;
        default:
            break;
    }
    return 0;
}

// The Log page keeps its own copy and frees the heap copy in every case.
LRESULT CMainView::OnLogMessage(WPARAM level, LPARAM text) {
    // The line is added before the page is invalidated, so the repaint finds it. The text belongs
    // to the pane from this call on and must not be used afterwards.
    g_AppLogPane.AddLine(static_cast<int>(level), reinterpret_cast<LPTSTR>(text));
    m_PageHost.InvalidatePage(kPageLog);
    return 0;
}

// The manager's callback, run on its threads. The context is the view and the subject is the entry
// concerned, which may be null. Page changes are only noted for the next repaint, and the
// scheduler is started or woken. The answer is 1 on every path, also after an exception or for a
// code that is not handled.
int CMainView::OnDownloadEvent(void* subject, DWORD code, void* context) {
    auto* view = static_cast<CMainView*>(context);
    // Nothing more is noted once the view is exiting. Codes with the top bit set, such as
    // 0x80000001, turn negative as an int and are dropped here before the switch.
    if (!view || view->m_bExiting.load() || static_cast<int>(code) < 0) return 1;
    auto* entry = static_cast<CDownloadEntry*>(subject);
    try {
        switch (code) {
            case MANAGER_REPAINT:
            case MANAGER_DOWNLOAD_CHANGED:
                if (entry) view->RefreshDownload(entry);
                break;
            case MANAGER_LOG_LINE:
                // What the shown page does with the lines is the window thread's to decide, at its next repaint.
                view->m_PageHost.InvalidateDownloadLog(entry);
                break;
            case MANAGER_LEAVING_LIST:
                AppLog().Log(LOG_DEBUG, u"Will be Deleted...");
                // The tasks name downloads by id, so the id is taken out of them while the entry
                // can still be read.
                if (entry) view->RemoveDownloadFromTasks(entry);
                AppLog().Log(LOG_DEBUG, u"deleted...");
                break;
            case MANAGER_IDLE:
                view->m_Scheduler.Start(3);
                break;
            case MANAGER_JOB_ACCEPTED:
                // Something runs: its speed is shown each second, and the tasks that watch the downloads look.
                view->StartSpeedTimer();
                view->m_Scheduler.WakeThread();
                break;
            default:
                break;
        }
    } catch (...) {
        // The manager's threads must not die on a view's failure.
    }
    return 1;
}

// Takes a download's id out of the tasks that start or stop downloads, and deletes a task that
// this leaves without any id. With id 9, a task listing 7 and 9 keeps 7 and stays; one listing 9
// alone is deleted. A task whose list was empty before is left as it is, since the flag is set
// only after a removal.
void CMainView::RemoveDownloadFromTasks(CDownloadEntry* entry) {
    const DWORD id = entry->m_dwId.load();
    // Counted down, so that deleting task 2 of 0 to 3 can shift only task 3, which has been looked
    // at already. The shared pointer keeps a task alive while its list is edited, and a null one,
    // for an index that no longer exists, is passed over.
    for (int t = m_Scheduler.GetTaskCount() - 1; t >= 0; --t) {
        std::shared_ptr<ScheduleTask> task = m_Scheduler.GetTask(t);
        if (!task || (task->dwAction != TASK_START_DOWNLOADS && task->dwAction != TASK_STOP_DOWNLOADS)) continue;
        CLockedList& ids = task->GetIds();
        bool empty = false;
        {
            // Count, search and removal happen under one lock, so that another thread cannot move
            // the ids between them. The search stops at its first match from the back and so
            // counts on an id standing in a list once.
            CMutexLockGuard hold(ids.GetLock());
            for (int i = ids.GetCount() - 1; i >= 0; --i) {
                if (ids.GetAt(i)->value != id) continue;
                ids.RemoveAt(i);
                empty = ids.GetCount() == 0;
                break;
            }
        }
        // Outside the block above, so that the list's lock is free again before the scheduler is
        // asked to delete the task.
        if (empty) m_Scheduler.DeleteTask(task.get());
    }
}

void CMainView::RefreshDownload(CDownloadEntry* entry) {
    m_PageHost.InvalidateDownload(entry);
}

// Opens a downloaded file with the program for it. A missing path or a folder is only logged; a
// file that is there but cannot be opened brings up a box for the user.
void CMainView::ExecuteFile(LPCTSTR path) {
    // Only a finished file is handed over: the senders checked the download, this checks what reached us.
    const DWORD attributes = GetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        AppLog().Log(LOG_ERROR, u"Execute: no file %s", path);
        return;
    }
    if (!OpenDownloadedFile(path)) TellCannotStart(m_hWnd, path);
}

void CMainView::OpenFolder(LPCTSTR path) {
    // SendMessage returns after the open File Explorer has handled WM_CLOSE, so the request to
    // close comes before the new start below.
    if (HWND explorer = FindWindow(u"FEXPLORE", u"File Explorer")) ::SendMessage(explorer, WM_CLOSE, 0, 0);
    CString folder = path;
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'\\') folder += u'\\';
    if (!RunDeviceProgram(u":MSFEXPLORE", folder, m_hWnd)) TellCannotStart(m_hWnd, u"File Explorer");
}

// Asks the user, then deletes the group, its subgroups and their downloads. TRUE means that all of
// it was done. FALSE means that the group has id 0, that the user declined, or that the manager
// did not delete the downloads; the groups then stay in the store.
BOOL CMainView::DeleteGroupWithDownloads(CDownloadGroup* group) {
    if (group->m_dwId == 0) return FALSE;
    CString question;
    question.LoadString(IDS_ARE_YOU_SURE);
    if (MessageBox(question, u"Vexo", MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
    std::vector<CRefPtr> groups;
    // These references keep the groups alive past RemoveGroup, as their ids are read once more
    // below.
    g_GroupStore.CollectGroupAndSubgroups(group, groups);
    // The whole subtree is marked before its downloads are deleted, so that other threads reading
    // the flag see the groups as going. If the manager refuses, the loop below takes every mark
    // back.
    for (const CRefPtr& each : groups) each.As<CDownloadGroup>()->m_bDeleted.store(1);
    if (!g_DownloadsManager.DeleteGroupDownloads(group, TRUE)) {
        for (const CRefPtr& each : groups) each.As<CDownloadGroup>()->m_bDeleted.store(0);
        return FALSE;
    }
    g_GroupStore.RemoveGroup(group);
    // After RemoveGroup and with the marks still set, so the sites let go of groups that are
    // really gone and not of ones whose deletion was refused.
    g_SiteList.DetachDeletedGroups();
    // The Downloads list showed a group that is gone: it shows all groups instead.
    const DWORD current = g_Settings.Downloads.dwCurrentGroupID.load();
    // Looks through the subgroups as well: deleting a parent also takes away the group being shown
    // when that is one of its children.
    const bool showedDeleted = std::any_of(groups.begin(), groups.end(), [&](const CRefPtr& each) {
        return each.As<CDownloadGroup>()->m_dwId == current;
    });
    if (showedDeleted) {
        // Stored before the rebuild, so that the rebuilt list is filled by the new choice and not
        // by the id of a deleted group.
        g_Settings.Downloads.dwCurrentGroupID.store(kAllGroups);
        m_PageHost.RebuildDownloadList();
    }
    return TRUE;
}

// Starts a download over and moves it to the end, first in the manager's list and then in the
// shown one. Without a handle or a job, or while it is running, nothing changes: neither its date
// nor its place.
void CMainView::RestartDownload(CDownloadEntry* entry, BOOL show) {
    CDownloadHandle* handle = entry->GetHandle();
    if (!handle || !handle->GetJob() || handle->IsRunning()) return;
    handle->Restart();
    // The restarted download counts as added now, in local time.
    entry->m_ftAdded.store(localFileTimeNow());
    CRefPtr reference(entry);
    g_DownloadsManager.MoveToEnd(reference);
    ShowAtEndOfList(reference, show);
}

void CMainView::ShowAtEndOfList(const CRefPtr& download, BOOL show) {
    // The list follows the manager's order: the row goes to the end as well.
    if (g_DownloadListPane.FindDownload(download) >= 0) {
        // Only a row that is already there is moved. A download that the list does not show is not
        // added by this step, so the group filter holds.
        g_DownloadListPane.RemoveDownload(download);
        g_DownloadListPane.AddDownloadIfMissing(download, FALSE);
    }
    if (show) g_DownloadListPane.ShowDownload(download);
}

// The scheduler's notice that a task has changed. The save is requested even without a view; the
// repaint needs a view that has its window.
void CMainView::OnTaskChanged(ScheduleTask*, int, void* context) {
    g_DownloadsManager.RequestSave();
    auto* view = static_cast<CMainView*>(context);
    if (view && view->m_hWnd) view->m_PageHost.InvalidatePage(kPageScheduler);
}

// Adds one line to the schedule log, coloured by its level: level 1 takes row 1, light red, while
// 7 or -1 takes row 2, light yellow. A null text becomes an empty line, and without a view the
// line is dropped.
void CMainView::OnScheduleText(LPCTSTR text, int level, void* context) {
    auto* view = static_cast<CMainView*>(context);
    if (!view) return;
    // Levels outside the three known ones take the last look.
    const size_t look = level >= 0 && level < 3 ? static_cast<size_t>(level) : 2;
    EventEntry line;
    line.text = MakeEventText(text ? text : u"");
    line.bgColor = kScheduleLineLooks[look].background;
    line.icon = kScheduleLineLooks[look].icon;
    // The line is stored even while the view has no window, so it is there when the page is
    // painted later; only the repaint request needs the window.
    view->m_ScheduleLog.AddNow(std::move(line));
    if (view->m_hWnd) view->m_PageHost.InvalidatePageLog(kPageScheduler);
}
