// The shared fonts and colours every page and dialog draws with. Fonts are made once at start-up from the
// user's font settings; colours follow the system colours and can be reloaded at any time.
#pragma once

#include "BaseObject.h"
#include "plat/AfxGdi.h"

// Per channel: first x (255 - alpha) / 255 + second x alpha / 255, each quotient truncated on its own.
COLORREF BlendColor(COLORREF first, COLORREF second, int alpha);

class CUITheme : public CBaseObject {
public:
    CUITheme();
    ~CUITheme() override;

    // A null face takes "General.dwFontName", a zero size "General.dwFontSize"; fonts already made are replaced.
    void CreateFonts(LPCTSTR faceName, int size);
    void LoadColors();

    CFont fontNormal;
    CFont fontBold;
    CFont fontUnderline;
    CFont fontBigBold;
    CFont fontItalic;
    CFont fontSmall;
    CFont fontSmallBold;
    CFont fontSmallUnderline;
    CFont fontSmallItalic;

    COLORREF clrWindow = 0;
    COLORREF clrBtnFace = 0;
    COLORREF clrHighlight = 0;
    COLORREF clrWindowText = 0;
    COLORREF clrBlue = 0;
    COLORREF clrRed = 0;
    COLORREF clrHighlightText = 0;
    COLORREF clrFaceWash = 0;
    COLORREF clrHighlightWash = 0;
    COLORREF clrHighlightPale = 0;
    COLORREF clrHighlightHalf = 0;
    COLORREF clrFaceTint = 0;
    COLORREF clrAccent = 0;
    COLORREF clrSelection = 0;
    COLORREF clrCaptionText = 0;
    COLORREF clrCaption = 0;
    COLORREF clrGrayText = 0;
    COLORREF clrInfoBk = 0;
    COLORREF clrInfoText = 0;
    COLORREF clrInfoBkDark = 0;
    COLORREF clrSteelBlue = 0;
    COLORREF clrGhostWhite = 0;
    COLORREF clrDeepBlue = 0;
    COLORREF clrRoyalBlue = 0;
    COLORREF clrWhite = 0;
    COLORREF clrSkyBlue = 0;
    COLORREF clrPaleBlue = 0;
};

extern CUITheme g_Theme;
