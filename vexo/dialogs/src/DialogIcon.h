// A picture of the icon sets drawn at the top of a dialog: 64 pixels on a high-resolution screen, else 32.
#pragma once

#include "IconSets.h"
#include "Scaling.h"

#include "plat/AfxDC.h"
#include "plat/Gdi.h"
#include "plat/Gui.h"

inline int DialogIconSize() { return IsHighResolution() ? 64 : 32; }

inline void DrawDialogIcon(HDC dc, int iconId, int x, int y) {
    const int size = DialogIconSize();
    ImageList_DrawEx(g_IconSets.GetImageList(size), CIconSets::GetIconIndex(size, iconId), dc, x, y, size, size,
                     RGB(255, 255, 255), CLR_NONE, ILD_TRANSPARENT);
}
