// The shared fonts and colours: nine fonts from the user's face and size at the screen's density, and the
// palette built from the system colours.
#include "Theme.h"

#include "Scaling.h"
#include "Settings.h"

#include <algorithm>
#include <array>

// Holds one shared theme object whose colours are ready once it is constructed, while its fonts
// have no handles until CreateFonts runs. The kFonts table drives both the creation and the
// deletion of the fonts, so a font listed there needs no other code. LoadColors reads the system
// colours and mixes the softer shades from them with BlendColor.
CUITheme g_Theme;

namespace {

// Colours the device's scheme does not hold.
constexpr COLORREF kBlue = RGB(100, 100, 255);
constexpr COLORREF kRed = RGB(255, 100, 100);
constexpr COLORREF kSteelBlue = RGB(122, 161, 230);
constexpr COLORREF kGhostWhite = RGB(250, 250, 255);
constexpr COLORREF kDeepBlue = RGB(30, 87, 199);
constexpr COLORREF kRoyalBlue = RGB(34, 93, 217);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kSkyBlue = RGB(84, 143, 255);
constexpr COLORREF kPaleBlue = RGB(214, 223, 247);
constexpr COLORREF kBlack = RGB(0, 0, 0);

COLORREF systemColor(int index) { return GetSysColor(index | SYS_COLOR_INDEX_FLAG); }

// One font of the theme: its weight and style, and whether it is of the small size.
struct FontKind {
    // A pointer to member, so that one loop can reach each font of the theme through this.
    CFont CUITheme::*member;
    LONG weight;
    bool italic;
    bool underline;
    bool small;
    bool bigger;  // two pixels taller than the normal size
};

constexpr std::array<FontKind, 9> kFonts{{
    {&CUITheme::fontNormal, FW_NORMAL, false, false, false, false},
    {&CUITheme::fontBold, FW_BOLD, false, false, false, false},
    {&CUITheme::fontUnderline, FW_NORMAL, false, true, false, false},
    {&CUITheme::fontBigBold, FW_BOLD, false, false, false, true},
    {&CUITheme::fontItalic, FW_NORMAL, true, false, false, false},
    {&CUITheme::fontSmall, FW_NORMAL, false, false, true, false},
    {&CUITheme::fontSmallBold, FW_BOLD, false, false, true, false},
    {&CUITheme::fontSmallUnderline, FW_NORMAL, false, true, true, false},
    {&CUITheme::fontSmallItalic, FW_NORMAL, true, false, true, false},
}};

}  // namespace

// Mixes channel by channel: alpha 0 gives first, 255 gives second. The two products are cut to
// whole numbers separately, so equal inputs may come out one lower: 100 with 100 at alpha 127
// gives 50 + 49 = 99.
COLORREF BlendColor(COLORREF first, COLORREF second, int alpha) {
    COLORREF blended = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = int((first >> shift) & 0xFF);
        const int b = int((second >> shift) & 0xFF);
        const int channel = a * (255 - alpha) / 255 + b * alpha / 255;
        blended |= COLORREF(channel & 0xFF) << shift;
    }
    return blended;
}

CUITheme::CUITheme() { LoadColors(); }

CUITheme::~CUITheme() {
    for (auto kind = kFonts.rbegin(); kind != kFonts.rend(); ++kind) (this->*(kind->member)).DeleteObject();
}

void CUITheme::CreateFonts(LPCTSTR faceName, int size) {
    // Kept in a local for the whole call, because faceName may point into its text.
    const CString settingFace = g_Settings.General.dwFontName.Get();
    if (!faceName) faceName = settingFace;
    if (size == 0) size = int(g_Settings.General.dwFontSize.load());

    const int dpiY = SizingDpi(GetScreenDpiY());
    // A negative height asks GDI for the character height without the internal leading. Size 12
    // gives -12 at 96 dpi and -24 at 192.
    const LONG normal = -MulDivRound(size, dpiY, 96);
    const LONG smallerBy = ScaleByDpi(2, dpiY);

    LOGFONT logFont{};
    logFont.lfCharSet = DEFAULT_CHARSET;
    logFont.lfQuality = g_Settings.General.bClearType.load() ? CLEARTYPE_QUALITY : DEFAULT_QUALITY;
    const std::u16string_view face(faceName);
    // One character less than the array holds, so the zeroed structure always leaves a terminator
    // after a long name.
    std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), logFont.lfFaceName);

    for (const FontKind& kind : kFonts) {
        CFont& font = this->*(kind.member);
        // Releases the font of an earlier call, so that the member is empty when the new handle is
        // attached and CreateFonts can be called again.
        font.DeleteObject();
        // Heights are negative, so adding makes a font smaller: with normal at -12 and smallerBy
        // at 2, the small fonts get -10 and the big one -14.
        logFont.lfHeight = kind.small ? normal + smallerBy : kind.bigger ? normal - 2 : normal;
        logFont.lfWeight = kind.weight;
        logFont.lfItalic = kind.italic;
        logFont.lfUnderline = kind.underline;
        font.CreateFontIndirect(&logFont);
    }
}

// The order matters: the window, face, highlight and tip colours must be read before the blends
// that use them.
void CUITheme::LoadColors() {
    clrWindow = systemColor(COLOR_WINDOW);
    clrBtnFace = systemColor(COLOR_BTNFACE);
    clrHighlight = systemColor(COLOR_HIGHLIGHT);
    clrWindowText = systemColor(COLOR_WINDOWTEXT);
    clrBlue = kBlue;
    clrRed = kRed;
    clrHighlightText = systemColor(COLOR_HIGHLIGHTTEXT);
    clrFaceWash = BlendColor(clrBtnFace, clrWindow, 215);
    clrHighlightWash = BlendColor(clrHighlight, clrWindow, 178);
    clrHighlightPale = BlendColor(clrHighlight, clrWindow, 200);
    clrHighlightHalf = BlendColor(clrHighlight, clrWindow, 127);
    clrFaceTint = BlendColor(clrBtnFace, clrWindow, 39);
    clrAccent = clrHighlight;
    clrSelection = BlendColor(clrHighlight, systemColor(COLOR_BTNSHADOW), 200);
    clrCaptionText = BlendColor(systemColor(COLOR_ACTIVECAPTION), clrBtnFace, 100);
    clrCaption = systemColor(COLOR_ACTIVECAPTION);
    clrGrayText = systemColor(COLOR_GRAYTEXT);
    clrInfoBk = systemColor(COLOR_INFOBK);
    clrInfoText = systemColor(COLOR_INFOTEXT);
    // Darkens the tip background: a channel of 255 becomes 255 * 155 / 255 = 155.
    clrInfoBkDark = BlendColor(clrInfoBk, kBlack, 100);
    clrSteelBlue = kSteelBlue;
    clrGhostWhite = kGhostWhite;
    clrDeepBlue = kDeepBlue;
    clrRoyalBlue = kRoyalBlue;
    clrWhite = kWhite;
    clrSkyBlue = kSkyBlue;
    clrPaleBlue = kPaleBlue;
}
