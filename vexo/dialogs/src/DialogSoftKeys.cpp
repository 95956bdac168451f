#include "DialogSoftKeys.h"

#include "plat/AfxApp.h"
#include "plat/Shell.h"

bool CreateDialogSoftKeys(HWND dialog, UINT barId) {
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = dialog;
    bar.nToolBarId = barId;
    bar.hInstRes = AfxGetResourceHandle();
    return SHCreateMenuBar(&bar) != FALSE;
}
