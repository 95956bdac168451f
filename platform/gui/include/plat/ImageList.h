// Image lists: pictures of one size kept side by side (icon strips), added from bitmaps with a mask or a colour
// key, and drawn on a DC through their masks or by their alpha.
#pragma once

#include "plat/GuiTypes.h"

PLAT_DECLARE_HANDLE(HIMAGELIST);

// ImageList_Create: keep masks, and the colour depth (32: pictures may carry alpha).
#define ILC_MASK 0x0001
#define ILC_COLOR 0x0000
#define ILC_COLORDDB 0x00FE
#define ILC_COLOR4 0x0004
#define ILC_COLOR8 0x0008
#define ILC_COLOR16 0x0010
#define ILC_COLOR24 0x0018
#define ILC_COLOR32 0x0020

// Drawing styles: over a background colour, or through the mask.
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001

// Colours of ImageList_DrawEx: none (draw through the mask), or the list's own background colour.
#define CLR_NONE 0xFFFFFFFFL
#define CLR_DEFAULT 0xFF000000L

// Null for sizes below 1 or above 256.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Adds every cx-wide picture of the bitmap (a picture cut off at the right is left out); the mask bitmap's
// white pixels are transparent. Returns the first new index, or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// The same with every pixel of maskColor transparent (white for the programs' icon strips).
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// A new icon of picture i that the caller destroys.
HICON ImageList_GetIcon(HIMAGELIST list, int i, UINT flags);
inline HICON ImageList_ExtractIcon(HINSTANCE, HIMAGELIST list, int i) { return ImageList_GetIcon(list, i, 0); }
BOOL ImageList_Draw(HIMAGELIST list, int i, HDC dc, int x, int y, UINT style);
// dx, dy: the part of the picture from its top left (0: all of it). background: CLR_NONE draws through the mask,
// CLR_DEFAULT the list's background (none), any other colour fills the transparent pixels unless the style is
// ILD_TRANSPARENT. foreground: no blending is done.
BOOL ImageList_DrawEx(HIMAGELIST list, int i, HDC dc, int x, int y, int dx, int dy, COLORREF background,
                      COLORREF foreground, UINT style);
