// The soft keys of a full-screen dialog from a menu-bar resource of the program.
#pragma once

#include "plat/Types.h"

// The "Cancel"/"OK" soft keys that the plain dialogs and the About box share. A plain define: the resource script
// reads it too.
#define IDR_OK_CANCEL_SOFTKEYS 103

// False when the bar cannot be made; the dialog then fails its initialisation.
bool CreateDialogSoftKeys(HWND dialog, UINT barId);
// Relabels a key of a dialog's bar (0 the left key, 1 the right one).
void SetSoftKeyText(HWND dialog, int index, LPCTSTR text);
