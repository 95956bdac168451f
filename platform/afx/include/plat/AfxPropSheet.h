// Property sheets: pages (child dialogs from templates) in one sheet window. A sheet fills the screen with one tab
// per page along the bottom, OK in the title bar; the page being left may refuse in OnKillActive, the page asked
// for in OnSetActive. In wizard mode (PSH_WIZARD) the buttons are Back, Next, Finish and Cancel and the pages are
// walked in order; a page's OnWizardNext/OnWizardBack answer -1 to stay, 0 for the neighbour, or the template id
// of a page.
#pragma once

#include "plat/AfxDialog.h"
#include "plat/AfxStdCtrls.h"

#include <memory>
#include <vector>

#define PSH_WIZARD 0x00000020

#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008

#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025
#define AFX_IDC_TAB_CONTROL 0x3020

// What the sheet tells a page, as WM_NOTIFY from the sheet; the page's virtual functions answer. The sheet hears
// each first through its OnChildNotify.
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)  // answer -1 to refuse
#define PSN_KILLACTIVE (PSN_FIRST - 1)  // answer TRUE to refuse
#define PSN_APPLY (PSN_FIRST - 2)  // answer PSNRET_INVALID to refuse
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_WIZBACK (PSN_FIRST - 6)  // answer -1, 0 or a page's template id
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)  // answer TRUE to refuse
#define PSN_QUERYCANCEL (PSN_FIRST - 9)  // answer TRUE to refuse
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1

struct PROPSHEETHEADER {
    DWORD dwFlags = 0;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    // The tab shows the string nIDCaption, or the template's caption when it is 0.
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);

    // The first activation only ends the first time; each later one shows the page's data again.
    virtual BOOL OnSetActive();
    // The data exchange of the page; FALSE keeps the page up.
    virtual BOOL OnKillActive() { return UpdateData(TRUE); }
    virtual LRESULT OnWizardNext() { return 0; }
    virtual LRESULT OnWizardBack() { return 0; }
    virtual BOOL OnWizardFinish() { return OnKillActive(); }
    virtual BOOL OnApply() {
        OnOK();
        return TRUE;
    }
    // Asked before the sheet is cancelled; FALSE keeps it open.
    virtual BOOL OnQueryCancel() { return TRUE; }
    // Told when the sheet closes with OK (by OnApply) or is cancelled.
    void OnOK() override {}
    void OnCancel() override {}
    void SetModified(BOOL bChanged = TRUE) { m_bModified = bChanged; }

    UINT GetTemplateID() const { return m_nIDTemplate; }
    CPropertySheet* GetSheet() const { return m_pSheet; }

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    friend class CPropertySheet;
    CString caption() const;
    LRESULT answer(UINT code);
    // Enter and Escape in a page are meant for the sheet.
    void OnPageOK();
    void OnPageCancel();

    UINT m_nIDTemplate;
    UINT m_nIDCaption;
    CPropertySheet* m_pSheet = nullptr;
    BOOL m_bModified = FALSE;
    BOOL m_bFirstSetActive = TRUE;

    DECLARE_MESSAGE_MAP()
};

class CPropertySheet : public CWnd {
public:
    explicit CPropertySheet(LPCTSTR pszCaption = nullptr, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;

    PROPSHEETHEADER m_psh;

    void AddPage(CPropertyPage* pPage);
    void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
    // Blocks until Finish, OK or Cancel: ID_WIZFINISH, IDOK or IDCANCEL; -1 when the sheet could not be made.
    virtual INT_PTR DoModal();

    void SetWizardButtons(DWORD dwFlags);
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage) { return SetActivePage(GetPageIndex(pPage)); }
    int GetActiveIndex() const { return m_nActive; }
    CPropertyPage* GetActivePage() const { return GetPage(m_nActive); }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int nPage) const;
    int GetPageIndex(CPropertyPage* pPage) const;
    void SetTitle(LPCTSTR lpszText);

protected:
    // Called once the sheet, its pages and its buttons or tabs exist and the first page is shown.
    virtual BOOL OnInitDialog() { return TRUE; }

private:
    bool isWizard() const { return (m_psh.dwFlags & PSH_WIZARD) != 0; }
    bool createSheet();
    void createTabs();
    void createButtons();
    void placeParts();
    void followInputPanel();
    void move(LRESULT answer, int step);
    void finish(INT_PTR result);
    bool apply();
    bool showPage(int index);
    bool switchTo(int index);
    // Dialog keys anywhere in the sheet (SheetKeys.cpp): true when the key was used.
    bool routeDialogKey(MSG& msg);
    // The page's tab stops, then the sheet's own buttons or tabs, as Tab visits them.
    std::vector<HWND> tabRing() const;
    void focusControl(HWND control);

    // Tells the page in WM_NOTIFY and answers what it said.
    LRESULT notify(CPropertyPage* page, UINT code);
    void OnWizBack() { move(notify(GetActivePage(), PSN_WIZBACK), -1); }
    void OnWizNext() { move(notify(GetActivePage(), PSN_WIZNEXT), +1); }
    void OnWizFinish();
    void OnSheetOK();
    void OnSheetCancel();
    void OnApplyNow();
    void OnClose() { OnSheetCancel(); }
    void OnSize(UINT nType, int cx, int cy);
    void OnSettingChange(UINT uFlags, LPCTSTR lpszSection);
    void OnTabChanging(NMHDR*, LRESULT* pResult);
    void OnTabChange(NMHDR*, LRESULT*);

    std::vector<CPropertyPage*> m_pages;
    HWND m_hTabs = nullptr;
    std::vector<std::unique_ptr<CButton>> m_buttons;
    CString m_strCaption;
    CWnd* m_pParentWnd;
    int m_nActive;

    DECLARE_MESSAGE_MAP()
};
