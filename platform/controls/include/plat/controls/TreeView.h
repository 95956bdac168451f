// The tree view ("SysTreeView32"): items in a hierarchy, expanded and collapsed, with pictures, check boxes in
// their state pictures, one selected item, and labels edited in place.
#pragma once

#include "plat/ImageList.h"
#include "plat/Window.h"
#include "plat/controls/Notify.h"

#define WC_TREEVIEW u"SysTreeView32"

struct TreeItemOpaque;
typedef TreeItemOpaque* HTREEITEM;

// Styles.
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_NOTOOLTIPS 0x0080
#define TVS_CHECKBOXES 0x0100
#define TVS_SINGLEEXPAND 0x0400
#define TVS_NOSCROLL 0x2000

// Where an item goes among its siblings.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD)))

// The fields of TVITEM that count.
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040

// Item states; the state picture's index is in bits 12 to 15.
#define TVIS_SELECTED 0x0002
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_STATEIMAGEMASK 0xF000
#define INDEXTOSTATEIMAGEMASK(i) ((i) << 12)

#define I_CHILDRENCALLBACK (-1)
#define LPSTR_TEXTCALLBACK (reinterpret_cast<LPWSTR>(static_cast<intptr_t>(-1)))

struct TVITEM {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
typedef TVITEM TVITEMW;
typedef TVITEM* LPTVITEM;

struct TVINSERTSTRUCT {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEM item;
};
typedef TVINSERTSTRUCT TVINSERTSTRUCTW;
typedef TVINSERTSTRUCT* LPTVINSERTSTRUCT;

struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};
typedef TVHITTESTINFO* LPTVHITTESTINFO;

typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
struct TVSORTCB {
    HTREEITEM hParent;
    PFNTVCOMPARE lpfnCompare;
    LPARAM lParam;
};
typedef TVSORTCB* LPTVSORTCB;

// Notifications.
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};
typedef NMTREEVIEW NMTREEVIEWW;
typedef NMTREEVIEW* LPNMTREEVIEW;

struct NMTVDISPINFO {
    NMHDR hdr;
    TVITEM item;
};
typedef NMTVDISPINFO NMTVDISPINFOW;
typedef NMTVDISPINFO* LPNMTVDISPINFO;

struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
typedef NMTVKEYDOWN* LPNMTVKEYDOWN;

// Messages.
#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETEDITCONTROL (TV_FIRST + 15)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SORTCHILDRENCB (TV_FIRST + 21)
#define TVM_ENDEDITLABELNOW (TV_FIRST + 22)
#define TVM_INSERTITEM (TV_FIRST + 50)
#define TVM_GETITEM (TV_FIRST + 62)
#define TVM_SETITEM (TV_FIRST + 63)
#define TVM_EDITLABEL (TV_FIRST + 65)

// TVM_EXPAND actions.
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003

// TVM_GETNEXTITEM and TVM_SELECTITEM relations.
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A

// TVM_SETIMAGELIST kinds.
#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

// Hit-test answers.
#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEMSTATEICON 0x0040
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
#define TVHT_ABOVE 0x0100
#define TVHT_BELOW 0x0200

// How a selection came about (NMTREEVIEW action of the selection notifications).
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

#define TVN_FIRST (0U - 400U)
#define TVN_KEYDOWN (TVN_FIRST - 12)
#define TVN_SELCHANGING (TVN_FIRST - 50)
#define TVN_SELCHANGED (TVN_FIRST - 51)
#define TVN_GETDISPINFO (TVN_FIRST - 52)
#define TVN_ITEMEXPANDING (TVN_FIRST - 54)
#define TVN_ITEMEXPANDED (TVN_FIRST - 55)
#define TVN_DELETEITEM (TVN_FIRST - 58)
#define TVN_BEGINLABELEDIT (TVN_FIRST - 59)
#define TVN_ENDLABELEDIT (TVN_FIRST - 60)
#define TVN_SELCHANGINGW TVN_SELCHANGING
#define TVN_SELCHANGEDW TVN_SELCHANGED
#define TVN_GETDISPINFOW TVN_GETDISPINFO
#define TVN_ITEMEXPANDINGW TVN_ITEMEXPANDING
#define TVN_ITEMEXPANDEDW TVN_ITEMEXPANDED
#define TVN_DELETEITEMW TVN_DELETEITEM
#define TVN_BEGINLABELEDITW TVN_BEGINLABELEDIT
#define TVN_ENDLABELEDITW TVN_ENDLABELEDIT
