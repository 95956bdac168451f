// Menus: popup menus built by the program or loaded from its menu resources, and TrackPopupMenu, which opens one
// as a popup window in the device's look and runs its modal loop on the calling thread until an item is chosen
// (stylus or keys) or the menu is cancelled.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/ResourceTemplates.h"  // the MF_ flags that menu templates carry

#define MF_BYCOMMAND 0x0000
#define MF_BYPOSITION 0x0400
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define MF_STRING 0x0000
// A check drawn as a dot (CheckMenuRadioItem sets it).
#define MFT_RADIOCHECK 0x0200

#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_MENU_ITEM_NOT_FOUND 1456L

// TrackPopupMenu(Ex) flags.
#define TPM_LEFTBUTTON 0x0000
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_TOPALIGN 0x0000
#define TPM_VCENTERALIGN 0x0010
#define TPM_BOTTOMALIGN 0x0020
#define TPM_RETURNCMD 0x0100

// TrackPopupMenuEx takes it for its callers' sake; the popup only keeps to the screen.
struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
typedef TPMPARAMS* LPTPMPARAMS;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and the popups it holds.
BOOL DestroyMenu(HMENU menu);
// HMENU from a menu resource: a menu bar whose items are its popups.
HMENU LoadMenu(HINSTANCE instance, LPCWSTR name);
inline HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) { return LoadMenu(instance, name); }

// With MF_POPUP, item is the popup's HMENU, which the menu then owns.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR item, LPCWSTR text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR item, LPCWSTR text);
// RemoveMenu keeps a popup the item held; DeleteMenu destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
inline BOOL AppendMenuW(HMENU m, UINT f, UINT_PTR i, LPCWSTR t) { return AppendMenu(m, f, i, t); }
inline BOOL InsertMenuW(HMENU m, UINT p, UINT f, UINT_PTR i, LPCWSTR t) { return InsertMenu(m, p, f, i, t); }
inline BOOL ModifyMenuW(HMENU m, UINT p, UINT f, UINT_PTR i, LPCWSTR t) { return ModifyMenu(m, p, f, i, t); }

// The previous check state (MF_CHECKED or MF_UNCHECKED), or -1 (0xFFFFFFFF) when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// The previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED), or -1 when there is no such item.
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
// -1 for a popup or a position out of range; 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
// Copies the item's text (at most max characters with the terminator); the length copied, 0 when none.
int GetMenuString(HMENU menu, UINT item, LPWSTR text, int max, UINT flags);
BOOL IsMenu(HMENU menu);

// Opens the menu at (x, y) in screen coordinates, after WM_INITMENUPOPUP to owner. With TPM_RETURNCMD it gives
// the chosen command (0 when cancelled); without, the command goes to owner as WM_COMMAND and it gives TRUE.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);
// Where an item of an open popup shows, in screen coordinates; FALSE when the menu is not open.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, LPRECT rect);
