// The theme's fonts at the screen's density (the tests run at 96 and at 192 dots per inch, the fonts also at 144)
// and its colours from the system colours.
#include "Scaling.h"
#include "Settings.h"
#include "Theme.h"

#include "plat/gfx/Screen.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

LOGFONT logFontOf(const CFont& font) {
    LOGFONT lf{};
    // GetLogFont returns the number of bytes it filled in, so a full structure proves that the
    // font exists and was read.
    EXPECT_EQ(font.GetLogFont(&lf), int(sizeof lf));
    return lf;
}

TEST(ThemeFonts, HeightsWeightsAndStylesFollowTheSizeAndTheScreen) {
    struct Heights {
        // The big font is 2 pixels larger at each density, while the small font's 2 pixels are
        // scaled: at 144, 17 + 2 = 19 but 17 - 3 = 14. The heights are negative because GDI then
        // takes them as character height and not cell height.
        int dpi, normal, big, small;
    } const table[] = {{96, -11, -13, -9}, {144, -17, -19, -14}, {192, -22, -24, -18}};  // 16.5 rounds up
    const int dpi = plat::gfx::screenMode().dpi;
    const Heights* expected = nullptr;
    for (const Heights& h : table)
        if (h.dpi == dpi) expected = &h;
    // A density without a row in the table fails here, before expected is used.
    ASSERT_TRUE(expected) << "no table for " << dpi << " dpi";

    CUITheme theme;
    // No face and a size of zero leave both to the settings, which the checks below expect to give
    // Tahoma at 11 pixels for 96 dots per inch.
    theme.CreateFonts(nullptr, 0);
    struct Font {
        const CFont& font;
        int height;
        LONG weight;
        BYTE italic, underline;
    } const fonts[] = {
        {theme.fontNormal, expected->normal, FW_NORMAL, 0, 0},
        {theme.fontBold, expected->normal, FW_BOLD, 0, 0},
        {theme.fontUnderline, expected->normal, FW_NORMAL, 0, 1},
        {theme.fontBigBold, expected->big, FW_BOLD, 0, 0},
        {theme.fontItalic, expected->normal, FW_NORMAL, 1, 0},
        {theme.fontSmall, expected->small, FW_NORMAL, 0, 0},
        {theme.fontSmallBold, expected->small, FW_BOLD, 0, 0},
        {theme.fontSmallUnderline, expected->small, FW_NORMAL, 0, 1},
        {theme.fontSmallItalic, expected->small, FW_NORMAL, 1, 0},
    };
    for (const Font& f : fonts) {
        // The place in the table, from the pointer difference, names the font that failed.
        SCOPED_TRACE(testing::Message() << "font " << (&f - fonts));
        ASSERT_TRUE(f.font.GetSafeHandle());
        const LOGFONT lf = logFontOf(f.font);
        EXPECT_EQ(lf.lfHeight, f.height);
        EXPECT_EQ(lf.lfWeight, f.weight);
        EXPECT_EQ(lf.lfItalic, f.italic);
        EXPECT_EQ(lf.lfUnderline, f.underline);
        EXPECT_EQ(lf.lfStrikeOut, 0);
        EXPECT_EQ(lf.lfWidth, 0);
        EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"Tahoma");
    }
}

TEST(ThemeFonts, GivenFaceAndSizeOverrideTheSettingsAndLongFacesAreCut) {
    const int dpi = plat::gfx::screenMode().dpi;
    CUITheme theme;
    // Longer than a LOGFONT can hold: lfFaceName has room for 32 characters with the terminator,
    // so 31 remain.
    const std::u16string longFace(40, u'x');
    theme.CreateFonts(longFace.c_str(), 9);
    // At 96 the height checked below is -9 + 2 = -7. At 144, 13.5 rounds up, which gives -14 + 3 =
    // -11.
    const LOGFONT lf = logFontOf(theme.fontSmall);
    EXPECT_EQ(std::u16string(lf.lfFaceName), longFace.substr(0, LF_FACESIZE - 1));
    // 9 points less 2 pixels, each scaled; at 192: -18 + 4.
    EXPECT_EQ(lf.lfHeight, -MulDivRound(9, dpi, 96) + (2 * dpi + 48) / 96);
}

TEST(ThemeFonts, CreatingAgainReplacesTheFontsAndFreesTheFirstSet) {
    CUITheme theme;
    theme.CreateFonts(nullptr, 0);
    // The raw handles are kept from before the second call, as the font objects will then hold new
    // ones.
    const HGDIOBJ first = theme.fontNormal.GetSafeHandle();
    const HGDIOBJ firstSmall = theme.fontSmallItalic.GetSafeHandle();
    theme.CreateFonts(u"DejaVu Sans", 14);
    EXPECT_NE(theme.fontNormal.GetSafeHandle(), nullptr);
    EXPECT_EQ(std::u16string(logFontOf(theme.fontNormal).lfFaceName), u"DejaVu Sans");
    LOGFONT gone{};
    // GetObject returns 0 for a handle that no longer names an object, so this shows that the
    // first set was deleted and not merely let go.
    EXPECT_EQ(GetObject(first, sizeof gone, &gone), 0);
    EXPECT_EQ(GetObject(firstSmall, sizeof gone, &gone), 0);
}

TEST(ThemeFonts, WithoutClearTypeEveryFontHasDefaultQuality) {
    // Swaps in zero and returns the old value in one step. This must come before CreateFonts,
    // which reads the setting when it builds the fonts.
    const DWORD saved = g_Settings.General.bClearType.exchange(0);
    CUITheme theme;
    theme.CreateFonts(nullptr, 0);
    // Put back before the checks, so a failure there does not change the setting for later tests.
    g_Settings.General.bClearType = saved;
    for (const CFont* font : {&theme.fontNormal, &theme.fontBigBold, &theme.fontSmallUnderline})
        EXPECT_EQ(logFontOf(*font).lfQuality, DEFAULT_QUALITY);
}

TEST(ThemeFonts, AFailedDensityQuerySizesAsAt96) {
    // A negative density stands for a failed query and must not reach the scaling.
    EXPECT_EQ(SizingDpi(-1), 96);
    EXPECT_EQ(SizingDpi(192), 192);
}

TEST(BlendColor, EachQuotientIsTruncatedOnItsOwn) {
    // Each channel is first x (255 - alpha) / 255 plus second x alpha / 255, both cut down. In the
    // first case 200 x 128 / 255 = 100 and 100 x 127 / 255 = 49, together 149. Blending a colour
    // with itself can therefore lose one, as in the second case.
    struct Case {
        COLORREF first, second;
        int alpha;
        COLORREF expected;
    } const cases[] = {
        {RGB(200, 200, 200), RGB(100, 100, 100), 127, RGB(149, 149, 149)},  // one division would give 150
        {RGB(200, 200, 200), RGB(200, 200, 200), 127, RGB(199, 199, 199)},
        {RGB(255, 255, 255), RGB(255, 255, 255), 39, RGB(255, 255, 255)},
        {RGB(255, 255, 255), RGB(255, 255, 255), 200, RGB(255, 255, 255)},
        {RGB(10, 20, 30), RGB(200, 210, 220), 0, RGB(10, 20, 30)},
        {RGB(10, 20, 30), RGB(200, 210, 220), 255, RGB(200, 210, 220)},
        {RGB(0, 78, 152), RGB(255, 255, 255), 127, RGB(127, 166, 203)},
        {0xFF0000FF, 0xFF00FF00, 255, RGB(0, 255, 0)},  // the top byte never comes through
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlendColor(c.first, c.second, c.alpha), c.expected)
            << std::hex << c.first << " " << c.second << " " << std::dec << c.alpha;
}

// Switches the device's colours for one test and puts them back.
class SystemColours {
public:
    // The old colours have to be read before SetSysColors replaces them. The three lists run in
    // parallel, so one index list serves both the change and the way back.
    SystemColours(std::initializer_list<std::pair<int, COLORREF>> colours) {
        for (auto [index, colour] : colours) {
            m_indices.push_back(index);
            m_saved.push_back(GetSysColor(index));
            m_wanted.push_back(colour);
        }
        SetSysColors(int(m_indices.size()), m_indices.data(), m_wanted.data());
    }
    // Runs on leaving the test's scope, also after a failed assertion, so later tests see the
    // device's own colours.
    ~SystemColours() { SetSysColors(int(m_indices.size()), m_indices.data(), m_saved.data()); }

private:
    std::vector<INT> m_indices;
    std::vector<COLORREF> m_saved, m_wanted;
};

TEST(ThemeColors, FollowTheSystemColoursWhenReloaded) {
    CUITheme theme;
    SystemColours scheme{{COLOR_WINDOW, RGB(255, 255, 255)}, {COLOR_HIGHLIGHT, RGB(0, 78, 152)},
                         {COLOR_BTNFACE, RGB(200, 100, 0)},  {COLOR_BTNSHADOW, RGB(160, 160, 160)},
                         {COLOR_ACTIVECAPTION, RGB(10, 20, 30)}, {COLOR_INFOBK, RGB(255, 255, 225)}};
    // Has to follow the change of the system colours, since the theme was built before it and
    // would otherwise keep the earlier ones.
    theme.LoadColors();
    // The half highlight is the blend with white at 127 from the BlendColor cases: 0 + 127, 39 +
    // 127 and 76 + 127.
    struct Expect {
        const char* name;
        COLORREF actual, expected;
    } const checks[] = {
        {"clrWindow", theme.clrWindow, RGB(255, 255, 255)},
        {"clrHighlight", theme.clrHighlight, RGB(0, 78, 152)},
        {"clrAccent", theme.clrAccent, RGB(0, 78, 152)},
        {"clrHighlightHalf", theme.clrHighlightHalf, RGB(127, 166, 203)},
        // 200 x 40 / 255 + 255 x 215 / 255 and so on, each quotient truncated.
        {"clrFaceWash", theme.clrFaceWash, RGB(31 + 215, 15 + 215, 0 + 215)},
        // 0 x 55 / 255 + 160 x 200 / 255 = 125; 78 x 55 / 255 + 125 = 16 + 125; 152 x 55 / 255 + 125 = 32 + 125.
        {"clrSelection", theme.clrSelection, RGB(125, 141, 157)},
        // 10 x 155 / 255 + 200 x 100 / 255 = 6 + 78; 12 + 39; 18 + 0.
        {"clrCaptionText", theme.clrCaptionText, RGB(84, 51, 18)},
        {"clrCaption", theme.clrCaption, RGB(10, 20, 30)},
        // Towards black by 100: 255 x 155 / 255 and 225 x 155 / 255.
        {"clrInfoBkDark", theme.clrInfoBkDark, RGB(155, 155, 136)},
        {"clrBlue", theme.clrBlue, RGB(100, 100, 255)},
        {"clrRoyalBlue", theme.clrRoyalBlue, RGB(34, 93, 217)},
        {"clrPaleBlue", theme.clrPaleBlue, RGB(214, 223, 247)},
    };
    // Carries on after a mismatch, so one run names all the colours that differ.
    for (const Expect& c : checks) EXPECT_EQ(c.actual, c.expected) << c.name << std::hex << " " << c.actual;
}

}  // namespace
