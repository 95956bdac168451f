// CCmdUI: one user-interface item (a menu item, a soft key, a control) during the update pass, in which its
// command's ON_UPDATE_COMMAND_UI handler says whether it is enabled, checked and what it reads.
#pragma once

#include "plat/AfxMsgMap.h"

class CMenu;
class CWnd;

class CCmdUI {
public:
    CCmdUI() = default;
    virtual ~CCmdUI() = default;

    UINT m_nID = 0;
    UINT m_nIndex = 0;            // the item's position in its menu or bar
    CMenu* m_pMenu = nullptr;     // the menu being updated, or null
    CMenu* m_pSubMenu = nullptr;  // the popup the item opens, or null
    CWnd* m_pOther = nullptr;     // the control or bar being updated, or null
    BOOL m_bEnableChanged = FALSE;
    BOOL m_bContinueRouting = FALSE;

    virtual void Enable(BOOL bOn = TRUE);
    virtual void SetCheck(int nCheck = 1);  // 0 clear, 1 checked, 2 indeterminate
    virtual void SetRadio(BOOL bOn = TRUE);
    virtual void SetText(LPCTSTR lpszText);
    void ContinueRouting() { m_bContinueRouting = TRUE; }

    // Asks the target for the item's state; an item whose command nobody handles is disabled when asked to.
    BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};
