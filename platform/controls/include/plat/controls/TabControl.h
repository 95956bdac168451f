// The tab control ("SysTabControl32"): one row of flat tabs, along the bottom with TCS_BOTTOM as the device's
// property sheets show them, with arrows when the row is wider than the control. The stylus, Left and Right
// change the current tab; the parent may refuse a change in TCN_SELCHANGING.
#pragma once

#include "plat/Window.h"
#include "plat/controls/Notify.h"

#define WC_TABCONTROL u"SysTabControl32"

// Styles.
#define TCS_BOTTOM 0x0002

// Messages.
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETITEM (TCM_FIRST + 60)
#define TCM_GETITEMW TCM_GETITEM
#define TCM_INSERTITEM (TCM_FIRST + 62)
#define TCM_INSERTITEMW TCM_INSERTITEM

// What TCM_INSERTITEM reads and TCM_GETITEM fills of a TCITEM (the text up to cchTextMax, ended).
#define TCIF_TEXT 0x0001
#define TCIF_PARAM 0x0008

struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
typedef TCITEMW TCITEM;
typedef TCITEMW* LPTCITEM;

// Notifications (WM_NOTIFY with an NMHDR). A non-zero answer to TCN_SELCHANGING keeps the current tab.
#define TCN_FIRST (0U - 550U)
#define TCN_SELCHANGE (TCN_FIRST - 1)
#define TCN_SELCHANGING (TCN_FIRST - 2)
