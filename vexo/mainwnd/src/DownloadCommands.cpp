// The Downloads menu's commands on the current or the marked downloads that the view carries out itself, and
// "Show All".
#include "MainView.h"
#include "TextIds.h"

#include "CommandIds.h"
#include "DownloadEntry.h"
#include "DownloadListPane.h"
#include "DownloadsManager.h"
#include "FileHelpers.h"

#include "plat/MessageBox.h"

namespace {

// Unlike Delete, which keeps a finished file, the restart deletes every file: the question says so.

CDownloadHandle* currentHandle(CRefPtr& current) {
    current = g_DownloadListPane.GetFocusedDownload();
    CDownloadEntry* entry = current ? EntryOf(current) : nullptr;
    return entry ? entry->GetHandle() : nullptr;
}

}  // namespace

void CMainView::OnDownloadCommand(UINT id) {
    switch (id) {
        case ID_EXECUTE_FILE:
        case ID_FILE_EXPLORER: {
            CRefPtr current;
            CDownloadHandle* handle = currentHandle(current);
            if (!handle) return;
            CString path;
            handle->GetLocalPath(path);
            if (id == ID_EXECUTE_FILE) {
                ExecuteFile(path);
            } else {
                CString folder;
                GetDirectoryPart(path, folder);
                OpenFolder(folder);
            }
            return;
        }
        case ID_TOP_PRIORITY: {
            const CRefPtr current = g_DownloadListPane.GetFocusedDownload();
            if (!current) return;
            g_DownloadsManager.SetPriorityDownload(g_DownloadsManager.GetPriorityDownload() == current ? CRefPtr()
                                                                                                       : current);
            break;
        }
        case ID_ADD_SECTION:
        case ID_STOP_SECTION: {
            std::vector<CRefPtr> marked;
            if (!g_DownloadListPane.GetMarkedDownloads(marked)) return;
            for (const CRefPtr& download : marked) {
                CDownloadHandle* handle = EntryOf(download)->GetHandle();
                if (!handle || !handle->IsRunning()) continue;
                id == ID_ADD_SECTION ? static_cast<void>(handle->RequestSection()) : handle->RemoveSection();
            }
            break;
        }
        case ID_DELETE_AND_RESTART: {
            std::vector<CRefPtr> marked;
            if (!g_DownloadListPane.GetMarkedDownloads(marked)) return;
            CString question;
            question.LoadString(IDS_DELETE_FILES_AND_RESTART);
            if (MessageBox(question, u"Vexo", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
            for (const CRefPtr& download : marked) {
                CDownloadHandle* handle = EntryOf(download)->GetHandle();
                if (handle && !handle->IsRunning()) RestartDownload(EntryOf(download), TRUE);
            }
            break;
        }
        default: return;
    }
    InvalidateRect(nullptr, FALSE);
}

void CMainView::OnShowAll() { m_PageHost.ShowAll(); }
