// The About box: name and version, maker, and the home page and mail addresses that open the browser and
// the mail program when tapped.
#include "AboutDlg.h"
#include "TextIds.h"

#include "CommandIds.h"
#include "DialogSoftKeys.h"
#include "MainApp.h"
#include "Scaling.h"
#include "Texts.h"
#include "Theme.h"

#include "plat/Controls.h"
#include "plat/Shell.h"

namespace {

}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_CONTROL(STN_CLICKED, IDC_ABOUT_HOME, &CAboutDlg::OnHomePage)
    ON_CONTROL(STN_CLICKED, IDC_ABOUT_MAIL, &CAboutDlg::OnMail)
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Full screen between the title bar and the soft keys, as every dialog of Vexo.
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    const struct {
        int control;
        UINT text;
        CFont* font;
    } lines[] = {
        {IDC_ABOUT_NAME, IDS_VERSION, &g_Theme.fontBold},
        {IDC_ABOUT_MAKER, IDS_MAKER, &g_Theme.fontBold},
        {IDC_ABOUT_HOME, IDS_HOME_PAGE, &g_Theme.fontUnderline},
        {IDC_ABOUT_MAIL, IDS_MAIL_ADDRESS, &g_Theme.fontUnderline},
    };
    for (const auto& line : lines) {
        CWnd* control = GetDlgItem(line.control);
        if (!control) continue;
        control->SetFont(reinterpret_cast<HFONT>(line.font->GetSafeHandle()));
        control->SetWindowText(LoadText(line.text));
    }
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = m_hWnd;
    bar.nToolBarId = IDR_OK_CANCEL_SOFTKEYS;
    bar.hInstRes = AfxGetResourceHandle();
    SHCreateMenuBar(&bar);
    return TRUE;
}

void CAboutDlg::OnHomePage() { OpenInBrowser(LoadText(IDS_HOME_PAGE)); }

void CAboutDlg::OnMail() { OpenMailTo(LoadText(IDS_MAIL_ADDRESS), u"Info Vexo"); }

void CAboutDlg::OnSize(UINT, int, int) {
    Default();
    StretchDlgControls(m_hWnd, {IDC_ABOUT_HOME, IDC_ABOUT_MAIL});
    // Name and maker sit right of the application's icon.
    StretchDlgControlsFrom(m_hWnd, DlgControlRect(m_hWnd, IDC_ABOUT_ICON).right - DlgMargin(),
                           {IDC_ABOUT_NAME, IDC_ABOUT_MAKER});
}
