// The download property pages' common frame: full screen, soft keys, fonts, the mixed-value controls and the
// checks of typed numbers.
#include "DownloadPropertyPage.h"

#include "DialogSoftKeys.h"
#include "ResourceText.h"
#include "Scaling.h"
#include "TextIds.h"
#include "Theme.h"

#include "plat/Controls.h"
#include "plat/Input.h"
#include "plat/Shell.h"
#include "plat/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

// Gives the settings pages one way to show and read a value that several downloads may not agree
// on: a mixed value appears as an empty field, a third check state or a combo without a selection,
// and reads back as such, so that a page can leave it alone. The page also goes full screen, gets
// its fonts and soft keys, and is laid out again on each size change. m_maskedSecrets lists the
// fields that show a mask instead of a secret, and m_filling is raised while the page itself
// changes such a field.
constexpr const WCHAR* kSecretMask = u"********";

bool isClass(HWND control, std::u16string_view name) {
    char16_t className[32] = {};
    ::GetClassName(control, className, 32);
    return std::u16string_view(className) == name;
}

// The low four style bits hold a button's kind. The result means something only for a button, so
// callers check the class or the notification first.
DWORD buttonKind(HWND control) { return DWORD(::GetWindowLong(control, GWL_STYLE)) & 0xF; }

bool isLabelOrCheck(HWND control) {
    if (isClass(control, u"Static")) return true;
    if (!isClass(control, u"Button")) return false;
    const DWORD kind = buttonKind(control);
    return kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON;
}

// Leading blanks, a sign, the digits up to the first other character; no digits give 0. Held within a long long.
long long readDecimal(const CString& text) {
    const std::string narrow = plat::toUtf8(text.GetString());
    return std::strtoll(narrow.c_str(), nullptr, 10);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDownloadPropertyPage, CDialog)
    ON_WM_SIZE()
END_MESSAGE_MAP()

CDownloadPropertyPage::CDownloadPropertyPage(UINT nIDTemplate, HandleVector* downloads, CWnd* pParentWnd)
    : CDialog(nIDTemplate, pParentWnd), m_downloads(downloads) {}

// A derived page calls this before it fills its controls and gives up on -1, which is returned
// when the soft keys can't be made.
BOOL CDownloadPropertyPage::OnInitDialog() {
    CDialog::OnInitDialog();
    SHINITDLGINFO screen{SHIDIM_FLAGS, m_hWnd, SHIDIF_SIZEDLG};
    SHInitDialog(&screen);
    // The walk covers the dialog's direct children. A control uses the font it is given without
    // owning it, so the theme's fonts must outlive the page.
    for (HWND control = ::GetWindow(m_hWnd, GW_CHILD); control; control = ::GetWindow(control, GW_HWNDNEXT)) {
        CFont& font = isLabelOrCheck(control) ? g_Theme.fontBold : g_Theme.fontNormal;
        ::SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), TRUE);
    }
    if (!CreateDialogSoftKeys(m_hWnd, IDR_OK_CANCEL_SOFTKEYS)) return -1;
    return TRUE;
}

BOOL CDownloadPropertyPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    const int id = LOWORD(wParam);
    // A mixed box loses its third state with the user's first click, so that further clicks only
    // switch it on and off. Menu commands also carry 0 in the high word, as BN_CLICKED does, but
    // no control window, hence the test of control.
    if (control && HIWORD(wParam) == BN_CLICKED && buttonKind(control) == BS_AUTO3STATE)
        ::SendMessage(control, BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
    if (control && HIWORD(wParam) == EN_SETFOCUS) {
        const auto masked = std::find(m_maskedSecrets.begin(), m_maskedSecrets.end(), id);
        if (masked != m_maskedSecrets.end()) {
            m_maskedSecrets.erase(masked);
            // Emptying the field raises a change notification. With m_filling set, a page can tell
            // it from typing, so merely entering a masked field doesn't count as a new secret. The
            // former value is put back because the page may already be filling.
            const bool filling = m_filling;
            m_filling = true;
            ::SetWindowText(control, u"");
            m_filling = filling;
        }
    }
    return CDialog::OnCommand(wParam, lParam);
}

// The page's own scroll bar or a narrow screen leaves less width than the template's: nothing reaches under it.
void CDownloadPropertyPage::OnSize(UINT, int, int) {
    LayOut();
    KeepAllDlgControlsInside(m_hWnd);
}

void CDownloadPropertyPage::ShowCheck(int id, bool allEqual, bool checked) {
    HWND box = ::GetDlgItem(m_hWnd, id);
    if (!allEqual) {
        // The style changes before the check is set, since a two-state box has no mixed state to
        // show. OnCommand turns the style back on a click.
        if (buttonKind(box) == BS_AUTOCHECKBOX) ::SendMessage(box, BM_SETSTYLE, BS_AUTO3STATE, TRUE);
        ::SendMessage(box, BM_SETCHECK, kMixedCheck, 0);
        return;
    }
    if (buttonKind(box) == BS_AUTO3STATE) ::SendMessage(box, BM_SETSTYLE, BS_AUTOCHECKBOX, TRUE);
    ::SendMessage(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int CDownloadPropertyPage::ReadCheck(int id) const {
    return static_cast<int>(::SendDlgItemMessage(m_hWnd, id, BM_GETCHECK, 0, 0));
}

void CDownloadPropertyPage::ShowText(int id, bool allEqual, const CString& text) {
    ::SetDlgItemText(m_hWnd, id, allEqual ? LPCTSTR(text) : u"");
}

void CDownloadPropertyPage::ShowNumber(int id, bool allEqual, long long value) {
    CString text;
    text.Format(u"%I64d", value);
    ShowText(id, allEqual, text);
}

CString CDownloadPropertyPage::ItemText(int id) const {
    const int length = ::GetWindowTextLength(::GetDlgItem(m_hWnd, id));
    CString text;
    ::GetDlgItemText(m_hWnd, id, text.GetBuffer(length + 1), length + 1);
    // Sets the string's length again after the API wrote straight into its buffer; the extra
    // character asked for above holds the closing null.
    text.ReleaseBuffer();
    return text;
}

// Tells an empty field, which callers leave unwritten, from a number out of range, which is
// reported here. *value is set only for NumberField::Value. With a minimum of 1, "12abc" gives 12,
// while "abc" reads as 0 and is refused.
NumberField CDownloadPropertyPage::ReadNumber(int id, long long min, long long max, long long* value) {
    const CString text = ItemText(id);
    if (text.IsEmpty()) return NumberField::Empty;
    const long long number = readDecimal(text);
    if (number < min || number > max) {
        CString message;
        // The limit is printed as an int, so a limit that can be crossed must fit one. LLONG_MAX
        // may still be passed as the maximum, because no number read here exceeds it.
        message.Format(ResourceText(number < min ? IDS_INPUT_TOO_SMALL : IDS_NUMBER_TOO_LARGE),
                       int(number < min ? min : max));
        RefuseText(message, MB_ICONEXCLAMATION, id);
        return NumberField::Refused;
    }
    *value = number;
    return NumberField::Value;
}

void CDownloadPropertyPage::Refuse(UINT textId, UINT icon, int focusId) {
    RefuseText(ResourceText(textId), icon, focusId);
}

void CDownloadPropertyPage::RefuseText(const CString& text, UINT icon, int focusId) {
    MessageBox(text, u"Vexo", MB_OK | icon);
    HWND field = ::GetDlgItem(m_hWnd, focusId);
    ::SetFocus(field);
    // Selects the whole text, so that typing replaces the refused entry.
    if (isClass(field, u"Edit")) ::SendMessage(field, EM_SETSEL, 0, -1);
}

void CDownloadPropertyPage::ShowControls(std::initializer_list<int> ids, bool shown) {
    for (int id : ids) ::ShowWindow(::GetDlgItem(m_hWnd, id), shown ? SW_SHOW : SW_HIDE);
}

void CDownloadPropertyPage::EnableControls(std::initializer_list<int> ids, bool enabled) {
    for (int id : ids) ::EnableWindow(::GetDlgItem(m_hWnd, id), enabled);
}

void CDownloadPropertyPage::SetControlFont(std::initializer_list<int> ids, bool bold) {
    CFont& font = bold ? g_Theme.fontBold : g_Theme.fontNormal;
    for (int id : ids)
        ::SendDlgItemMessage(m_hWnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(font.GetSafeHandle()), TRUE);
}

void CDownloadPropertyPage::FillCombo(int id, std::initializer_list<UINT> textIds) {
    for (UINT textId : textIds) {
        const CString text = ResourceText(textId);
        ::SendDlgItemMessage(m_hWnd, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
    }
}

// An index of -1 clears the selection, and ComboSelection then returns -1 for a mixed value.
void CDownloadPropertyPage::SelectCombo(int id, bool allEqual, int index) {
    ::SendDlgItemMessage(m_hWnd, id, CB_SETCURSEL, allEqual ? WPARAM(index) : WPARAM(-1), 0);
}

int CDownloadPropertyPage::ComboSelection(int id) const {
    return static_cast<int>(::SendDlgItemMessage(m_hWnd, id, CB_GETCURSEL, 0, 0));
}

// Shows a fixed mask for a secret that exists, never the secret or its length. The id is kept at
// most once in m_maskedSecrets, and OnCommand removes it when the field gets the focus.
void CDownloadPropertyPage::ShowSecret(int id, bool exists) {
    const bool filling = m_filling;
    m_filling = true;
    ::SetDlgItemText(m_hWnd, id, exists ? kSecretMask : u"");
    m_filling = filling;
    const auto masked = std::find(m_maskedSecrets.begin(), m_maskedSecrets.end(), id);
    if (exists && masked == m_maskedSecrets.end()) m_maskedSecrets.push_back(id);
    if (!exists && masked != m_maskedSecrets.end()) m_maskedSecrets.erase(masked);
}
