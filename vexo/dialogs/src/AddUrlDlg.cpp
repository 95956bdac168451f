// The Add URL dialog: the address with its history, the log-in, the source options through the Protocol and
// Proxy pages, and OK that checks the address and hands the options over.
#include "AddUrlDlg.h"

#include "AppLog.h"
#include "ClipboardText.h"
#include "DialogSoftKeys.h"
#include "DlgItemText.h"
#include "DownloadEntry.h"
#include "DownloadSettings.h"
#include "DownloadsManager.h"
#include "History.h"
#include "ResourceText.h"
#include "Scaling.h"
#include "TextIds.h"
#include "Theme.h"
#include "Url.h"
#include "vxD.h"

#include "plat/Controls.h"
#include "plat/Gui.h"
#include "plat/Input.h"
#include "plat/Shell.h"

namespace {

// Stands in when neither the caller nor the clipboard supplies an address. OnInitDialog also
// compares against it, to tell whether a fallback is still left to try.
constexpr LPCTSTR kEmptyAddress = u"http://";

bool hasHost(const CUrl& url) { return url.GetHostName() && *url.GetHostName(); }

// The parser gives a bare host the path "/", which names no file either.
bool hasPath(const CUrl& url) {
    const LPCWSTR path = url.GetUrlPath();
    return path && *path && !(path[0] == u'/' && path[1] == 0);
}

}  // namespace

BEGIN_MESSAGE_MAP(CAddUrlDlg, CDialog)
    ON_WM_SIZE()
    ON_BN_CLICKED(IDC_ADDURL_LOGIN, &CAddUrlDlg::OnLoginClicked)
    ON_CBN_SELCHANGE(IDC_ADDURL_URL, &CAddUrlDlg::OnAddressPicked)
    ON_CBN_EDITCHANGE(IDC_ADDURL_URL, &CAddUrlDlg::OnAddressTyped)
    ON_COMMAND(ID_ADDURL_PROTOCOL, &CAddUrlDlg::OnProtocol)
    ON_COMMAND(ID_ADDURL_PROXY, &CAddUrlDlg::OnProxy)
END_MESSAGE_MAP()

CAddUrlDlg::CAddUrlDlg(CWnd* parent) : CDialog(IDD_ADD_URL, parent) { CreateNewDownload(m_scratch); }

// The download created in the constructor is a working copy. The option pages edit its source, and
// OnOK copies that source into m_source, so cancelling leaves m_source without those edits.
SourceInfo& CAddUrlDlg::scratchSource() { return selection::sourceOf(m_scratch); }

BOOL CAddUrlDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    // What m_source holds is freed before the fresh value overwrites it, so the result starts from
    // defaults.
    m_source.FreeAll();
    m_source = SourceInfo();
    for (int id : {IDC_ADDURL_LABEL, IDC_ADDURL_USER_LABEL, IDC_ADDURL_PASSWORD_LABEL, IDC_ADDURL_LOGIN})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontBold.GetSafeHandle()), 0);
    for (int id : {IDC_ADDURL_URL, IDC_ADDURL_USER, IDC_ADDURL_PASSWORD})
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(g_Theme.fontNormal.GetSafeHandle()), 0);

    // An address set before the dialog opens wins over the clipboard. Clipboard text is taken only
    // if it parses and names a host; a missing path is tolerated here, though OnOK will refuse it.
    if (m_strUrl.IsEmpty()) {
        LPCTSTR clip = g_ClipboardText.GetText();
        CUrl parsed;
        if (clip && *clip && parsed.Parse(clip, TRUE) == 0 && hasHost(parsed)) m_strUrl = clip;
    }
    if (m_strUrl.IsEmpty()) m_strUrl = kEmptyAddress;
    vxD* scratch = selection::downloadOf(m_scratch);
    // A non-zero result means the address was not accepted, so the field and the scratch download
    // fall back together. The second condition avoids repeating the same call when the address
    // already is the fallback.
    if (scratch->SetUrl(m_strUrl, TRUE) != 0 && m_strUrl != kEmptyAddress) {
        m_strUrl = kEmptyAddress;
        scratch->SetUrl(m_strUrl, TRUE);
    }
    ::SetDlgItemText(m_hWnd, IDC_ADDURL_URL, m_strUrl);
    ::SendDlgItemMessage(m_hWnd, IDC_ADDURL_URL, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    ::SetFocus(::GetDlgItem(m_hWnd, IDC_ADDURL_URL));
    AppLog().Log(LOG_DEBUG, u"History URL...");
    for (int i = 0; i < g_UrlHistory.GetCount(); ++i)
        ::SendDlgItemMessage(m_hWnd, IDC_ADDURL_URL, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g_UrlHistory.GetAt(i)));
    AppLog().Log(LOG_DEBUG, u"ok.");
    showLoginControls();
    if (!CreateDialogSoftKeys(m_hWnd, IDR_ADD_URL_SOFTKEYS)) return -1;
    // FALSE keeps the focus set on the address above; TRUE would let the dialog manager choose the
    // control itself.
    return FALSE;
}

// Takes the state from the check box, so it serves both the opening and each click. Text in hidden
// fields is kept, and ticking the box again brings it back.
void CAddUrlDlg::showLoginControls() {
    m_bLogin = ::IsDlgButtonChecked(m_hWnd, IDC_ADDURL_LOGIN) == BST_CHECKED;
    for (int id : {IDC_ADDURL_USER, IDC_ADDURL_PASSWORD}) ::EnableWindow(::GetDlgItem(m_hWnd, id), m_bLogin);
    for (int id : {IDC_ADDURL_USER, IDC_ADDURL_PASSWORD, IDC_ADDURL_USER_LABEL, IDC_ADDURL_PASSWORD_LABEL})
        ::ShowWindow(::GetDlgItem(m_hWnd, id), m_bLogin ? SW_SHOW : SW_HIDE);
}

void CAddUrlDlg::OnLoginClicked() { showLoginControls(); }

void CAddUrlDlg::OnAddressTyped() { m_strUrl = DlgItemText(m_hWnd, IDC_ADDURL_URL); }

// When this notification arrives the edit part still shows the old text, so the address is read
// from the list item and not from the control's text as in OnAddressTyped.
void CAddUrlDlg::OnAddressPicked() {
    const LRESULT index = ::SendDlgItemMessage(m_hWnd, IDC_ADDURL_URL, CB_GETCURSEL, 0, 0);
    if (index < 0) return;
    // The length excludes the terminator, hence the extra character below: a 10-character address
    // needs a buffer of 11.
    const LRESULT length = ::SendDlgItemMessage(m_hWnd, IDC_ADDURL_URL, CB_GETLBTEXTLEN, index, 0);
    CString text;
    ::SendDlgItemMessage(m_hWnd, IDC_ADDURL_URL, CB_GETLBTEXT, index,
                         reinterpret_cast<LPARAM>(text.GetBuffer(static_cast<int>(length) + 1)));
    text.ReleaseBuffer();
    m_strUrl = text;
}

// Leaves the dialog open with the focus on the field to correct; callers must return straight
// afterwards.
void CAddUrlDlg::refuse(UINT text, int control) {
    MessageBox(ResourceText(text), u"Vexo", MB_OK | MB_ICONEXCLAMATION);
    ::SetFocus(::GetDlgItem(m_hWnd, control));
}

void CAddUrlDlg::openSourcePage(UINT command) {
    m_strUrl = DlgItemText(m_hWnd, IDC_ADDURL_URL);
    CUrl parsed;
    // The scratch source follows the address now in the field before a page opens on it. If
    // parsing fails, SetFromUrl is not called and the scratch source stays as it was.
    if (parsed.Parse(m_strUrl, TRUE) != 0 || scratchSource().SetFromUrl(m_strUrl) != 0) {
        refuse(IDS_INVALID_URL, IDC_ADDURL_URL);
        return;
    }
    HandleVector downloads{m_scratch};
    RunSourcePage(command, downloads);
}

// Every command other than the proxy one opens the protocol page.
void CAddUrlDlg::RunSourcePage(UINT command, HandleVector& downloads) {
    EditDownloadSettings(command == ID_ADDURL_PROXY ? ID_SETTINGS_PROXY : ID_SETTINGS_PROTOCOL, &downloads);
}

void CAddUrlDlg::OnOK() {
    m_strUrl = DlgItemText(m_hWnd, IDC_ADDURL_URL);
    m_bLogin = ::IsDlgButtonChecked(m_hWnd, IDC_ADDURL_LOGIN) == BST_CHECKED;
    m_strUser = DlgItemText(m_hWnd, IDC_ADDURL_USER);
    m_strPassword = DlgItemText(m_hWnd, IDC_ADDURL_PASSWORD);
    CUrl parsed;
    if (parsed.Parse(m_strUrl, TRUE) != 0 || !hasHost(parsed) || !hasPath(parsed)) {
        refuse(IDS_INVALID_URL, IDC_ADDURL_URL);
        return;
    }
    // A name typed before the box was cleared must not reach the caller. With the box ticked, an
    // empty name is refused but an empty password is accepted.
    if (!m_bLogin) {
        m_strUser.Empty();
        m_strPassword.Empty();
    } else if (m_strUser.IsEmpty()) {
        refuse(IDS_USER_NAME_EMPTY, IDC_ADDURL_USER);
        return;
    }
    // The new source's kind is the address's, so its options are taken whatever the protocol.
    m_source.dwProtocol = static_cast<DWORD>(SchemeToProtocol(parsed.GetScheme()));
    m_source.CopyFrom(scratchSource());
    EndDialog(IDOK);
}

// The log-in fields are placed even while hidden, so they are in position when the box is ticked.
void CAddUrlDlg::OnSize(UINT, int, int) {
    PlaceDlgControlRightOf(m_hWnd, IDC_ADDURL_LABEL, IDC_ADDURL_URL, FALSE);
    AlignDlgControls(m_hWnd, 0, IDC_ADDURL_LABEL, {IDC_ADDURL_LOGIN});
    PlaceDlgControlRightOf(m_hWnd, IDC_ADDURL_USER_LABEL, IDC_ADDURL_USER, FALSE);
    PlaceDlgControlRightOf(m_hWnd, IDC_ADDURL_PASSWORD_LABEL, IDC_ADDURL_PASSWORD, FALSE);
}
