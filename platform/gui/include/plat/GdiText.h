// Fonts and text output: logical fonts, their metrics, measuring, DrawText and ExtTextOut, and the text state of a
// DC (colours, background mode, alignment). Text is UTF-16; surrogate pairs are one character.
#pragma once

#include "plat/Gdi.h"

typedef INT* LPINT;

#define LF_FACESIZE 32

struct LOGFONTW {
    LONG lfHeight;  // pixels: negative = character height, positive = cell height, 0 = the default size
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
// Programs store it as 92 bytes.
static_assert(sizeof(LOGFONTW) == 92);
typedef LOGFONTW LOGFONT;
typedef LOGFONTW* PLOGFONTW;
typedef LOGFONTW* LPLOGFONTW;
typedef LOGFONTW* LPLOGFONT;

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
typedef TEXTMETRICW TEXTMETRIC;
typedef TEXTMETRICW* LPTEXTMETRICW;
typedef TEXTMETRICW* LPTEXTMETRIC;

// Weights.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

// Quality: non-antialiased draws whole pixels; every other value draws grey coverage.
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2

#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00

// tmPitchAndFamily bits; TMPF_FIXED_PITCH set means the font is NOT fixed pitch.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

// DrawText formats.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004  // single-line only, as DT_BOTTOM
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_EDITCONTROL 0x00002000  // with DT_WORDBREAK: a word wider than the line breaks where it reaches the edge
#define DT_END_ELLIPSIS 0x00008000
// Right-to-left reading order: accepted and without effect, as no font here holds a right-to-left script.
#define DT_RTLREADING 0x00020000

// ExtTextOut options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// Text alignment of TextOut and ExtTextOut.
#define TA_NOUPDATECP 0
#define TA_LEFT 0
#define TA_TOP 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_BOTTOM 8
#define TA_BASELINE 24

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

#define GDI_ERROR 0xFFFFFFFF

HFONT CreateFontIndirect(const LOGFONTW* logFont);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCWSTR faceName);
inline auto& CreateFontIndirectW = CreateFontIndirect;
inline auto& CreateFontW = CreateFont;

BOOL GetTextMetrics(HDC hdc, TEXTMETRICW* metrics);
BOOL GetTextExtentPoint32(HDC hdc, LPCWSTR text, int count, LPSIZE size);
// fit (optional): how many characters fit in maxExtent; dx (optional): the extent after each character.
BOOL GetTextExtentExPoint(HDC hdc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size);
// Copies the selected font's face name (at most count characters with the terminator); returns the characters
// copied, or with no buffer the length the name needs.
int GetTextFace(HDC hdc, int count, LPWSTR faceName);
inline auto& GetTextMetricsW = GetTextMetrics;
inline auto& GetTextExtentPoint32W = GetTextExtentPoint32;
inline auto& GetTextExtentExPointW = GetTextExtentExPoint;
inline auto& GetTextFaceW = GetTextFace;

// count -1: up to the terminating zero. Returns the height of the text (with DT_VCENTER or DT_BOTTOM the offset
// from rect->top to the text's bottom), 0 on failure.
int DrawText(HDC hdc, LPCWSTR text, int count, LPRECT rect, UINT format);
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
BOOL TextOut(HDC hdc, int x, int y, LPCWSTR text, int count);
inline auto& DrawTextW = DrawText;
inline auto& ExtTextOutW = ExtTextOut;
inline auto& TextOutW = TextOut;

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
