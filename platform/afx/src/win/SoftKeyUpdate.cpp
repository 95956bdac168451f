// The update pass of the soft keys: each button of the frame's menu bar is an item whose command says whether
// it is enabled, checked and what it reads.
#include "plat/AfxCmdUI.h"
#include "plat/AfxCommandBar.h"
#include "plat/AfxFrame.h"
#include "plat/Shell.h"

namespace {

class SoftKeyCmdUI : public CCmdUI {
public:
    explicit SoftKeyCmdUI(HWND menuBar) : m_menuBar(menuBar) {}

    void Enable(BOOL bOn) override {
        setState(TBSTATE_ENABLED, bOn);
        m_bEnableChanged = TRUE;
    }
    void SetCheck(int nCheck) override { setState(TBSTATE_CHECKED, nCheck != 0); }
    void SetRadio(BOOL bOn) override { SetCheck(bOn); }
    void SetText(LPCTSTR lpszText) override {
        TBBUTTONINFO info = request(TBIF_TEXT);
        info.pszText = const_cast<LPWSTR>(lpszText);
        ::SendMessage(m_menuBar, TB_SETBUTTONINFO, m_nIndex, reinterpret_cast<LPARAM>(&info));
    }

private:
    TBBUTTONINFO request(DWORD mask) const {
        TBBUTTONINFO info{};
        info.cbSize = sizeof(info);
        info.dwMask = mask | TBIF_BYINDEX;
        return info;
    }
    void setState(BYTE bit, BOOL on) {
        TBBUTTONINFO info = request(TBIF_STATE);
        ::SendMessage(m_menuBar, TB_GETBUTTONINFO, m_nIndex, reinterpret_cast<LPARAM>(&info));
        info.fsState = static_cast<BYTE>(on ? (info.fsState | bit) : (info.fsState & ~bit));
        ::SendMessage(m_menuBar, TB_SETBUTTONINFO, m_nIndex, reinterpret_cast<LPARAM>(&info));
    }

    HWND m_menuBar;
};

}  // namespace

void CCommandBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
    HWND menuBar = ::SHFindMenuBar(pTarget->m_hWnd);
    if (!menuBar) return;
    SoftKeyCmdUI state(menuBar);
    for (UINT index = 0;; ++index) {
        TBBUTTONINFO info{};
        info.cbSize = sizeof(info);
        info.dwMask = TBIF_COMMAND | TBIF_STYLE | TBIF_BYINDEX;
        if (::SendMessage(menuBar, TB_GETBUTTONINFO, index, reinterpret_cast<LPARAM>(&info)) < 0) break;
        if (info.fsStyle & TBSTYLE_DROPDOWN) continue;
        state.m_nIndex = index;
        state.m_nID = static_cast<UINT>(info.idCommand);
        state.DoUpdate(pTarget, bDisableIfNoHndler);
    }
}
