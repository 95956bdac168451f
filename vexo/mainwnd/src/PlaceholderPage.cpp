// Stand-in pages.
#include "PlaceholderPage.h"

#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"

// Centres the name in grey on one line, with ampersands drawn as they are, and puts the device
// context's previous font back afterwards.
void PaintPageName(CDC* dc, const RECT& page, LPCTSTR name) {
    HDC hdc = dc->m_hDC;
    HGDIOBJ oldFont = SelectObject(hdc, g_Theme.fontNormal.m_hObject);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, g_Theme.clrGrayText);
    RECT rect = page;
    DrawText(hdc, name, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, oldFont);
}
