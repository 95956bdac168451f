// CWnd's thin wrappers over the window calls.
#include "plat/AfxApp.h"
#include "plat/Input.h"
#include "plat/MessageBox.h"
#include "plat/Paint.h"
#include "plat/Timers.h"

#include <vector>

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

void CWnd::GetWindowText(CString& text) const {
    // One extra character makes room for the terminating null, so even an empty title gives a
    // buffer of one.
    std::vector<WCHAR> buffer(static_cast<size_t>(::GetWindowTextLength(m_hWnd)) + 1);
    const int length = ::GetWindowText(m_hWnd, buffer.data(), static_cast<int>(buffer.size()));
    // The length comes from the copy itself, not from the earlier estimate, which may be larger
    // than the real text.
    text = CString(buffer.data(), length);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL bRepaint) {
    // Right and bottom are edges, not sizes: left 10 and right 110 give a width of 100.
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    // A null pWndInsertAfter becomes a null handle, which has the value of HWND_TOP, so the window
    // goes to the top unless nFlags holds SWP_NOZORDER.
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : nullptr, x, y, cx, cy, nFlags);
}

// A null rectangle marks the whole client area.
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL bErase) { ::InvalidateRect(m_hWnd, rect, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC proc) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, proc);
}
BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

// A RECT is laid out as two POINTs, so both corners are mapped in one call with a count of 2. The
// null window stands for the screen.
void CWnd::ScreenToClient(LPRECT rect) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(rect), 2); }
void CWnd::ClientToScreen(LPRECT rect) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(rect), 2); }

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }

namespace {

// Bits are removed first and added second, so a bit in both masks ends up set: old 5, remove 1,
// add 2 gives 6. The result tells whether the value differed, not whether the write worked.
BOOL modifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT swpFlags) {
    const auto old = static_cast<DWORD>(::GetWindowLong(hwnd, index));
    const DWORD changed = (old & ~remove) | add;
    if (changed == old) return FALSE;
    ::SetWindowLong(hwnd, index, static_cast<LONG_PTR>(changed));
    // The zero position and size are ignored because of SWP_NOSIZE and SWP_NOMOVE. The call is
    // there for the caller's flags, such as SWP_FRAMECHANGED, which makes the window recompute its
    // frame after a style change.
    if (swpFlags)
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return modifyLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}
BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return modifyLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

void CWnd::SetFont(HFONT font, BOOL bRedraw) {
    // WM_SETFONT takes the redraw flag in the low word of lParam.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(bRedraw, 0));
}
HFONT CWnd::GetFontHandle() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }

// The result is the window that had the focus before, not this one.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }

// Without a caption the box carries the application's name.
int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    if (!lpszCaption && AfxGetApp()) lpszCaption = AfxGetApp()->m_pszAppName;
    return ::MessageBox(m_hWnd, lpszText, lpszCaption, nType);
}
