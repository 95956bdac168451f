// GDI: device contexts, pens, brushes, bitmaps and DIB sections, blits, shapes, clipping, system colours and the
// device's capabilities. Everything draws on 32-bit surfaces through the layer's painter.
#pragma once

#include "plat/GdiRegion.h"
#include "plat/GuiTypes.h"

// Colours.
#define RGB(r, g, b) \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
// RGB puts red in the low byte, so the cast alone extracts it: 0x00332211 gives 0x11.
#define GetRValue(c) (static_cast<BYTE>(c))
// The WORD cast drops blue before the shift: 0x00332211 becomes 0x2211, then 0x22.
#define GetGValue(c) (static_cast<BYTE>(static_cast<WORD>(c) >> 8))
// The BYTE cast after the shift drops the top byte, so a flag kept there, such as
// SYS_COLOR_INDEX_FLAG, does not leak into blue.
#define GetBValue(c) (static_cast<BYTE>((c) >> 16))
// RGB leaves the top byte zero and so reaches at most 0x00FFFFFF; this value cannot be mistaken
// for a colour it made.
#define CLR_INVALID 0xFFFFFFFFu

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
// Brushes, pens and fonts share one run of numbers because GetStockObject takes a bare index with
// no kind beside it.
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// Pens and brushes.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;  // only x counts
    COLORREF lopnColor;
};
typedef LOGPEN* LPLOGPEN;

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Pointer-wide, so the struct's size differs between 32-bit and 64-bit builds; use sizeof, not
    // a fixed byte count.
    ULONG_PTR lbHatch;
};
typedef LOGBRUSH* LPLOGBRUSH;

// Bitmaps and DIB sections.
#define BI_RGB 0
#define BI_BITFIELDS 3
#define BI_ALPHABITFIELDS 6  // four masks: red, green, blue and alpha
#define DIB_RGB_COLORS 0

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next, padding included. DIB rows end on a 4-byte boundary: 5
    // pixels at 24 bits need 15 bytes but take 16, so stepping by width times pixel size would
    // skew the picture.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
typedef BITMAP* LPBITMAP;

struct BITMAPINFOHEADER {
    // Size of this header alone (40 bytes), without the palette or masks that follow it.
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows run top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;

// Blue comes first, the reverse of COLORREF, whose low byte is red. Pure red is the bytes 0, 0,
// 255, 0 here but 255, 0, 0, 0 in a little-endian COLORREF, so copying one over the other swaps
// red and blue.
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

// bmiColors holds the palette, or the masks of BI_BITFIELDS (three) and BI_ALPHABITFIELDS (four) as DWORDs.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // One entry is declared but more may follow in memory, so sizeof(BITMAPINFO) is too small for
    // a real palette: 256 colours need 40 + 256 * 4 = 1064 bytes, and three masks need 40 + 12 =
    // 52.
    RGBQUAD bmiColors[1];
};
typedef BITMAPINFO* LPBITMAPINFO;

struct DIBSECTION {
    // Kept first so that the start of the struct reads as a plain BITMAP.
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    // Room for red, green and blue masks; the fourth mask of BI_ALPHABITFIELDS has no place here.
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// Blending and gradients.
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    // Scales the whole source on top of any per-pixel alpha: 255 leaves it as it is, 128 roughly
    // halves it.
    BYTE SourceConstantAlpha;
    // With AC_SRC_ALPHA the source colours must already be multiplied by their alpha: pure red at
    // alpha 128 is stored as red 128, not 255.
    BYTE AlphaFormat;
};

// Channels run to 0xFF00 rather than 0xFF: an 8-bit value goes in the high byte, so 0x80 becomes
// 0x8000. Left unshifted it would come out nearly black.
typedef USHORT COLOR16;
struct TRIVERTEX {
    LONG x;
    LONG y;
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
};
typedef TRIVERTEX* PTRIVERTEX;

// Both members are indices into the vertex array given to GradientFill, not coordinates, and must
// be below its vertexCount.
struct GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
};
#define GRADIENT_FILL_RECT_H 0x00
#define GRADIENT_FILL_RECT_V 0x01

// Raster operations.
#define SRCCOPY 0x00CC0020
// Bits 16 to 23 are the operation's truth table. Take pattern as 0xF0, source as 0xCC and
// destination as 0xAA, and apply the operation to them: source or destination gives 0xEE here,
// source and destination gives 0x88 in SRCAND.
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

#define R2_BLACK 1
#define R2_NOT 6
// A mix is its truth table plus one, with pen as 1100 and destination as 1010 in binary: inverting
// the destination gives 0101, which is 5, hence 6.
#define R2_XORPEN 7
// Drawing the same shape twice with this mix restores the pixels beneath it.
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// Object kinds of GetObjectType and GetCurrentObject.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// GetDeviceCaps.
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
// Pixels per inch, used to turn point sizes into pixels: 9 points at 96 per inch are 9 * 96 / 72 =
// 12.
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SHADEBLENDCAPS 120
// An answer to TECHNOLOGY. It shares its prefix with the DrawText formats in plat/GdiText.h but is
// not one; DT_CENTER there has the same value.
#define DT_RASDISPLAY 1
#define RC_BITBLT 0x0001
#define RC_BITMAP64 0x0008
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000
#define SB_CONST_ALPHA 0x01
#define SB_PIXEL_ALPHA 0x02
#define SB_PREMULT_ALPHA 0x04
#define SB_GRAD_RECT 0x10

// Clipping: the modes are CombineRgn's (plat/GdiRegion.h).

// DrawEdge.
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
// An edge pairs one outer bit with one inner bit: raised is 0x0001 | 0x0004 = 0x0005, etched is
// 0x0002 | 0x0004 = 0x0006.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// DrawFrameControl.
#define DFC_SCROLL 3
#define DFC_BUTTON 4
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTON3STATE 0x0008
#define DFCS_BUTTONPUSH 0x0010
// The low values are read according to the DFC_ type: 0 is a check box with DFC_BUTTON and an up
// arrow with DFC_SCROLL. The scroll values are numbers to choose from, not bits to combine; those
// from DFCS_INACTIVE up are flags to or in.
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_SCROLLCOMBOBOX 0x0005
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_FLAT 0x4000
#define DFCS_MONO 0x8000

// System colours; the device also takes the index or-ed with SYS_COLOR_INDEX_FLAG.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_STATIC 25
#define COLOR_STATICTEXT 26
// This bit lies far above the highest index, 26, so masking it off recovers the index: 0x40000005
// and 5 both name COLOR_WINDOW.
#define SYS_COLOR_INDEX_FLAG 0x40000000

// Device contexts.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
// hwnd = NULL: the whole screen.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
// Pairs with GetDC and GetWindowDC, whereas a DC from CreateCompatibleDC ends with DeleteDC.
int ReleaseDC(HWND hwnd, HDC hdc);
// Returns the level to hand to RestoreDC. After two saves from a fresh DC, level 1 undoes both,
// while -1 undoes the later one.
int SaveDC(HDC hdc);
// level > 0: that SaveDC's state; level < 0: that many states back.
BOOL RestoreDC(HDC hdc, int level);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT previous);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous);
int GetDeviceCaps(HDC hdc, int index);
int SetROP2(HDC hdc, int mix);
int GetROP2(HDC hdc);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);

// Objects.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int index);
HBRUSH GetSysColorBrush(int index);
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
// bits receives a pointer to the pixels, which the program may write directly.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Reads rows of a bitmap into the program's buffer in the format info asks (32 or 24 bits); bits = NULL fills in
// info's header only.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
BOOL GdiFlush();
HGDIOBJ GetCurrentObject(HDC hdc, UINT kind);
DWORD GetObjectTypeOfHandle(HGDIOBJ object);
// Written by hand because the overload macro below would also give HDC a SelectObject, GetObject
// and DeleteObject.
inline DWORD GetObjectType(HDC hdc) { return GetObjectTypeOfHandle(reinterpret_cast<HGDIOBJ>(hdc)); }
// Returns the object that was selected before; callers keep it and select it back before deleting
// their own.
HGDIOBJ SelectObjectHandle(HDC hdc, HGDIOBJ object);
int GetObjectOfHandle(HGDIOBJ object, int size, LPVOID out);
BOOL DeleteObjectHandle(HGDIOBJ object);

// The pen, brush, font, bitmap and region handles all pass where the device takes any object.
#define PLAT_GDI_OBJECT_OVERLOADS(H)                                                                          \
    inline HGDIOBJ SelectObject(HDC hdc, H object) {                                                          \
        return SelectObjectHandle(hdc, reinterpret_cast<HGDIOBJ>(object));                                    \
    }                                                                                                         \
    inline int GetObject(H object, int size, LPVOID out) {                                                    \
        return GetObjectOfHandle(reinterpret_cast<HGDIOBJ>(object), size, out);                               \
    }                                                                                                         \
    inline BOOL DeleteObject(H object) { return DeleteObjectHandle(reinterpret_cast<HGDIOBJ>(object)); }     \
    inline DWORD GetObjectType(H object) { return GetObjectTypeOfHandle(reinterpret_cast<HGDIOBJ>(object)); }
// A selected region becomes the clip, and SelectObject then gives the region's kind, as the device does.
PLAT_GDI_OBJECT_OVERLOADS(HGDIOBJ)
PLAT_GDI_OBJECT_OVERLOADS(HPEN)
PLAT_GDI_OBJECT_OVERLOADS(HBRUSH)
PLAT_GDI_OBJECT_OVERLOADS(HFONT)
PLAT_GDI_OBJECT_OVERLOADS(HBITMAP)
PLAT_GDI_OBJECT_OVERLOADS(HRGN)
#undef PLAT_GDI_OBJECT_OVERLOADS
#define GetObjectW GetObject

// Drawing.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// There is no source DC, so rop should be one that ignores the source, such as PATCOPY, PATINVERT
// or DSTINVERT.
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
BOOL AlphaBlend(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, BLENDFUNCTION blend);
BOOL TransparentImage(HDC dst, int x, int y, int width, int height, HANDLE src, int srcX, int srcY, int srcWidth,
                      int srcHeight, COLORREF transparent);
BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT transparent);
// mesh is untyped; for the two rectangle modes it points to meshCount GRADIENT_RECTs. One
// rectangle takes two vertices, opposite corners with their colours, and the mesh entry {0, 1}.
BOOL GradientFill(HDC hdc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous);
// The end point itself is not painted: from (0, 0) to (5, 0) covers x 0 to 4. Joined segments
// therefore do not paint their shared point twice, which matters with R2_XORPEN.
BOOL LineTo(HDC hdc, int x, int y);
BOOL Polyline(HDC hdc, const POINT* points, int count);
// right and bottom lie just outside the shape: 0, 0, 10, 10 covers pixels 0 to 9 both ways.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* points, int count);
// Drawn by inverting, so a second call with the same rectangle erases it; calls must come in
// matching pairs.
BOOL DrawFocusRect(HDC hdc, const RECT* rect);
// rect is writable because BF_ADJUST shrinks it to the area inside the edge.
BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state);

// Clipping.
int SelectClipRgn(HDC hdc, HRGN region);
int ExtSelectClipRgn(HDC hdc, HRGN region, int mode);
// 1 with the clip copied into region, 0 when the DC has no clip of its own, -1 on error.
int GetClipRgn(HDC hdc, HRGN region);
int GetClipBox(HDC hdc, LPRECT rect);
// Can shrink the clip but not widen it, so bracket a temporary clip with SaveDC and RestoreDC.
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);

// System colours.
DWORD GetSysColor(int index);
// indices and colors run in parallel, count entries long: colors[i] is the new value for
// indices[i].
BOOL SetSysColors(int count, const INT* indices, const COLORREF* colors);
