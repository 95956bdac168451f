// The combo tree's display-only field, its arrow button and the hook that watches its parent while it is open.
#include "ComboTreeCtrl.h"

#include "plat/AfxDC.h"
#include "plat/Caret.h"
#include "plat/SystemMetrics.h"

#include <string>

namespace {

// Paints the combo's text in an edit control that accepts no typing, draws the drop-down arrow,
// and closes an open list when the parent window shows that the user has turned to something else.
// The edit and the parent hook both work through m_combo without checking it, so it must be set
// before messages reach them. A press on the field opens the list; the hook later ends it with a
// notification and a cancel.
constexpr UINT dlgCodeAllKeys = DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS;

std::u16string windowText(HWND hwnd) {
    // The length excludes the terminator, so one more is passed for it; it lands on the string's
    // own closing null. An empty window gives an empty string.
    std::u16string text(static_cast<size_t>(::GetWindowTextLength(hwnd)), u'\0');
    ::GetWindowText(hwnd, text.data(), static_cast<int>(text.size()) + 1);
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CComboTreeEdit, CEdit)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_MESSAGE(WM_CHAR, &CComboTreeEdit::OnSwallowed)
    ON_MESSAGE(WM_CONTEXTMENU, &CComboTreeEdit::OnSwallowed)
    ON_MESSAGE(WM_MOUSEMOVE, &CComboTreeEdit::OnSwallowed)
    ON_MESSAGE(WM_LBUTTONDBLCLK, &CComboTreeEdit::OnSwallowed)
    ON_MESSAGE(WM_CUT, &CComboTreeEdit::OnSwallowed)
    ON_MESSAGE(WM_PASTE, &CComboTreeEdit::OnSwallowed)
    ON_MESSAGE(WM_CLEAR, &CComboTreeEdit::OnSwallowed)
    ON_CONTROL_REFLECT(EN_SETFOCUS, &CComboTreeEdit::OnSetFocusReflect)
    ON_CONTROL_REFLECT(EN_KILLFOCUS, &CComboTreeEdit::OnKillFocusReflect)
    ON_WM_ACTIVATE()
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

void CComboTreeEdit::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // The colours follow the focus of the combo as a whole, not of this edit alone.
    const bool focused = m_combo->HasFocus();
    ::FillRect(dc, &client, ::GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    ::SetTextColor(dc, ::GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::SetBkMode(dc, TRANSPARENT);
    if (focused) ::DrawFocusRect(dc, &client);
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    CRect text = client;
    text.left += ::GetSystemMetrics(SM_CXEDGE);
    ::DrawText(dc, windowText(m_hWnd).c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER);
    ::SelectObject(dc, oldFont);
}

void CComboTreeEdit::OnLButtonDown(UINT, CPoint) {
    if (!m_combo->IsDropped()) m_combo->OpenDropDown();
}

// Leaving out Default() keeps the message from the edit's own procedure, so typing, pasting and
// drag selection have no effect. WM_SETTEXT is not routed here, so code can still change the text.
LRESULT CComboTreeEdit::OnSwallowed(WPARAM, LPARAM) { return 0; }

// HideCaret calls add up, so OnKillFocusReflect answers each with a ShowCaret.
void CComboTreeEdit::OnSetFocusReflect() {
    ::HideCaret(m_hWnd);
    Invalidate();
}

void CComboTreeEdit::OnKillFocusReflect() {
    ::ShowCaret(m_hWnd);
    Invalidate();
}

void CComboTreeEdit::OnActivate(UINT, CWnd*, BOOL) {
    Default();
    Invalidate();
}

// The flags are added to the control's own answer, so the dialog manager leaves arrows, Tab and
// Enter to this window.
UINT CComboTreeEdit::OnGetDlgCode() { return static_cast<UINT>(Default()) | dlgCodeAllKeys; }

BEGIN_MESSAGE_MAP(CComboTreeButton, CButton)
    ON_WM_GETDLGCODE()
END_MESSAGE_MAP()

void CComboTreeButton::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) {
    UINT state = DFCS_SCROLLDOWN;
    if (lpDrawItemStruct->itemState & ODS_SELECTED) state |= DFCS_PUSHED;
    if (lpDrawItemStruct->itemState & ODS_DISABLED) state |= DFCS_INACTIVE;
    RECT rect = lpDrawItemStruct->rcItem;
    ::DrawFrameControl(lpDrawItemStruct->hDC, &rect, DFC_SCROLL, state);
}

UINT CComboTreeButton::OnGetDlgCode() { return static_cast<UINT>(Default()) | dlgCodeAllKeys; }

LRESULT CComboParentHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The parent handles the message first, and its result is returned unchanged whether or not
    // the list is cancelled.
    const LRESULT result = CSubclassWnd::WindowProc(message, wParam, lParam);
    bool cancels = false;
    switch (message) {
        case WM_WINDOWPOSCHANGED:
        case WM_SYSKEYDOWN:
        case WM_SYSCOMMAND:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN: cancels = true; break;
        case WM_COMMAND: {
            // The combo's own notifications pass; every other command means the user went elsewhere.
            const bool fromControl = lParam && ::IsWindow(reinterpret_cast<HWND>(lParam));
            // Menu and accelerator commands carry no window in lParam, so they cancel even if
            // their ID equals the combo's.
            cancels = !(fromControl && LOWORD(wParam) == m_combo->GetDlgCtrlID());
            break;
        }
        default: break;
    }
    if (cancels && m_combo->IsDropped()) {
        m_combo->NotifyParent(CBN_KILLFOCUS);
        m_combo->CancelDropDown();
    }
    return result;
}
