// Text pictures at 96 and 192 dots per inch compared with the PNGs kept in golden/. Anti-aliased edges may move
// by a few levels with the FreeType version, so each channel may differ by up to 48; a glyph drawn a pixel off
// changes its edges by far more. PLAT_UPDATE_GOLDEN=1 writes the pictures again after a deliberate change.
#include "TextTestSupport.h"
#include "testsupport/GoldenImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace texttest {
namespace {

// One picture to draw and compare. The callback gets the scale and must multiply its own
// coordinates by it, as the DC applies no scaling; only the canvas size is doubled by the test.
struct GoldenCase {
    const char* name;
    int width, height;  // at 96 dots per inch; doubled at 192
    std::function<void(HDC dc, int scale)> draw;
};

// Tahoma at 9 points on the scale's screen, with the given style.
HFONT tahoma(int scale, int weight = FW_NORMAL, bool italic = false, bool underline = false,
             BYTE quality = CLEARTYPE_QUALITY) {
    // The height is -12 at scale 1 and -24 at scale 2, which is 9 points at 96 and 192 dpi. The
    // caller owns the font, and here that is drawWith.
    return CreateFont(-12 * scale, 0, 0, 0, weight, italic, underline, 0, DEFAULT_CHARSET, 0, 0, quality, 0,
                      u"Tahoma");
}

// Takes ownership of the font. It is deleted only after the previous one is selected back, so the
// DC never keeps a deleted font, and callers can pass a newly made one straight in.
void drawWith(HDC dc, HFONT font, const std::function<void()>& draw) {
    HGDIOBJ previous = SelectObject(dc, font);
    draw();
    SelectObject(dc, previous);
    DeleteObject(font);
}

void textAt(HDC dc, int x, int y, std::u16string_view text) {
    ExtTextOut(dc, x, y, 0, nullptr, text.data(), UINT(text.size()), nullptr);
}

// The rectangle is taken by value, so cases can pass a temporary although DrawText wants an
// address it may write to.
void drawTextIn(HDC dc, RECT rect, std::u16string_view text, UINT format) {
    DrawText(dc, text.data(), int(text.size()), &rect, format);
}

const GoldenCase kGoldens[] = {
    {"plain", 170, 18,
     [](HDC dc, int s) { drawWith(dc, tahoma(s), [&] { textAt(dc, 2 * s, 2 * s, u"Downloads 42% (3 of 7)"); }); }},
    {"styles", 170, 18,
     [](HDC dc, int s) {
         drawWith(dc, tahoma(s, FW_BOLD, true, true), [&] { textAt(dc, 2 * s, 2 * s, u"Bold italic underlined"); });
     }},
    {"monochrome", 170, 18,
     [](HDC dc, int s) {
         drawWith(dc, tahoma(s, FW_NORMAL, false, false, NONANTIALIASED_QUALITY),
                  [&] { textAt(dc, 2 * s, 2 * s, u"Whole pixels only"); });
     }},
    {"surrogates", 120, 18,
     [](HDC dc, int s) {
         // Each of the three escapes lies beyond U+FFFF and takes two units, so a pair must be
         // drawn as one character. The last is a private-use character.
         drawWith(dc, tahoma(s), [&] { textAt(dc, 2 * s, 2 * s, u"Smile \U0001F600 \U0001D538 \U0010FFFD"); });
     }},
    {"mixed_scripts", 170, 18,
     [](HDC dc, int s) {
         drawWith(dc, tahoma(s), [&] { textAt(dc, 2 * s, 2 * s, u"report-\u30EC\u30DD\u30FC\u30C8-\U0001F680.pdf"); });
     }},
    {"emoji", 190, 18,
     [](HDC dc, int s) {
         drawWith(dc, tahoma(s), [&] {
             // Beyond single emoji, this has a heart followed by a variation selector and two
             // emoji linked by a zero-width joiner, so several code points make up one visible
             // sign.
             textAt(dc, 2 * s, 2 * s,
                    u"\u30EC\u30DD\u30FC\u30C8-\U0001F680.pdf \u2705 \u2764\uFE0F \U0001F468\u200D\U0001F4BB");
         });
     }},
    {"ellipsis", 110, 18,
     [](HDC dc, int s) {
         drawWith(dc, tahoma(s), [&] {
             // The box ends at 100 while the picture is 110 wide, so text that ran past its
             // ellipsis would show in the margin.
             drawTextIn(dc, RECT{2 * s, 0, 100 * s, 18 * s}, u"A rather long file name.zip",
                        DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
         });
     }},
    {"opaque_and_transparent", 150, 18,
     [](HDC dc, int s) {
         // The whole picture is first painted grey by an empty run with ETO_OPAQUE. On white, the
         // white cell behind the opaque word could not be told from the transparent one.
         RECT all{0, 0, 150 * s, 18 * s};
         SetBkColor(dc, RGB(160, 160, 160));
         ExtTextOut(dc, 0, 0, ETO_OPAQUE, &all, u"", 0, nullptr);
         drawWith(dc, tahoma(s), [&] {
             SetBkColor(dc, RGB(255, 255, 255));
             SetBkMode(dc, OPAQUE);
             textAt(dc, 2 * s, 2 * s, u"Opaque");
             SetBkMode(dc, TRANSPARENT);
             textAt(dc, 60 * s, 2 * s, u"Transparent");
         });
     }},
    {"wrapped_centred", 120, 50,
     [](HDC dc, int s) {
         drawWith(dc, tahoma(s), [&] {
             // The '&' is a prefix here, so the picture also fixes the underline of the m in
             // wrapped and centred text.
             drawTextIn(dc, RECT{0, 0, 120 * s, 50 * s}, u"Tap and hold to see the &menu of this download",
                        DT_WORDBREAK | DT_CENTER);
         });
     }},
};

constexpr int kAntiAliasTolerance = 48;

TEST(TextGoldens, PicturesMatchAt96And192Dpi) {
    const std::filesystem::path folder = TEXT_GOLDEN_DIR;
    for (const auto& golden : kGoldens) {
        for (int scale : {1, 2}) {
            const std::string name = std::string(golden.name) + (scale == 1 ? "_96" : "_192") + ".png";
            // Each picture gets a new canvas, so colours and modes a case leaves set do not reach
            // the next one. "plain" is 170 by 18 at scale 1 and 340 by 36 at scale 2, kept as
            // plain_96.png and plain_192.png.
            MemoryDc canvas(golden.width * scale, golden.height * scale);
            golden.draw(canvas.dc, scale);
            EXPECT_SURFACE_MATCHES_PNG(canvas.surface(), folder / name, kAntiAliasTolerance);
        }
    }
}

}  // namespace
}  // namespace texttest
