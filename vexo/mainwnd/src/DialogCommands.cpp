// The Downloads menu's commands that run a dialog on the marked or the current download: Change Folder,
// Integrity Check, Schedule Start/Stop, and the Mirrors sub-pane's Add.
#include "MainView.h"
#include "TextIds.h"

#include "AddNewDownload.h"
#include "AddUrlDlg.h"
#include "CommandIds.h"
#include "DownloadEntry.h"
#include "DownloadListPane.h"
#include "FileHelpers.h"
#include "HashDialogs.h"
#include "MirrorsPane.h"
#include "ScheduleWizard.h"
#include "SchedulerPane.h"
#include "SelectFolder.h"
#include "Settings.h"

#include "plat/Files.h"

#include <memory>
#include <vector>

namespace {

bool isFile(LPCTSTR path) {
    const DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The ids of the marked downloads that are not complete, in list order.
std::vector<DWORD> markedIncompleteIds() {
    std::vector<CRefPtr> marked;
    std::vector<DWORD> ids;
    if (!g_DownloadListPane.GetMarkedDownloads(marked)) return ids;
    for (const CRefPtr& download : marked) {
        CDownloadEntry* entry = EntryOf(download);
        CDownloadHandle* handle = entry->GetHandle();
        if (handle && !handle->IsComplete()) ids.push_back(entry->m_dwId.load());
    }
    return ids;
}

// The wizard writes the scheduler's own task under the scheduler's lock.
void editScheduledTask(CScheduler& scheduler, const std::shared_ptr<ScheduleTask>& task, CWnd* parent) {
    CScheduleWizard wizard(IDS_SCHEDULE_WIZARD, 0, task.get(), parent, &scheduler);
    if (wizard.DoModal() != IDOK) return;
    if (wizard.IsTimeChanged()) {
        scheduler.Lock();
        scheduler.RearmTask(*task);
        scheduler.Unlock();
    }
    scheduler.NotifyTaskChanged(task.get());
}

}  // namespace

void CMainView::OnChangeFolder() {
    std::vector<CRefPtr> marked;
    if (!g_DownloadListPane.GetMarkedDownloads(marked)) return;
    std::vector<WCHAR> folder(kSelectFolderPathChars, 0);
    CopyToFolderBuffer(folder.data(), g_Settings.Downloads.Download.Get());
    CSelectFolder chooser(folder.data(), this);
    if (chooser.DoModal() != IDOK || folder[0] == 0) return;
    g_Settings.Downloads.Download = folder.data();
    for (const CRefPtr& download : marked)
        if (CDownloadHandle* handle = EntryOf(download)->GetHandle()) handle->ChangeFolder(folder.data());
    InvalidateRect(nullptr, FALSE);
}

void CMainView::OnIntegrityCheck() {
    const CRefPtr current = g_DownloadListPane.GetFocusedDownload();
    CDownloadEntry* entry = EntryOf(current);
    CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
    if (!handle || !handle->IsComplete()) return;
    CString path;
    handle->GetLocalPath(path);
    if (!isFile(path)) return;
    CHashCheckDlg check(path, current, this);
    if (check.DoModal() == IDCANCEL) return;
    const BOOL match = check.IsMatch();
    if (match && g_Settings.Downloads.bDSHROS) return;
    HashResultTexts texts;
    GetFileNamePart(path, texts.fileName);
    handle->GetUrl(texts.address, FALSE);
    texts.expected = check.GetValidId();
    texts.computed = check.GetComputedId();
    if (RunHashResult(texts, match) == kHashResultRestart) RestartDownload(entry, TRUE);
}

void CMainView::OnScheduleDownloads(UINT id) {
    const BOOL start = id == ID_SCHEDULE_START;
    const std::vector<DWORD> ids = markedIncompleteIds();
    if (ids.empty()) return;
    if (const std::shared_ptr<ScheduleTask> existing = m_Scheduler.FindTaskForDownloads(ids, start)) {
        editScheduledTask(m_Scheduler, existing, this);
        return;
    }
    ScheduleTask task;
    SetNewTaskDefaults(task);
    CScheduleWizard wizard(IDS_SCHEDULE_WIZARD, 0, &task, this, nullptr);
    if (wizard.DoModal() != IDOK) return;
    task.dwAction = start ? TASK_START_DOWNLOADS : TASK_STOP_DOWNLOADS;
    for (DWORD each : ids) task.GetIds().AddTail(each);
    g_SchedulerPane.EnableTask(task);
    InvalidateRect(nullptr, TRUE);
}

void CMainView::OnAddMirror() {
    CRefPtr current;
    CDownloadEngine* engine = CurrentDownloadEngine(current);
    if (!engine) return;
    CAddUrlDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    // Without a log-in in the dialog, one written in the address itself stays.
    LPCWSTR user = dialog.m_strUser.IsEmpty() ? nullptr : dialog.m_strUser.GetString();
    // The options go in with the mirror: a search running meanwhile may add mirrors of its own.
    if (engine->AddMirrorUrl(dialog.m_strUrl, user, dialog.m_strPassword, FALSE, &dialog.m_source) != INET_SUCCESS)
        return;
    m_PageHost.Layout();
    InvalidateRect(nullptr, FALSE);
}
