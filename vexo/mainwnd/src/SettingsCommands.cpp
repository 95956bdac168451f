// The commands that open the download settings pages: on the marked downloads or a list a dialog hands over, and
// on the defaults that new downloads take.
#include "MainView.h"

#include "DownloadListPane.h"
#include "DownloadSettings.h"
#include "DownloadsManager.h"
#include "GroupsPane.h"

namespace {

bool isDownloadSettingsCommand(UINT id) {
    return id == ID_SETTINGS_PROTOCOL || id == ID_SETTINGS_PROXY ||
           (id >= ID_SETTINGS_OTHERS && id <= ID_SETTINGS_INTEGRITY);
}

}  // namespace

BOOL CMainView::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    BOOL handled = TRUE;
    if (isDownloadSettingsCommand(id)) {
        // A dialog or a page that sends the command lends its list in lParam for the length of the call.
        EditDownloadProperties(id, reinterpret_cast<HandleVector*>(lParam));
    } else {
        handled = CWnd::OnCommand(wParam, lParam);
    }
    // A command may have changed what the files keep: a download's settings, group or folder, a group, a site,
    // a task. The saver writes it soon, off this thread; the groups belong to this thread and are written here.
    SaveGroupsIfChanged();
    g_DownloadsManager.RequestSave();
    return handled;
}

void CMainView::EditDownloadProperties(UINT id, HandleVector* list) {
    HandleVector marked;
    if (!list) {
        if (!g_DownloadListPane.GetMarkedDownloads(marked)) return;
        list = &marked;
    }
    if (list->empty()) return;
    // The General page may have moved downloads to other groups.
    if (EditDownloadSettings(id, list, this) == IDOK && id == ID_SETTINGS_GENERAL) {
        g_GroupsPane.Rebuild();
        g_GroupsPane.RefreshCounts();
        m_PageHost.RebuildDownloadList();
    }
    InvalidateRect(nullptr, TRUE);
}

void CMainView::OnDefaultSettings(UINT id) { EditDefaultSettings(id, this); }
