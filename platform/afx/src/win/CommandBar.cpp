// CCommandBar over the shell's command bar.
#include "plat/AfxApp.h"
#include "plat/AfxCommandBar.h"
#include "plat/AfxMenu.h"
#include "plat/Shell.h"

BOOL CCommandBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
    HWND bar = ::CommandBar_Create(AfxGetInstanceHandle(), pParentWnd->m_hWnd, static_cast<int>(nID));
    if (!bar) return FALSE;
    // The low word holds the bar's own styles; the window styles are the shell's business.
    m_dwStyle = dwStyle & 0xFFFF;
    return SubclassWindow(bar);
}

BOOL CCommandBar::InsertMenuBar(UINT nMenuID, int nButton) {
    return ::CommandBar_InsertMenubar(m_hWnd, AfxGetResourceHandle(), static_cast<WORD>(nMenuID),
                                      static_cast<WORD>(nButton));
}

BOOL CCommandBar::AddAdornments(DWORD dwFlags) { return ::CommandBar_AddAdornments(m_hWnd, dwFlags, 0); }

CMenu* CCommandBar::GetMenu() const { return CMenu::FromHandle(::CommandBar_GetMenu(m_hWnd, 0)); }

int CCommandBar::GetHeight() const { return ::CommandBar_Height(m_hWnd); }
