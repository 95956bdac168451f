// The view's menu commands that the main window carries out itself. Commands whose pages and dialogs are not
// built yet say so in a message box.
#include "MainView.h"

#include "AppLog.h"
#include "CommandIds.h"
#include "DownloadListPane.h"
#include "MainFrame.h"
#include "Settings.h"
#include "SubPanes.h"

#include "plat/AfxApp.h"
#include "plat/MessageBox.h"

namespace {

CMainFrame* mainFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

}  // namespace

void CMainView::OnNewDownload() { CreateManualDownload(); }

void CMainView::OnFullScreen() {
    if (CMainFrame* frame = mainFrame()) frame->OnFullScreen();
    refreshHome();
}

void CMainView::OnHelp() {
    AppLog().Log(LOG_INFO, u"Display Help");
    if (CMainFrame* frame = mainFrame()) frame->OnHelp();
}

void CMainView::OnViewPage(UINT id) {
    m_PageHost.SetPage(static_cast<int>(id - ID_VIEW_HOME));
    m_PageHost.Layout();
    InvalidateRect(nullptr, FALSE);
}

void CMainView::OnDetailCommand(UINT id) {
    switch (id) {
        case kCmdShowTimeStamp: g_Settings.General.bShowTimeStamp.store(!g_Settings.General.bShowTimeStamp.load()); break;
        case kCmdAutoscroll: g_Settings.General.bAutoScroll.store(!g_Settings.General.bAutoScroll.load()); break;
        case kCmdClearLog: {
            const CRefPtr current = g_DownloadListPane.GetCurrentDownload();
            if (!EntryOf(current)) return;
            ClearDownloadLog(EntryOf(current)->m_log);
            m_PageHost.Layout();
            break;
        }
        case kCmdCloseDetail:
            ReturnToDownloadList();
            m_PageHost.Layout();
            break;
        case kCmdDeleteMirror: g_MirrorsPane.DeleteSelectedMirrors(); return;
        case kCmdRateMirrors: g_MirrorsPane.StartSpeedTest(); return;
        case kCmdSearchMirrors: g_MirrorsPane.StartMirrorSearch(); return;
        default: OnNotYetAvailable(id); return;  // Add Mirror needs its dialog
    }
    InvalidateRect(nullptr, FALSE);
}

// Until the commands, pages and dialogs behind them are built (issue 18 and the dialogs' issues).
void CMainView::OnNotYetAvailable(UINT) {
    MessageBox(u"This command is not yet available.", u"Vexo", MB_OK | MB_ICONINFORMATION);
}
