// The page objects that issue 16 fills in.
#include "OtherPages.h"

#include "Theme.h"

#include "plat/Gdi.h"
#include "plat/GdiText.h"

CDownloadProgressPane g_DownloadProgressPane;
CDownloadLogPane g_DownloadLogPane;
CMirrorsPane g_MirrorsPane;
CPropertyItemsPane g_DetailPane(u"Detail");
CSchedulerPane g_SchedulerPane;
CScheduleLogPane g_ScheduleLogPane;
CAppLogPane g_AppLogPane;
CSitesPane g_SitesPane;
CPropertyItemsPane g_OptionsPane(u"Options");

void PaintPageName(CDC* dc, const RECT& page, LPCTSTR name) {
    HDC hdc = dc->m_hDC;
    HGDIOBJ oldFont = SelectObject(hdc, g_Theme.fontNormal.m_hObject);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, g_Theme.clrGrayText);
    RECT rect = page;
    DrawText(hdc, name, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(hdc, oldFont);
}
