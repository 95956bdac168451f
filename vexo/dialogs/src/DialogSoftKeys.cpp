// A full-screen dialog's soft keys, made from a menu-bar resource of the program.
#include "DialogSoftKeys.h"

#include "plat/AfxApp.h"
#include "plat/Gui.h"
#include "plat/Input.h"
#include "plat/Shell.h"

// Puts a dialog's soft keys on screen from a menu-bar resource and relabels them later, finding
// the bar again through its dialog.
bool CreateDialogSoftKeys(HWND dialog, UINT barId) {
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = dialog;
    bar.nToolBarId = barId;
    bar.hInstRes = AfxGetResourceHandle();
    return SHCreateMenuBar(&bar) != FALSE;
}

void SetSoftKeyText(HWND dialog, int index, LPCTSTR text) {
    HWND bar = SHFindMenuBar(dialog);
    if (!bar) return;
    TBBUTTONINFO info{};
    info.cbSize = sizeof info;
    // TBIF_BYINDEX makes the message's number a position on the bar; without it the number would
    // be taken as a command id.
    info.dwMask = TBIF_BYINDEX | TBIF_TEXT;
    info.pszText = const_cast<LPWSTR>(text);
    ::SendMessage(bar, TB_SETBUTTONINFO, index, reinterpret_cast<LPARAM>(&info));
    ::InvalidateRect(bar, nullptr, TRUE);
}
