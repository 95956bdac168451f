// CFrameWnd: a program's main window, created from its resource id, that routes commands to its active view
// first, then to itself, then to the application.
#pragma once

#include "plat/AfxWnd.h"

// Frame styles the framework keeps to itself.
#define FWS_ADDTOTITLE 0x00008000L
#define FWS_PREFIXTITLE 0x00004000L
#define FWS_SNAPTOBARS 0x00002000L

#define AFX_IDW_PANE_FIRST 0xE900

class CFrameWnd : public CWnd {
public:
    CFrameWnd() = default;
    ~CFrameWnd() override = default;

    // Creates the frame with the title from string nIDResource (up to its first '\n').
    virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, void* pContext = nullptr);
    BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
                const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCTSTR lpszMenuName = nullptr,
                DWORD dwExStyle = 0, void* pContext = nullptr);

    CWnd* GetActiveView() const { return m_pActiveView; }
    void SetActiveView(CWnd* pViewNew) { m_pActiveView = pViewNew; }
    CString GetTitle() const { return m_strTitle; }
    void SetTitle(LPCTSTR lpszTitle) { m_strTitle = lpszTitle; }
    virtual void OnUpdateFrameTitle(BOOL bAddToTitle);

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // Before a popup opens, each of its commands is asked for its state along the command route.
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);

    // Gives the child with the id AFX_IDW_PANE_FIRST (the view) the whole client area; done on every size change.
    virtual void RecalcLayout(BOOL bNotify = TRUE);
    void OnSize(UINT nType, int cx, int cy);

    // The idle update: the command bars inside the frame update their soft keys.
    void OnIdleUpdateCmdUI();

    // Items whose command nobody handles are greyed in the update pass.
    BOOL m_bAutoMenuEnable = TRUE;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    static const CRect rectDefault;

protected:
    DECLARE_MESSAGE_MAP()

    CString m_strTitle;
    CWnd* m_pActiveView = nullptr;  // not owned
    UINT m_nIDHelp = 0;              // the resource id given to LoadFrame
};
