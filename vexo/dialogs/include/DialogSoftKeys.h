// The soft keys of a full-screen dialog from a menu-bar resource of the program.
#pragma once

#include "plat/Types.h"

// False when the bar cannot be made; the dialog then fails its initialisation.
bool CreateDialogSoftKeys(HWND dialog, UINT barId);
