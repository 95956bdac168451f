// The History, Miscellaneous and Site Manager option dialogs.
#include "OptionDialogs.h"

#include "DialogSoftKeys.h"
#include "History.h"
#include "ResourceText.h"
#include "Settings.h"
#include "Sites.h"
#include "Scaling.h"
#include "Theme.h"

#include "plat/Controls.h"
#include "plat/controls/UpDown.h"
#include "plat/Gui.h"
#include "plat/Shell.h"

namespace {

constexpr UINT kAreYouSure = 6209;
constexpr int kMaxCount = 32767;
constexpr DWORD kMinutes = 60000;
constexpr int kFewestAutoSaveMinutes = 3;
constexpr DWORD kNoLimit = 0xFFFFFFFF;

void setFont(HWND dialog, CFont& font, std::initializer_list<int> ids) {
    for (int id : ids) ::SendDlgItemMessage(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), 0);
}

bool checked(HWND dialog, int id) { return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
void check(HWND dialog, int id, bool on) { ::CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
void show(HWND dialog, std::initializer_list<int> ids, bool on) {
    for (int id : ids) ::ShowWindow(::GetDlgItem(dialog, id), on ? SW_SHOW : SW_HIDE);
}

void fullScreen(HWND dialog) {
    SHINITDLGINFO screen{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
}

}  // namespace

// ---- History

BEGIN_MESSAGE_MAP(CHistorySettingsDlg, CDialog)
    ON_BN_CLICKED(IDC_HS_SAVE, &CHistorySettingsDlg::OnSaveClicked)
END_MESSAGE_MAP()

CHistorySettingsDlg::CHistorySettingsDlg(CWnd* parent) : CDialog(IDD_HISTORY_SETTINGS, parent) {}

BOOL CHistorySettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    setFont(m_hWnd, g_Theme.fontBold, {IDC_HS_SAVE, IDC_HS_CLEAR, IDC_HS_LIMIT});
    setFont(m_hWnd, g_Theme.fontNormal, {IDC_HS_DAYS});
    ::SendDlgItemMessage(m_hWnd, IDC_HS_DAYS_SPIN, UDM_SETRANGE32, 1, kMaxCount);
    check(m_hWnd, IDC_HS_SAVE, g_Settings.DRecords.bDRUse.load() != 0);
    const DWORD keep = g_Settings.DRecords.dwDRKeep.load();
    if (keep != kNoLimit) {
        ::SetDlgItemInt(m_hWnd, IDC_HS_DAYS, keep, TRUE);
        check(m_hWnd, IDC_HS_LIMIT, true);
    }
    showDependents();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_HS_CLEAR), g_UrlHistory.GetCount() > 0 || g_FolderHistory.GetCount() > 0);
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

void CHistorySettingsDlg::showDependents() {
    show(m_hWnd, {IDC_HS_LIMIT, IDC_HS_DAYS, IDC_HS_DAYS_SPIN}, checked(m_hWnd, IDC_HS_SAVE));
}

void CHistorySettingsDlg::OnOK() {
    if (checked(m_hWnd, IDC_HS_CLEAR)) {
        g_UrlHistory.Clear();
        g_FolderHistory.Clear();
    }
    const bool save = checked(m_hWnd, IDC_HS_SAVE);
    g_Settings.DRecords.bDRUse = save ? 1 : 0;
    if (save)
        g_Settings.DRecords.dwDRKeep = checked(m_hWnd, IDC_HS_LIMIT)
                                           ? static_cast<DWORD>(::GetDlgItemInt(m_hWnd, IDC_HS_DAYS, nullptr, TRUE))
                                           : kNoLimit;
    EndDialog(IDOK);
}

// ---- Miscellaneous: the browser settings

BEGIN_MESSAGE_MAP(CPocketIESettingsDlg, CDialog)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CPocketIESettingsDlg::CPocketIESettingsDlg(CWnd* parent) : CDialog(IDD_POCKET_IE_SETTINGS, parent) {}

BOOL CPocketIESettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    setFont(m_hWnd, g_Theme.fontBold,
            {IDC_IE_INTERCEPT, IDC_IE_WAKE_UP, IDC_IE_AUTO_SAVE_LABEL, IDC_IE_MINUTES_LABEL, IDC_IE_EXCLUDE,
             IDC_IE_AUTO_SAVE});
    setFont(m_hWnd, g_Theme.fontSmallBold, {IDC_IE_EXCLUDE_LABEL});
    check(m_hWnd, IDC_IE_INTERCEPT, g_Settings.Internet.bInterceptIE.load() != 0);
    check(m_hWnd, IDC_IE_WAKE_UP, g_Settings.General.bAllowScheduledWakeup.load() != 0);
    ::SetDlgItemText(m_hWnd, IDC_IE_EXCLUDE, g_Settings.Internet.strExcExt.Get());
    ::SetDlgItemInt(m_hWnd, IDC_IE_AUTO_SAVE, g_Settings.Downloads.dwAI.load() / kMinutes, FALSE);
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

void CPocketIESettingsDlg::OnOK() {
    g_Settings.Internet.bInterceptIE = checked(m_hWnd, IDC_IE_INTERCEPT) ? 1 : 0;
    g_Settings.General.bAllowScheduledWakeup = checked(m_hWnd, IDC_IE_WAKE_UP) ? 1 : 0;
    const int length = ::GetWindowTextLength(::GetDlgItem(m_hWnd, IDC_IE_EXCLUDE));
    CString extensions;
    ::GetDlgItemText(m_hWnd, IDC_IE_EXCLUDE, extensions.GetBuffer(length + 1), length + 1);
    extensions.ReleaseBuffer();
    g_Settings.Internet.strExcExt = extensions;
    const int minutes = static_cast<int>(::GetDlgItemInt(m_hWnd, IDC_IE_AUTO_SAVE, nullptr, TRUE));
    g_Settings.Downloads.dwAI = static_cast<DWORD>(std::max(minutes, kFewestAutoSaveMinutes)) * kMinutes;
    g_Settings.Save();
    EndDialog(IDOK);
}

void CPocketIESettingsDlg::OnSize(UINT, int, int) { StretchDlgControls(m_hWnd, {IDC_IE_EXCLUDE}); }

// ---- Site Manager

BEGIN_MESSAGE_MAP(CSiteMgrSettingsDlg, CDialog)
    ON_BN_CLICKED(IDC_SM_MANAGE, &CSiteMgrSettingsDlg::OnManageClicked)
    ON_COMMAND(ID_DELETE_ALL_PASSWORDS, &CSiteMgrSettingsDlg::OnDeleteAllPasswords)
END_MESSAGE_MAP()

CSiteMgrSettingsDlg::CSiteMgrSettingsDlg(CWnd* parent) : CDialog(IDD_SITE_MANAGER_SETTINGS, parent) {}

BOOL CSiteMgrSettingsDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    fullScreen(m_hWnd);
    setFont(m_hWnd, g_Theme.fontBold, {IDC_SM_MANAGE, IDC_SM_ASK, IDC_SM_DONT_ASK, IDC_SM_CLEAR_ON_EXIT});
    check(m_hWnd, IDC_SM_MANAGE, g_Settings.Sr.bKeepPassword.load() != 0);
    ::CheckRadioButton(m_hWnd, IDC_SM_ASK, IDC_SM_DONT_ASK, g_Settings.Sr.bManual.load() ? IDC_SM_DONT_ASK : IDC_SM_ASK);
    check(m_hWnd, IDC_SM_CLEAR_ON_EXIT, g_Settings.Sr.bSavePassword.load() == 0);
    showDependents();
    if (!CreateDialogSoftKeys(m_hWnd, IDR_SITE_MANAGER_SOFTKEYS)) return -1;
    return TRUE;
}

void CSiteMgrSettingsDlg::showDependents() {
    show(m_hWnd, {IDC_SM_ASK, IDC_SM_DONT_ASK, IDC_SM_CLEAR_ON_EXIT}, checked(m_hWnd, IDC_SM_MANAGE));
}

void CSiteMgrSettingsDlg::OnOK() {
    if (checked(m_hWnd, IDC_SM_MANAGE)) {
        g_Settings.Sr.bManual = checked(m_hWnd, IDC_SM_ASK) ? 0 : 1;
        g_Settings.Sr.bSavePassword = checked(m_hWnd, IDC_SM_CLEAR_ON_EXIT) ? 0 : 1;
        g_Settings.Sr.bKeepPassword = 1;
    } else {
        g_Settings.Sr.bKeepPassword = 0;
    }
    EndDialog(IDOK);
}

void CSiteMgrSettingsDlg::OnDeleteAllPasswords() {
    if (MessageBox(ResourceText(kAreYouSure), u"Vexo", MB_YESNO | MB_ICONQUESTION) == IDNO) return;
    g_SiteList.ClearPasswords();
}
