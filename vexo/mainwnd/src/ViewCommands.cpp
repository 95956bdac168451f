// The view's menu commands that the main window carries out itself. Commands whose pages and dialogs are not
// built yet say so in a message box.
#include "MainView.h"

#include "AppLog.h"
#include "CommandIds.h"
#include "MainFrame.h"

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

// Until the commands, pages and dialogs behind them are built (issue 18 and the dialogs' issues).
void CMainView::OnNotYetAvailable(UINT) {
    MessageBox(u"This command is not yet available.", u"Vexo", MB_OK | MB_ICONINFORMATION);
}
