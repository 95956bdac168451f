// Icons and cursors: loaded from a module's resources (pictures authored as PNG) or the system's own, drawn on a
// DC, and the cursor the stylus shows.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/Resources.h"

// The system's icons and cursors (LoadIcon and LoadCursor with no module).
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_WAIT MAKEINTRESOURCE(32514)

// DrawIconEx: the mask, the picture, or both.
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003

// A module's icon in the system's icon size (the group's nearest picture, scaled when none has that size), or
// the system's icon for a null module. The same icon every time for the same name: it stays until the program
// ends, and DestroyIcon leaves it. Null, with the resource's last error, when there is no such icon.
HICON LoadIcon(HINSTANCE instance, LPCWSTR name);
inline HICON LoadIconW(HINSTANCE instance, LPCWSTR name) { return LoadIcon(instance, name); }
// The same for cursors, in the system's cursor size, keeping the picture's hot spot.
HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name);
inline HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) { return LoadCursor(instance, name); }
// The cursor the stylus shows from now on (null: none); returns the one before.
HCURSOR SetCursor(HCURSOR cursor);
// FALSE (ERROR_INVALID_HANDLE) for a handle that is no icon.
BOOL DestroyIcon(HICON icon);
BOOL DestroyCursor(HCURSOR cursor);
// cx, cy 0: the icon's own size; other sizes stretch it (nearest pixel). flags: DI_NORMAL, DI_MASK or DI_IMAGE.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
