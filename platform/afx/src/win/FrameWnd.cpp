// CFrameWnd: creation from a resource id and the command route view -> frame -> application.
#include "plat/AfxApp.h"
#include "plat/AfxCmdUI.h"
#include "plat/AfxCommandBar.h"
#include "plat/AfxFrame.h"
#include "plat/AfxMenu.h"

// Creates frame windows, fits the first pane to the client area and routes commands. LoadFrame
// takes the title from a string resource and goes through Create, which leaves class and style
// adjustments to PreCreateWindow. Menu and command bar updates use the frame as their target, so
// an item's state is decided along the same OnCmdMsg route that its command would take.
const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_INITMENUPOPUP()
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
    // A class chosen by the caller is kept. CS_DBLCLKS is what makes the default class receive
    // double clicks.
    if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS);
    // The title flags belong to the framework, not to the window.
    cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE | FWS_PREFIXTITLE | FWS_SNAPTOBARS);
    return TRUE;
}

BOOL CFrameWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, LPCTSTR, DWORD dwExStyle, void*) {
    m_strTitle = lpszWindowName;
    // CW_USEDEFAULT is passed on as it is, because subtracting it as if it were a coordinate would
    // overflow an int.
    const int width = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.right - rect.left;
    const int height = rect.top == CW_USEDEFAULT ? CW_USEDEFAULT : rect.bottom - rect.top;
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, width, height,
                    pParentWnd ? pParentWnd->m_hWnd : nullptr, nullptr);
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, void* pContext) {
    m_nIDHelp = nIDResource;
    CString title;
    title.LoadString(nIDResource);
    const int newline = title.Find(u'\n');
    // Only the first line of the resource is the title: "Notes\nDocument" gives "Notes". A missing
    // string gives an empty title.
    m_strTitle = newline < 0 ? title : title.Left(newline);
    if (!Create(nullptr, m_strTitle, dwDefaultStyle, rectDefault, pParentWnd, nullptr, 0, pContext)) return FALSE;
    OnUpdateFrameTitle((dwDefaultStyle & FWS_ADDTOTITLE) != 0);
    return TRUE;
}

void CFrameWnd::RecalcLayout(BOOL) {
    HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
    if (!pane) return;
    // A client rectangle starts at 0,0, so right and bottom serve as the pane's width and height.
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    ::MoveWindow(pane, 0, 0, client.right, client.bottom, TRUE);
}

void CFrameWnd::OnSize(UINT, int, int) {
    // The standard handling of the message runs before the pane is placed.
    Default();
    RecalcLayout();
}

// A frame of no document shows its own title either way.
void CFrameWnd::OnUpdateFrameTitle(BOOL) { SetWindowText(m_strTitle); }

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // pHandlerInfo goes along to each target, so asking for a handler follows the same order as
    // running one.
    if (m_pActiveView && m_pActiveView->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Commands of the system's range (0xF000 and up) are never greyed for want of a handler.
void CFrameWnd::OnInitMenuPopup(CMenu* pPopupMenu, UINT, BOOL bSysMenu) {
    // The system menu's items are not the frame's to update.
    if (bSysMenu) return;
    constexpr UINT firstSystemCommand = 0xF000;
    CCmdUI state;
    state.m_pMenu = pPopupMenu;
    const UINT count = pPopupMenu->GetMenuItemCount();
    for (UINT index = 0; index < count; ++index) {
        const UINT id = pPopupMenu->GetMenuItemID(static_cast<int>(index));
        if (id == 0 || id == static_cast<UINT>(-1)) continue;  // separators and popups
        // CCmdUI changes menu items by position, so the index must be set along with the id. One
        // object serves all items because DoUpdate resets its flags.
        state.m_nIndex = index;
        state.m_nID = id;
        // An ordinary id is greyed for want of a handler only if m_bAutoMenuEnable is set; 0xF060
        // is exempt in either case.
        state.DoUpdate(this, m_bAutoMenuEnable && id < firstSystemCommand);
    }
}

void CFrameWnd::OnIdleUpdateCmdUI() {
    // Looks at direct children only; the cast gives null for windows that are not command bars,
    // and they are skipped.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (auto* bar = dynamic_cast<CCommandBar*>(FromHandlePermanent(child))) bar->OnUpdateCmdUI(this, TRUE);
}
