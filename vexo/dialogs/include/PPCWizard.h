// The wizard host: a full-screen dialog that shows one of its pages at a time below a painted title band, with
// the soft keys "Cancel"/"Previous" and "Next"/"Finish". The derived wizard owns the pages and moves between them.
#pragma once

#include "WizardIds.h"

#include "plat/AfxWin.h"

#include <vector>

class CPPCWizard : public CDialog {
public:
    CPPCWizard(UINT titleId, int startPage, CWnd* pParentWnd);

    // The derived wizard adds its pages in display order before the dialog is shown; it keeps owning them.
    void AddPage(CPropertyPage* page);
    void ShowPage(int index);
    void UpdateButtons();
    void DrawTitleText(CDC* dc, const CString& text, CRect rect, UINT format);

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    int GetCurrentPage() const { return m_currentPage; }
    CPropertyPage* GetPage(int index) const { return m_pages[index]; }
    const CString& GetTitle() const { return m_title; }
    HWND GetMenuBar() const { return m_menuBar; }

    // The height of the title band above the pages.
    static int HeaderHeight();

protected:
    BOOL OnInitDialog() override;
    // Whether the current page lets the user go on; the derived wizard keeps Next off while it answers FALSE.
    virtual BOOL CanGoNext() { return TRUE; }

    void OnPaint();
    void OnSize(UINT nType, int cx, int cy);

    BOOL m_finishing = FALSE;

private:
    void setButton(int index, BOOL enabled, UINT textId);
    void focusPage();

    int m_currentPage;
    CString m_title;
    HWND m_menuBar = nullptr;
    std::vector<CPropertyPage*> m_pages;  // not owned

    DECLARE_MESSAGE_MAP()
};
