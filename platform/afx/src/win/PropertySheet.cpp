// CPropertySheet and CPropertyPage: the sheet is a framework window running its own modal loop; its pages are
// modeless child dialogs, one shown at a time, over the sheet's tabs or above a wizard's push buttons.
#include "plat/AfxPropSheet.h"
#include "plat/AfxApp.h"
#include "plat/Gdi.h"
#include "plat/Input.h"
#include "plat/ModalLoop.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"
#include "plat/controls/TabControl.h"

#include <algorithm>
#include <iterator>

namespace {

// The wizard's buttons, in pixels at 96 dpi.
constexpr int buttonWidth96 = 56;
constexpr int buttonHeight96 = 22;
constexpr int buttonGap96 = 4;

struct ButtonLayout {
    UINT id;
    LPCTSTR text;
    int slot;  // Finish shares Next's place and shows only when a page asks for it
};
constexpr ButtonLayout wizardButtons[] = {
    {ID_WIZBACK, u"< Back", 0}, {ID_WIZNEXT, u"Next >", 1}, {ID_WIZFINISH, u"Finish", 1}, {IDCANCEL, u"Cancel", 2}};
constexpr int wizardSlots = 3;

int scaled(int pixelsAt96) {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return (pixelsAt96 * dpi + 48) / 96;
}

// Fills the screen below the title bar down to its bottom edge, as the device shows sheets and wizards.
void fillScreen(HWND sheet, DWORD doneButton) {
    SHINITDLGINFO info{SHIDIM_FLAGS, sheet, doneButton | SHIDIF_FULLSCREENNOMENUBAR};
    ::SHInitDialog(&info);
}

}  // namespace

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
    ON_COMMAND(IDOK, &CPropertyPage::OnPageOK)
    ON_COMMAND(IDCANCEL, &CPropertyPage::OnPageCancel)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption)
    : CDialog(nIDTemplate), m_nIDTemplate(nIDTemplate), m_nIDCaption(nIDCaption) {}

BOOL CPropertyPage::OnSetActive() {
    if (m_bFirstSetActive) m_bFirstSetActive = FALSE;
    else UpdateData(FALSE);
    return TRUE;
}

// The sheet's notifications, after the sheet's OnChildNotify and the page's own message map had their turn.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (CDialog::OnNotify(wParam, lParam, pResult)) return TRUE;
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!m_pSheet || header->hwndFrom != m_pSheet->GetSafeHwnd()) return FALSE;
    *pResult = answer(header->code);
    return TRUE;
}

LRESULT CPropertyPage::answer(UINT code) {
    switch (code) {
        case PSN_SETACTIVE: return OnSetActive() ? 0 : -1;
        case PSN_KILLACTIVE: return !OnKillActive();
        case PSN_APPLY: return OnApply() ? PSNRET_NOERROR : PSNRET_INVALID;
        case PSN_RESET: OnCancel(); return 0;
        case PSN_WIZBACK: return OnWizardBack();
        case PSN_WIZNEXT: return OnWizardNext();
        case PSN_WIZFINISH: return !OnWizardFinish();
        case PSN_QUERYCANCEL: return !OnQueryCancel();
        default: return 0;
    }
}

CString CPropertyPage::caption() const {
    CString text;
    if (m_nIDCaption && text.LoadString(m_nIDCaption)) return text;
    GetWindowText(text);
    return text;
}

void CPropertyPage::OnPageOK() {
    if (m_pSheet) m_pSheet->SendMessage(WM_COMMAND, IDOK);
}

void CPropertyPage::OnPageCancel() {
    if (m_pSheet) m_pSheet->SendMessage(WM_COMMAND, IDCANCEL);
}

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
    ON_COMMAND(ID_WIZBACK, &CPropertySheet::OnWizBack)
    ON_COMMAND(ID_WIZNEXT, &CPropertySheet::OnWizNext)
    ON_COMMAND(ID_WIZFINISH, &CPropertySheet::OnWizFinish)
    ON_COMMAND(IDOK, &CPropertySheet::OnSheetOK)
    ON_COMMAND(IDCANCEL, &CPropertySheet::OnSheetCancel)
    ON_COMMAND(ID_APPLY_NOW, &CPropertySheet::OnApplyNow)
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_WM_SETTINGCHANGE()
    ON_NOTIFY(TCN_SELCHANGING, AFX_IDC_TAB_CONTROL, &CPropertySheet::OnTabChanging)
    ON_NOTIFY(TCN_SELCHANGE, AFX_IDC_TAB_CONTROL, &CPropertySheet::OnTabChange)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_strCaption(pszCaption ? pszCaption : u""), m_pParentWnd(pParentWnd), m_nActive(static_cast<int>(iSelectPage)) {}

CPropertySheet::~CPropertySheet() { DestroyWindow(); }

void CPropertySheet::AddPage(CPropertyPage* pPage) {
    pPage->m_pSheet = this;
    m_pages.push_back(pPage);
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<size_t>(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<size_t>(i)] == pPage) return i;
    return -1;
}

bool CPropertySheet::createSheet() {
    if (m_pages.empty()) return false;
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The dialog colour shows between the pages and around the wizard's buttons.
    LPCTSTR windowClass = AfxRegisterWndClass(0, nullptr, ::GetSysColorBrush(COLOR_BTNFACE));
    if (!CreateEx(0, windowClass, m_strCaption.GetString(), WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0,
                  owner ? owner->GetSafeHwnd() : nullptr, nullptr))
        return false;
    for (CPropertyPage* page : m_pages) {
        if (!page->Create(page->m_nIDTemplate, this)) return false;
        page->ShowWindow(SW_HIDE);
    }
    // OK of a tabbed sheet is the title bar's done button.
    fillScreen(m_hWnd, isWizard() ? 0 : SHIDIF_DONEBUTTON);
    if (isWizard()) createButtons();
    else createTabs();
    followInputPanel();
    placeParts();
    return true;
}

// The tabs, one a page, shown once they have their place.
void CPropertySheet::createTabs() {
    m_hTabs = ::CreateWindowEx(0, WC_TABCONTROL, u"", WS_CHILD | TCS_BOTTOM, 0, 0, 0, 0, m_hWnd,
                               reinterpret_cast<HMENU>(AFX_IDC_TAB_CONTROL), nullptr, nullptr);
    ::SendMessage(m_hTabs, WM_SETFONT, m_pages.front()->SendMessage(WM_GETFONT), FALSE);
    for (CPropertyPage* page : m_pages) {
        CString text = page->caption();
        TCITEM item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.GetBuffer();
        ::SendMessage(m_hTabs, TCM_INSERTITEM, static_cast<WPARAM>(GetPageIndex(page)), reinterpret_cast<LPARAM>(&item));
    }
}

void CPropertySheet::createButtons() {
    const HFONT font = reinterpret_cast<HFONT>(m_pages.front()->SendMessage(WM_GETFONT));
    for (const ButtonLayout& layout : wizardButtons) {
        auto button = std::make_unique<CButton>();
        button->Create(layout.text, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, CRect(0, 0, 0, 0), this, layout.id);
        button->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        m_buttons.push_back(std::move(button));
    }
    GetDlgItem(ID_WIZFINISH)->ShowWindow(SW_HIDE);
}

// The tabs or the wizard's buttons along the bottom of the client area, the pages filling what lies above.
void CPropertySheet::placeParts() {
    CRect client;
    GetClientRect(&client);
    RECT pageArea = client;
    if (m_hTabs) {
        ::SendMessage(m_hTabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&pageArea));
        ::MoveWindow(m_hTabs, 0, pageArea.bottom, client.Width(), client.bottom - pageArea.bottom, TRUE);
        ::ShowWindow(m_hTabs, SW_SHOW);
    } else {
        const int gap = scaled(buttonGap96);
        const int top = client.bottom - scaled(buttonHeight96 + buttonGap96);
        const int buttonWidth = std::min(scaled(buttonWidth96), (client.Width() - (wizardSlots + 1) * gap) / wizardSlots);
        const int firstLeft = client.Width() - wizardSlots * (buttonWidth + gap);
        for (const ButtonLayout& layout : wizardButtons) {
            const int left = firstLeft + layout.slot * (buttonWidth + gap);
            GetDlgItem(static_cast<int>(layout.id))->MoveWindow(left, top, buttonWidth, scaled(buttonHeight96));
        }
        pageArea.bottom = top - gap;
    }
    for (CPropertyPage* page : m_pages)
        page->MoveWindow(pageArea.left, pageArea.top, pageArea.right - pageArea.left, pageArea.bottom - pageArea.top);
}

// The sheet ends above the input panel while the panel is up, and reaches the bottom of the screen again when it
// goes down; its parts follow through OnSize.
void CPropertySheet::followInputPanel() {
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    if (!::SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0)) return;
    CRect sheet;
    GetWindowRect(&sheet);
    const int bottom = (sip.fdwFlags & SIPF_ON) ? sip.rcSipRect.top : ::GetSystemMetrics(SM_CYSCREEN);
    if (bottom > sheet.top && bottom != sheet.bottom)
        SetWindowPos(nullptr, sheet.left, sheet.top, sheet.Width(), bottom - sheet.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPropertySheet::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    if (m_hTabs || !m_buttons.empty()) placeParts();
}

void CPropertySheet::OnSettingChange(UINT uFlags, LPCTSTR lpszSection) {
    CWnd::OnSettingChange(uFlags, lpszSection);
    if (uFlags == SPI_SETSIPINFO) followInputPanel();
}

INT_PTR CPropertySheet::DoModal() {
    if (!createSheet()) {
        DestroyWindow();
        return -1;
    }
    if (isWizard()) SetWizardButtons(PSWIZB_NEXT);
    const int first = m_nActive >= 0 && m_nActive < GetPageCount() ? m_nActive : 0;
    m_nActive = -1;
    showPage(first);
    OnInitDialog();

    plat::ModalLoopOptions options;
    options.preTranslate = [this](MSG& msg) { return routeDialogKey(msg); };
    const INT_PTR result = plat::runModalLoop(m_hWnd, options);
    for (CPropertyPage* page : m_pages) page->DestroyWindow();
    m_buttons.clear();
    DestroyWindow();
    m_hTabs = nullptr;
    return result;
}

// Shows the page unless its OnSetActive refuses while another page is up; the focus goes into the page unless
// it stays with the tabs that chose it.
bool CPropertySheet::showPage(int index) {
    CPropertyPage* page = GetPage(index);
    CPropertyPage* old = GetActivePage();
    if (!page || (notify(page, PSN_SETACTIVE) == -1 && old)) return false;
    if (old && old != page) old->ShowWindow(SW_HIDE);
    m_nActive = index;
    if (m_hTabs) ::SendMessage(m_hTabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    page->ShowWindow(SW_SHOW);
    if (m_hTabs && ::GetFocus() == m_hTabs) return true;
    // A page with nothing to type into leaves the keys with the sheet's buttons.
    HWND first = ::GetNextDlgTabItem(page->GetSafeHwnd(), nullptr, FALSE);
    const std::vector<HWND> ring = tabRing();
    if (!first && !ring.empty()) first = ring.front();
    focusControl(first);
    return true;
}

bool CPropertySheet::switchTo(int index) {
    if (index == m_nActive) return true;
    if (CPropertyPage* page = GetActivePage(); page && notify(page, PSN_KILLACTIVE)) return false;
    return showPage(index);
}

BOOL CPropertySheet::SetActivePage(int nPage) {
    if (!GetPage(nPage)) return FALSE;
    if (!m_hWnd) {
        m_nActive = nPage;
        return TRUE;
    }
    return switchTo(nPage);
}

void CPropertySheet::SetTitle(LPCTSTR lpszText) {
    m_strCaption = lpszText;
    if (m_hWnd) SetWindowText(lpszText);
}

void CPropertySheet::OnTabChanging(NMHDR*, LRESULT* pResult) {
    CPropertyPage* page = GetActivePage();
    *pResult = page && notify(page, PSN_KILLACTIVE);
}

// The page being left has agreed; when the chosen one refuses, the tabs go back to the page still shown.
void CPropertySheet::OnTabChange(NMHDR*, LRESULT*) {
    const int chosen = static_cast<int>(::SendMessage(m_hTabs, TCM_GETCURSEL, 0, 0));
    if (!showPage(chosen)) ::SendMessage(m_hTabs, TCM_SETCURSEL, static_cast<WPARAM>(m_nActive), 0);
}

LRESULT CPropertySheet::notify(CPropertyPage* page, UINT code) {
    NMHDR header{m_hWnd, 0, code};
    return page->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
}

void CPropertySheet::move(LRESULT answer, int step) {
    if (answer == -1) return;
    int target = m_nActive + step;
    if (answer != 0)
        for (int i = 0; i < GetPageCount(); ++i)
            if (m_pages[static_cast<size_t>(i)]->m_nIDTemplate == static_cast<UINT>(answer)) target = i;
    if (GetPage(target)) switchTo(target);
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
    if (!m_hWnd || !isWizard()) return;
    CWnd* back = GetDlgItem(ID_WIZBACK);
    CWnd* next = GetDlgItem(ID_WIZNEXT);
    CWnd* finish = GetDlgItem(ID_WIZFINISH);
    const bool showFinish = (dwFlags & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    back->EnableWindow((dwFlags & PSWIZB_BACK) != 0);
    next->EnableWindow((dwFlags & PSWIZB_NEXT) != 0);
    next->ShowWindow(showFinish ? SW_HIDE : SW_SHOW);
    finish->ShowWindow(showFinish ? SW_SHOW : SW_HIDE);
    finish->EnableWindow((dwFlags & PSWIZB_FINISH) != 0);
}

void CPropertySheet::finish(INT_PTR result) { plat::endModalLoop(m_hWnd, result); }

void CPropertySheet::OnWizFinish() {
    if (!notify(GetActivePage(), PSN_WIZFINISH)) finish(ID_WIZFINISH);
}

// Every page applies once the page shown lets go; a page that refuses stops the rest. True when all applied.
bool CPropertySheet::apply() {
    if (notify(GetActivePage(), PSN_KILLACTIVE)) return false;
    for (CPropertyPage* page : m_pages)
        if (notify(page, PSN_APPLY) != PSNRET_NOERROR) return false;
    return true;
}

void CPropertySheet::OnApplyNow() { apply(); }

// OK in a wizard is Enter in a page: it presses Finish or Next, whichever shows and is enabled.
void CPropertySheet::OnSheetOK() {
    if (isWizard()) {
        for (UINT id : {ID_WIZFINISH, ID_WIZNEXT})
            if (HWND button = ::GetDlgItem(m_hWnd, static_cast<int>(id));
                ::IsWindowVisible(button) && ::IsWindowEnabled(button))
                return static_cast<void>(SendMessage(WM_COMMAND, id));
        return;
    }
    if (apply()) finish(IDOK);
}

void CPropertySheet::OnSheetCancel() {
    if (CPropertyPage* page = GetActivePage(); page && notify(page, PSN_QUERYCANCEL)) return;
    for (CPropertyPage* page : m_pages) notify(page, PSN_RESET);
    finish(IDCANCEL);
}
