// The Home page's Set Storage and the option dialogs of "Tools" > "Options".
#include "MainView.h"

#include "AppLog.h"
#include "CommandIds.h"
#include "DownloadGroups.h"
#include "GroupsPane.h"
#include "OptionDialogs.h"
#include "SelectFolder.h"
#include "Settings.h"

#include <vector>

namespace {

// The logged line says which dialog the user opened.
template <class Dialog>
void runOptionDialog(CWnd* parent, LPCTSTR logLine) {
    AppLog().LogText(LOG_INFO, logLine);
    Dialog dialog(parent);
    dialog.DoModal();
}

}  // namespace

void CMainView::OnSetStorage() {
    AppLog().Log(LOG_INFO, u"Change Storage Location!");
    std::vector<WCHAR> folder(kSelectFolderPathChars, 0);
    CopyToFolderBuffer(folder.data(), g_Settings.Downloads.Download.Get());
    CSelectFolder chooser(folder.data(), this);
    if (chooser.DoModal() != IDOK || folder[0] == 0) return;
    g_Settings.Downloads.Download = folder.data();
    g_GroupStore.RebaseFolders(folder.data());
    g_GroupStore.Save();
    g_GroupsPane.Rebuild();
    InvalidateRect(nullptr, TRUE);
}

void CMainView::OnOptionDialog(UINT id) {
    switch (id) {
        case ID_OPTIONS_SITE_MANAGER: runOptionDialog<CSiteMgrSettingsDlg>(this, u"Settings: Site Manager"); break;
        case ID_OPTIONS_SPEED:
            runOptionDialog<CConnectionTypeDlg>(this, u"Settings: Connection Type");
            // Also after Cancel: a speed or a usage chosen in the dialog took effect at once.
            refreshHome();
            break;
        case ID_OPTIONS_MIRROR: runOptionDialog<CMirrorSettingsDlg>(this, u"Mirrors Settings Dlg"); break;
        case ID_OPTIONS_HISTORY: runOptionDialog<CHistorySettingsDlg>(this, u"Hitory settings Dlg"); break;
        case ID_OPTIONS_MISCELLANEOUS: runOptionDialog<CPocketIESettingsDlg>(this, u"Miscellanous Dlg"); break;
        default: break;
    }
}
