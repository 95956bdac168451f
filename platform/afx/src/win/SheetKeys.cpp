// The keys of a dialog in a property sheet: the shown page and the sheet's own buttons (or tabs) act as one
// dialog. Tab and Shift+Tab go through both, Enter presses the focused push button or else OK (in a wizard, Next
// or Finish), Escape is Cancel; the rest goes to the page as in any dialog.
#include "plat/AfxPropSheet.h"
#include "plat/Dialogs.h"
#include "plat/Input.h"
#include "plat/controls/DialogCodes.h"

#include <algorithm>

namespace {

bool takesTab(HWND control) {
    const auto style = static_cast<DWORD>(::GetWindowLong(control, GWL_STYLE));
    return (style & (WS_TABSTOP | WS_VISIBLE | WS_DISABLED)) == (WS_TABSTOP | WS_VISIBLE);
}

UINT askedDialogCode(const MSG& msg) {
    return static_cast<UINT>(::SendMessage(msg.hwnd, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)));
}

constexpr DWORD kEditWantsReturn = 0x1000;  // ES_WANTRETURN

// What the control asks for; a multi-line edit takes every key but Tab, Escape and (unless it keeps them) Enter,
// which move on in a dialog as they do in a one-line edit.
UINT dialogCodeOf(const MSG& msg) {
    UINT code = askedDialogCode(msg);
    const bool edit = (code & (DLGC_HASSETSEL | DLGC_WANTALLKEYS)) == (DLGC_HASSETSEL | DLGC_WANTALLKEYS);
    const bool keepsReturn = (::GetWindowLong(msg.hwnd, GWL_STYLE) & kEditWantsReturn) != 0;
    const WPARAM key = msg.message == WM_CHAR ? (msg.wParam == u'\t'   ? VK_TAB
                                                 : msg.wParam == 0x1B  ? VK_ESCAPE
                                                 : msg.wParam == u'\r' ? VK_RETURN
                                                                       : 0)
                                              : msg.wParam;
    if (edit && (key == VK_TAB || key == VK_ESCAPE || (key == VK_RETURN && !keepsReturn)))
        code &= ~UINT(DLGC_WANTALLKEYS | DLGC_WANTTAB);
    return code;
}

// The window of the ring that holds the focus (an edit inside a combo box stands for the combo box).
HWND holderIn(const std::vector<HWND>& ring, HWND focus) {
    for (HWND at = focus; at; at = ::GetParent(at))
        if (std::find(ring.begin(), ring.end(), at) != ring.end()) return at;
    return nullptr;
}

}  // namespace

std::vector<HWND> CPropertySheet::tabRing() const {
    std::vector<HWND> ring;
    if (CPropertyPage* page = GetActivePage())
        for (HWND child = ::GetWindow(page->GetSafeHwnd(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
            if (takesTab(child)) ring.push_back(child);
    if (m_hTabs && ::IsWindowVisible(m_hTabs)) ring.push_back(m_hTabs);
    for (const auto& button : m_buttons)
        if (takesTab(button->GetSafeHwnd())) ring.push_back(button->GetSafeHwnd());
    return ring;
}

// A page's control through the page, so that the page keeps its default button and selects an edit's text.
void CPropertySheet::focusControl(HWND control) {
    if (!control) return;
    CPropertyPage* page = GetActivePage();
    if (page && ::GetParent(control) == page->GetSafeHwnd())
        page->SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    else
        ::SetFocus(control);
}

bool CPropertySheet::routeDialogKey(MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_CHAR) return false;
    if (msg.hwnd != m_hWnd && !::IsChild(m_hWnd, msg.hwnd)) return false;
    const UINT code = msg.hwnd == m_hWnd ? 0 : dialogCodeOf(msg);
    CPropertyPage* page = GetActivePage();
    const bool inPage = page && ::IsChild(page->GetSafeHwnd(), msg.hwnd);
    if (code & DLGC_WANTMESSAGE) return inPage && ::IsDialogMessage(page->GetSafeHwnd(), &msg);

    const bool pushButton = (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
    if (msg.message == WM_CHAR) {
        // The characters of the keys used here reach no control.
        const bool used = (msg.wParam == u'\t' && !(code & DLGC_WANTTAB)) || msg.wParam == 0x1B ||
                          (msg.wParam == u'\r' && !pushButton);
        return used || (inPage && ::IsDialogMessage(page->GetSafeHwnd(), &msg));
    }
    switch (msg.wParam) {
        case VK_TAB: {
            if (code & DLGC_WANTTAB) break;
            const std::vector<HWND> ring = tabRing();
            if (ring.empty()) return true;
            const bool back = ::GetKeyState(VK_SHIFT) < 0;
            const auto at = std::find(ring.begin(), ring.end(), holderIn(ring, ::GetFocus()));
            size_t next = back ? ring.size() - 1 : 0;
            if (at != ring.end()) {
                const size_t here = static_cast<size_t>(at - ring.begin());
                next = back ? (here + ring.size() - 1) % ring.size() : (here + 1) % ring.size();
            }
            focusControl(ring[next]);
            return true;
        }
        case VK_RETURN:
            // A focused push button presses itself; a page's own default button comes before the sheet's OK.
            if (pushButton) return false;
            // A multi-line edit would keep it from the page's dialog handling.
            if (inPage && !(askedDialogCode(msg) & DLGC_WANTALLKEYS))
                return ::IsDialogMessage(page->GetSafeHwnd(), &msg);
            SendMessage(WM_COMMAND, IDOK);
            return true;
        case VK_ESCAPE:
            SendMessage(WM_COMMAND, IDCANCEL);
            return true;
        default: break;
    }
    return inPage && ::IsDialogMessage(page->GetSafeHwnd(), &msg);
}
