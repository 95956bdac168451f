// The tree tip hook.
#include "TreeTipHook.h"

#include "PopupText.h"

namespace {

// Room left and right of the text inside the tip.
constexpr int tipPadding = 3;

// The cast holds only for a tree view, which is what Attach is given.
CTreeCtrl* treeOf(HWND hwnd) { return static_cast<CTreeCtrl*>(CWnd::FromHandle(hwnd)); }

void cancelTip() {
    if (g_PopupText.GetSafeHwnd()) g_PopupText.Cancel();
}

// Made for the first label that needs it: most trees (a dialog's drop-down) never show one.
bool tipReady(HWND tree) {
    if (g_PopupText.GetSafeHwnd()) return true;
    if (!g_PopupText.Create(0, 0, treeOf(tree), 0, 0)) return false;
    g_PopupText.Cancel();  // it comes shown, at no size
    return true;
}

}  // namespace

void CTreeTipHook::Attach(CTreeCtrl* tree) {
    HookWindow(tree->GetSafeHwnd());
    m_controlId = static_cast<UINT>(tree->GetDlgCtrlID());
}

LRESULT CTreeTipHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEMOVE) OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    else if (message == WM_LBUTTONDOWN) cancelTip();
    return CSubclassWnd::WindowProc(message, wParam, lParam);
}

// Finds the item under a client point and sets rect to its label, widened to the full text. Off an
// item it returns null with text empty and rect untouched.
HTREEITEM CTreeTipHook::OnGetItemInfo(int x, int y, RECT& rect, CString& text) {
    CTreeCtrl* tree = treeOf(GetHwnd());
    UINT flags = 0;
    HTREEITEM item = tree->HitTest(CPoint(x, y), &flags);
    text.Empty();
    if (!item || !(flags & TVHT_ONITEM)) return nullptr;
    text = tree->GetItemText(item);
    tree->GetItemRect(item, &rect, TRUE);

    HDC dc = ::GetDC(GetHwnd());
    // A fresh DC has the system font, so the tree's own is selected to measure the width really
    // drawn.
    HGDIOBJ oldFont = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(tree->SendMessage(WM_GETFONT)));
    RECT extent = rect;
    ::DrawText(dc, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(GetHwnd(), dc);
    if (extent.right > rect.right) rect.right = extent.right;
    return item;
}

bool CTreeTipHook::IsRectCompletelyVisible(const RECT& rect) {
    RECT client{};
    ::GetClientRect(GetHwnd(), &client);
    // Only the right edge counts, and a label that ends exactly on it is treated as cut off.
    return rect.right < client.right;
}

void CTreeTipHook::OnMouseMove(int x, int y) {
    RECT rect{};
    CString text;
    HTREEITEM item = OnGetItemInfo(x, y, rect, text);
    if (!item) cancelTip();
    // Moves within the same label change nothing here, so they do not restart the delay of a tip
    // that is pending.
    if (item != m_currentItem || g_PopupText.HasPointerLeft()) {
        cancelTip();
        if (item && !IsRectCompletelyVisible(rect) && tipReady(GetHwnd())) {
            ::MapWindowPoints(GetHwnd(), nullptr, reinterpret_cast<POINT*>(&rect), 2);
            g_PopupText.SetWindowText(text);
            // Padding goes on both sides: a label from 40 to 130 gives a tip at 37, 96 wide.
            g_PopupText.SetWindowPos(nullptr, rect.left - tipPadding, rect.top, rect.right - rect.left + 2 * tipPadding,
                                     rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
            g_PopupText.ShowDelayed(static_cast<UINT>(g_TipDelay));
        }
    }
    m_currentItem = item;
}
