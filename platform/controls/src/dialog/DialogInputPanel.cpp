// The input panel's effect on dialogs: a dialog that fills the screen between the title bar and the menu bar (as
// SHInitDialog sizes it) ends above the panel while the panel is up and takes the room back when it goes down.
#include "DialogState.h"

#include "plat/Shell.h"

namespace plat::dialog {
namespace {

// The dialog spans the work area's width from its top, down to the work area's end or to the panel.
bool fillsVisibleDesktop(HWND dialog, const RECT& work, const SIPINFO& sip) {
    if (GetWindowLong(dialog, GWL_STYLE) & WS_CHILD) return false;
    RECT r;
    GetWindowRect(dialog, &r);
    return r.left == work.left && r.right == work.right && r.top == work.top &&
           (r.bottom == work.bottom || r.bottom == sip.rcSipRect.top);
}

}  // namespace

void followInputPanel(HWND dialog) {
    SIPINFO sip{};
    sip.cbSize = sizeof(sip);
    RECT work;
    if (!SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) || !SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0)) return;
    if (!fillsVisibleDesktop(dialog, work, sip)) return;
    const RECT& visible = sip.rcVisibleDesktop;
    SetWindowPos(dialog, nullptr, visible.left, visible.top, visible.right - visible.left,
                 visible.bottom - visible.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace plat::dialog
