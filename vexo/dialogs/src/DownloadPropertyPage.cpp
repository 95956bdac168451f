// The download property pages' common frame: full screen, soft keys, fonts, and the mixed-value controls.
#include "DownloadPropertyPage.h"

#include "Theme.h"

#include "plat/Controls.h"
#include "plat/Shell.h"

namespace {

bool isClass(HWND control, std::u16string_view name) {
    char16_t className[32] = {};
    ::GetClassName(control, className, 32);
    return std::u16string_view(className) == name;
}

bool isLabelOrCheck(HWND control) {
    if (isClass(control, u"Static")) return true;
    if (!isClass(control, u"Button")) return false;
    const DWORD kind = DWORD(::GetWindowLong(control, GWL_STYLE)) & 0xF;
    return kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON;
}

}  // namespace

CDownloadPropertyPage::CDownloadPropertyPage(UINT nIDTemplate, HandleVector* downloads, CWnd* pParentWnd)
    : CDialog(nIDTemplate, pParentWnd), m_downloads(downloads) {}

BOOL CDownloadPropertyPage::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    for (HWND control = ::GetWindow(m_hWnd, GW_CHILD); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
        CFont& font = isLabelOrCheck(control) ? g_Theme.fontBold : g_Theme.fontNormal;
        ::SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), TRUE);
    }
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = m_hWnd;
    bar.nToolBarId = IDR_PROPERTY_SOFTKEYS;
    bar.hInstRes = AfxGetResourceHandle();
    if (!SHCreateMenuBar(&bar)) return -1;
    return TRUE;
}

void CDownloadPropertyPage::ShowCheck(int id, bool allEqual, bool checked) {
    HWND box = ::GetDlgItem(m_hWnd, id);
    if (!allEqual) {
        const DWORD kind = DWORD(::GetWindowLong(box, GWL_STYLE)) & 0xF;
        if (kind == BS_AUTOCHECKBOX) ::SendMessage(box, BM_SETSTYLE, BS_AUTO3STATE, TRUE);
        ::SendMessage(box, BM_SETCHECK, kMixedCheck, 0);
        return;
    }
    ::SendMessage(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int CDownloadPropertyPage::ReadCheck(int id) const {
    return static_cast<int>(::SendDlgItemMessage(m_hWnd, id, BM_GETCHECK, 0, 0));
}

void CDownloadPropertyPage::ShowText(int id, bool allEqual, const CString& text) {
    ::SetDlgItemText(m_hWnd, id, allEqual ? LPCTSTR(text) : u"");
}
