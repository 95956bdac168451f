// The small icon buttons of the dialogs ("* Folder", "+ Group "): one picture of the icon sets, 44 pixels on a
// high-resolution screen, else 22, on the theme's colours.
#pragma once

#include "IconButton.h"

void BindDialogIconButton(CIconButton& button, CWnd* dialog, int controlId, int iconId);
