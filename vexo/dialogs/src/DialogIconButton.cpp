// The dialogs' small icon buttons: the icon picked by screen density, drawn on the theme's colours.
#include "DialogIconButton.h"

#include "IconSets.h"
#include "Scaling.h"
#include "Theme.h"

void BindDialogIconButton(CIconButton& button, CWnd* dialog, int controlId, int iconId) {
    if (!button.SubclassDlgItem(controlId, dialog)) return;
    const int size = IsHighResolution() ? 44 : 22;
    const int index = CIconSets::GetIconIndex(size, iconId);
    if (HICON icon = index >= 0 ? g_IconSets.GetIcon(index, size) : nullptr) button.SetIcons(icon, size, size);
    button.SetColor(IB_COLOR_PRESSED_BK, g_Theme.clrWindow, FALSE);
    button.SetColor(IB_COLOR_NORMAL_BK, g_Theme.clrWindow, FALSE);
    button.SetColor(IB_COLOR_FOCUS_BK, g_Theme.clrBtnFace, FALSE);
    button.SetColor(IB_COLOR_FOCUS_FG, g_Theme.clrBtnFace, TRUE);
}
