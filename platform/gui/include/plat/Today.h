// The Today screen's contract with its custom items: the item record it keeps per item, the messages it sends to
// an item window and those an item sends back to its parent, and the watermark request.
#pragma once

#include "plat/GuiTypes.h"

// Sent by the Today screen to an item window.
#define WM_TODAYCUSTOM_CLEARCACHE 1266
#define WM_TODAYCUSTOM_QUERYREFRESHCACHE 1267      // lParam: the item's TODAYLISTITEM; 1 when cyp changed
#define WM_TODAYCUSTOM_RECEIVEDSELECTION 1268      // wParam: the key that brought the selection (0: none)
#define WM_TODAYCUSTOM_LOSTSELECTION 1269
#define WM_TODAYCUSTOM_USERNAVIGATION 1270

// Sent by an item window to its parent.
#define TODAYM_DRAWWATERMARK 1125  // lParam: TODAYDRAWWATERMARKINFO
#define TODAYM_TOOKSELECTION 1126  // wParam: the item window

// The ordinal of an item library's one entry point.
#define TODAY_ITEM_ENTRY_ORDINAL 240

#define MAX_ITEMNAME 32

enum TODAYLISTITEMTYPE { tlitOwnerInfo = 0, tlitAppointments, tlitMail, tlitTasks, tlitCustom, tlitNil };

struct TODAYLISTITEM {
    WCHAR szName[MAX_ITEMNAME];
    TODAYLISTITEMTYPE tlit;
    DWORD dwOrderNo;
    DWORD cyp;  // the item's height in pixels
    BOOL fEnabled;
    BOOL fOptions;
    DWORD grfFlags;
    WCHAR szDLLPath[MAX_PATH];
    HINSTANCE hinstDLL;
    HWND hwndCustom;
    BOOL fSizeOnDraw;
    BYTE* prgbCachedData;
    DWORD cbCachedData;
};

struct TODAYDRAWWATERMARKINFO {
    HDC hdc;
    RECT rc;
    HWND hwnd;
};

// The entry point at ordinal 240.
typedef HWND (*PFNCUSTOMINITIALIZEITEM)(TODAYLISTITEM* item, HWND parent);
