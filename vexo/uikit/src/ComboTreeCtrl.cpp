// The combo tree control: its parts, opening and closing the tree, and its keys.
#include "ComboTreeCtrl.h"

#include "Scaling.h"

#include "plat/AfxApp.h"
#include "plat/Dialogs.h"
#include "plat/Gdi.h"
#include "plat/Icons.h"
#include "plat/Input.h"
#include "plat/Shell.h"
#include "plat/SystemMetrics.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CComboTreeCtrl, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_GETDLGCODE()
    ON_CONTROL(BN_CLICKED, CComboTreeCtrl::IDC_BUTTON, &CComboTreeCtrl::OnChildTapped)
    ON_CONTROL(0, CComboTreeCtrl::IDC_EDIT, &CComboTreeCtrl::OnChildTapped)
END_MESSAGE_MAP()

namespace {

constexpr DWORD controlStyle = 0x50810000;  // WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP
constexpr DWORD treeStyle = 0x40800487;     // WS_CHILD | WS_BORDER and the tree's lines, buttons, single expansion
constexpr DWORD treeExStyle = 0x80;
constexpr DWORD buttonStyle = 0x5001400B;   // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_NOTIFY | BS_OWNERDRAW
constexpr DWORD editStyle = 0x50010000;     // WS_CHILD | WS_VISIBLE | WS_TABSTOP
constexpr UINT dlgCodeAllKeys = DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
constexpr WORD buttonLostFocus = 7;
constexpr int defaultDropSize = 200;

}  // namespace

CComboTreeCtrl::CComboTreeCtrl()
    : m_dropList(this),
      m_edit(this),
      m_dropWidth(ScaleX(defaultDropSize)),
      m_dropHeight(ScaleY(defaultDropSize)),
      m_parentHook(this) {}

BOOL CComboTreeCtrl::ReplaceDlgItem(UINT id, CWnd* dialog) {
    CWnd* placeholder = dialog ? dialog->GetDlgItem(static_cast<int>(id)) : nullptr;
    if (!placeholder) return FALSE;
    CRect dropped;
    placeholder->SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    CRect rect;
    placeholder->GetWindowRect(&rect);
    dialog->ScreenToClient(&rect);
    if (!Create(rect, dropped.Width(), dropped.Height(), dialog, id)) return FALSE;
    // Just after the placeholder, so that the tab order stays.
    ::SetWindowPos(m_hWnd, placeholder->GetSafeHwnd(), 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    placeholder->DestroyWindow();
    return TRUE;
}

BOOL CComboTreeCtrl::Create(const RECT& rect, int dropWidth, int dropHeight, CWnd* parent, UINT id) {
    if (!parent) return FALSE;
    m_dropWidth = dropWidth;
    m_dropHeight = dropHeight;
    static const LPCTSTR className =
        AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW),
                            reinterpret_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    if (!CreateEx(0, className, nullptr, controlStyle, rect, parent, id)) return FALSE;
    UpdateWindow();
    return TRUE;
}

int CComboTreeCtrl::OnCreate(LPCREATESTRUCT) {
    if (Default() == -1) return -1;
    CWnd* parent = GetParent();
    if (!m_dropList.Create(treeStyle, CRect(0, 0, m_dropWidth, m_dropHeight), parent, IDC_TREE)) return -1;
    m_dropList.ModifyStyleEx(0, treeExStyle);
    m_parentHook.Prepare(parent->GetSafeHwnd());

    CRect client;
    GetClientRect(&client);
    const int arrowWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    if (!m_button.Create(nullptr, buttonStyle, CRect(client.right - arrowWidth, 0, client.right, client.bottom), this,
                         IDC_BUTTON))
        return -1;
    if (!m_edit.Create(editStyle, CRect(0, 0, client.right - arrowWidth, client.bottom), this, IDC_EDIT)) return -1;
    m_edit.SetFont(reinterpret_cast<HFONT>(parent->SendMessage(WM_GETFONT)));
    // The field only shows the choice: no key edits it.
    m_edit.SetReadOnly(TRUE);
    return 0;
}

void CComboTreeCtrl::layoutChildren(int width, int height) {
    const int arrowWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    if (m_button.GetSafeHwnd()) m_button.MoveWindow(width - arrowWidth, 0, arrowWidth, height);
    if (m_edit.GetSafeHwnd()) m_edit.MoveWindow(0, 0, width - arrowWidth, height);
}

void CComboTreeCtrl::OnSize(UINT, int cx, int cy) {
    Default();
    layoutChildren(cx, cy);
    CRect client;
    GetClientRect(&client);
    m_dropWidth = client.Width();
}

void CComboTreeCtrl::OnSetFocus(CWnd*) {
    Default();
    if (::GetFocus() != m_button.GetSafeHwnd()) m_edit.Invalidate();
}

void CComboTreeCtrl::OnKillFocus(CWnd*) {
    Default();
    m_edit.Invalidate();
}

UINT CComboTreeCtrl::OnGetDlgCode() { return static_cast<UINT>(Default()) | dlgCodeAllKeys; }

BOOL CComboTreeCtrl::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == buttonLostFocus) m_edit.Invalidate();
    return CWnd::OnCommand(wParam, lParam);
}

void CComboTreeCtrl::OnChildTapped() {
    if (m_dropped) OnSelectionChanged();
    else OpenDropDown();
}

int CComboTreeCtrl::SetCheckBoxes(BOOL on) {
    const bool wanted = on != FALSE;
    if (m_dropList.GetSafeHwnd() && wanted != m_checkBoxes) return 0;
    m_checkBoxes = wanted;
    return 1;
}

int CComboTreeCtrl::SetItemData(HTREEITEM item, DWORD data) { return m_dropList.SetItemData(item, data) ? 0 : -1; }

int CComboTreeCtrl::GetItemText(HTREEITEM item, CString& text) const {
    text = m_dropList.GetItemText(item);
    return text.IsEmpty() ? -1 : 0;
}

void CComboTreeCtrl::NotifyParent(WORD code) const {
    HWND parent = ::GetParent(m_hWnd);
    if (!parent) return;
    ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

bool CComboTreeCtrl::HasFocus() const {
    HWND focus = ::GetFocus();
    return focus && (focus == m_hWnd || focus == m_edit.GetSafeHwnd() || focus == m_button.GetSafeHwnd());
}

void CComboTreeCtrl::invalidateParts() {
    m_edit.Invalidate();
    m_button.Invalidate();
    Invalidate();
}

void CComboTreeCtrl::OpenDropDown() {
    m_edit.SetFocus();
    ShowDropDown();
    NotifyParent(CBN_DROPDOWN);
    m_parentHook.HookWindow(m_parentHook.GetWatched());
    invalidateParts();
}

void CComboTreeCtrl::ShowDropDown() {
    CRect rect;
    CalcDropRect(rect);
    ::SetWindowPos(m_dropList, HWND_TOPMOST, rect.left, rect.top, rect.Width(), rect.Height(), SWP_SHOWWINDOW);
    // A child is never topmost here: it goes above its siblings instead, over the dialog's other controls.
    ::BringWindowToTop(m_dropList);
    m_savedPath = m_dropList.GetSelectedPath();
    m_dropped = true;
    m_dropList.PostMessage(WM_SETFOCUS);
    ::SetActiveWindow(m_dropList);
    ::SetForegroundWindow(m_dropList);
}

// The tree keeps between the title bar and the soft-key bar, whatever their height and however the dialog is
// scrolled: under the control down to the soft-key bar, or over it when the room under it is short and the room
// over it larger (a turned screen). It scrolls what does not fit.
void CComboTreeCtrl::CalcDropRect(RECT& rect) {
    CRect window;
    GetWindowRect(&window);
    HDC screen = ::GetDC(nullptr);
    const int screenWidth = ::GetDeviceCaps(screen, HORZRES);
    const int screenHeight = ::GetDeviceCaps(screen, VERTRES);
    ::ReleaseDC(nullptr, screen);
    RECT work{0, 0, screenWidth, screenHeight};
    ::SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    // The tree lives in the control's parent, so its corner is counted there; it keeps to the screen's right edge.
    POINT corner{window.left, window.bottom - m_dropOverlap};
    if (corner.x + m_dropWidth > screenWidth) corner.x = screenWidth - m_dropWidth;
    const int below = work.bottom - corner.y;
    const int above = window.top + m_dropOverlap - work.top;
    const bool upwards = below < ScaleY(defaultDropSize) / 2 && above > below;
    if (upwards) {
        m_dropHeight = std::min(above, ScaleY(defaultDropSize));
        corner.y = window.top + m_dropOverlap - m_dropHeight;
    } else {
        m_dropHeight = std::max(below, 0);
    }
    ::ScreenToClient(m_dropList.GetParent()->GetSafeHwnd(), &corner);
    rect.left = corner.x;
    rect.top = corner.y;
    rect.right = rect.left + m_dropWidth;
    rect.bottom = rect.top + m_dropHeight;
}

void CComboTreeCtrl::OnSelectionChanged(bool tapped) {
    HTREEITEM selected = m_dropList.GetSelectedItem();
    if (selected) {
        m_edit.SetWindowText(m_dropList.GetItemText(selected));
        Invalidate();
    }
    // The parent's answer may move the focus or fill other fields; while the parent is watched that would count
    // as the user leaving and undo the choice, so the tree closes first.
    CloseDropDown();
    if (tapped) NotifyParent(CBN_DBLCLK);
    if (selected) NotifyParent(CBN_SELENDOK);
}

void CComboTreeCtrl::CancelDropDown() {
    // Back to the item chosen before the tree opened, or to none.
    if (!m_dropList.SelectPath(m_savedPath)) m_dropList.SelectItem(nullptr);
    NotifyParent(CBN_SELENDCANCEL);
    CloseDropDown();
}

void CComboTreeCtrl::CloseDropDown() {
    m_dropped = false;
    m_dropList.ShowWindow(SW_HIDE);
    m_parentHook.HookWindow(nullptr);
    invalidateParts();
}

void CComboTreeCtrl::moveFocus(bool previous) {
    HWND dialog = ::GetParent(m_hWnd);
    if (HWND next = ::GetNextDlgTabItem(dialog, m_hWnd, previous)) ::SetFocus(next);
}

void CComboTreeCtrl::keyWhileClosed(const MSG& msg) {
    if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_DOWN) {
        OpenDropDown();
        return;
    }
    if (msg.message != WM_KEYDOWN) return;
    switch (msg.wParam) {
        case VK_RETURN:
        case VK_F4: OpenDropDown(); break;
        case VK_TAB: moveFocus(::GetKeyState(VK_SHIFT) < 0); break;
        case VK_UP: moveFocus(true); break;
        case VK_DOWN: moveFocus(false); break;
        default: break;
    }
}

void CComboTreeCtrl::keyWhileOpen(MSG* msg) {
    const bool takes = (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_UP) ||
                       (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_F4));
    if (takes) {
        OnSelectionChanged();
    } else if (msg->message != WM_SYSKEYDOWN && msg->wParam == VK_ESCAPE) {
        CancelDropDown();
    } else if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
        OnSelectionChanged();
        moveFocus(::GetKeyState(VK_SHIFT) < 0);
    } else if (m_dropList.SendMessage(msg->message, msg->wParam, msg->lParam) != 0) {
        CWnd::PreTranslateMessage(msg);
    }
}

BOOL CComboTreeCtrl::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message < WM_KEYDOWN || pMsg->message > WM_SYSDEADCHAR) return FALSE;
    if (m_dropped) keyWhileOpen(pMsg);
    else keyWhileClosed(*pMsg);
    // The key still goes where it was sent.
    return FALSE;
}
