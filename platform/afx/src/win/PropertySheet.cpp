// CPropertySheet and CPropertyPage: the sheet is a framework window running its own modal loop; its pages are
// modeless child dialogs, one shown at a time, with the sheet's push buttons in a row below them.
#include "plat/AfxPropSheet.h"
#include "plat/AfxApp.h"
#include "plat/Input.h"
#include "plat/ModalLoop.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int buttonWidth = 56;
constexpr int buttonHeight = 22;
constexpr int buttonGap = 4;

struct ButtonLayout {
    UINT id;
    LPCTSTR text;
};
constexpr ButtonLayout wizardButtons[] = {
    {ID_WIZBACK, u"< Back"}, {ID_WIZNEXT, u"Next >"}, {ID_WIZFINISH, u"Finish"}, {IDCANCEL, u"Cancel"}};
constexpr ButtonLayout sheetButtons[] = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}, {ID_APPLY_NOW, u"Apply"}};

}  // namespace

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT) : CDialog(nIDTemplate), m_nIDTemplate(nIDTemplate) {}

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
    ON_COMMAND(ID_WIZBACK, &CPropertySheet::OnWizBack)
    ON_COMMAND(ID_WIZNEXT, &CPropertySheet::OnWizNext)
    ON_COMMAND(ID_WIZFINISH, &CPropertySheet::OnWizFinish)
    ON_COMMAND(IDOK, &CPropertySheet::OnSheetOK)
    ON_COMMAND(IDCANCEL, &CPropertySheet::OnSheetCancel)
    ON_COMMAND(ID_APPLY_NOW, &CPropertySheet::OnApplyNow)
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
    if (!CreateEx(0, nullptr, m_strCaption.GetString(), WS_POPUP | WS_CAPTION, 0, 0, 0, 0,
                  owner ? owner->GetSafeHwnd() : nullptr, nullptr))
        return false;
    int width = 0, height = 0;
    for (CPropertyPage* page : m_pages) {
        if (!page->Create(page->m_nIDTemplate, this)) return false;
        page->ShowWindow(SW_HIDE);
        CRect rect;
        page->GetWindowRect(&rect);
        width = std::max(width, static_cast<int>(rect.right - rect.left));
        height = std::max(height, static_cast<int>(rect.bottom - rect.top));
    }
    for (CPropertyPage* page : m_pages) page->MoveWindow(0, 0, width, height);
    createButtons(height + buttonGap, width);
    MoveWindow(0, 0, width, height + buttonHeight + 2 * buttonGap);
    return true;
}

void CPropertySheet::createButtons(int top, int width) {
    const ButtonLayout* layouts = isWizard() ? wizardButtons : sheetButtons;
    const size_t count = isWizard() ? std::size(wizardButtons) : std::size(sheetButtons);
    int left = width - static_cast<int>(count) * (buttonWidth + buttonGap);
    for (size_t i = 0; i < count; ++i, left += buttonWidth + buttonGap) {
        auto button = std::make_unique<CButton>();
        button->Create(layouts[i].text, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                       CRect(left, top, left + buttonWidth, top + buttonHeight), this, layouts[i].id);
        m_buttons.push_back(std::move(button));
    }
    // Finish shares Next's place and shows only when a page asks for it.
    if (isWizard()) GetDlgItem(ID_WIZFINISH)->ShowWindow(SW_HIDE);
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

    plat::ModalLoopOptions options;
    options.preTranslate = [this](MSG& msg) {
        CPropertyPage* page = GetActivePage();
        return page && ::IsChild(page->GetSafeHwnd(), msg.hwnd) && ::IsDialogMessage(page->GetSafeHwnd(), &msg);
    };
    const INT_PTR result = plat::runModalLoop(m_hWnd, options);
    for (CPropertyPage* page : m_pages) page->DestroyWindow();
    m_buttons.clear();
    DestroyWindow();
    return result;
}

void CPropertySheet::showPage(int index) {
    if (CPropertyPage* old = GetActivePage()) old->ShowWindow(SW_HIDE);
    m_nActive = index;
    CPropertyPage* page = GetActivePage();
    page->OnSetActive();
    page->ShowWindow(SW_SHOW);
    ::SetFocus(::GetNextDlgTabItem(page->GetSafeHwnd(), nullptr, FALSE));
}

BOOL CPropertySheet::SetActivePage(int nPage) {
    if (!GetPage(nPage)) return FALSE;
    if (!m_hWnd) {
        m_nActive = nPage;
        return TRUE;
    }
    if (nPage == m_nActive) return TRUE;
    if (CPropertyPage* page = GetActivePage(); page && !page->OnKillActive()) return FALSE;
    showPage(nPage);
    return TRUE;
}

void CPropertySheet::move(LRESULT answer, int step) {
    if (answer == -1) return;
    int target = m_nActive + step;
    if (answer != 0)
        for (int i = 0; i < GetPageCount(); ++i)
            if (m_pages[static_cast<size_t>(i)]->m_nIDTemplate == static_cast<UINT>(answer)) target = i;
    if (!GetPage(target) || !GetActivePage()->OnKillActive()) return;
    showPage(target);
}

void CPropertySheet::SetWizardButtons(DWORD dwFlags) {
    if (!m_hWnd) return;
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
    if (GetActivePage()->OnWizardFinish()) finish(ID_WIZFINISH);
}

void CPropertySheet::OnApplyNow() {
    if (!GetActivePage()->OnKillActive()) return;
    for (CPropertyPage* page : m_pages)
        if (!page->OnApply()) return;
}

void CPropertySheet::OnSheetOK() {
    if (!GetActivePage()->OnKillActive()) return;
    for (CPropertyPage* page : m_pages)
        if (!page->OnApply()) return;
    finish(IDOK);
}

void CPropertySheet::OnSheetCancel() {
    for (CPropertyPage* page : m_pages) page->OnCancel();
    finish(IDCANCEL);
}
