// Emoji: drawn from the installed colour font in their own colours, at the em size of the text around them,
// measured as wide as they are drawn; the selectors and joiners of emoji sequences take no room.
#include "AreaShrink.h"
#include "GlyphCache.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace texttest {
namespace {

using plat::text::FaceId;
using plat::text::FontFamily;
using plat::text::FontKey;
using plat::text::GlyphCache;
using plat::text::GlyphRef;

// A pixel whose channels differ clearly: colour, not a grey level.
bool colourful(Pixel p) {
    const unsigned r = plat::gfx::pixelRed(p), g = plat::gfx::pixelGreen(p), b = plat::gfx::pixelBlue(p);
    // Grey has three equal channels, so its spread is 0 whatever its brightness. A pixel of (200,
    // 120, 90) spreads 110 and counts as colour, while small differences up to 60 do not.
    return std::max({r, g, b}) - std::min({r, g, b}) > 60;
}

int countColourful(const Surface& surface) {
    int count = 0;
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x) count += colourful(surface.at(x, y)) ? 1 : 0;
    return count;
}

// Copies the rows from top to bottom with the top eight bits masked off, so comparing two results
// compares the visible colour of each pixel and ignores alpha.
std::vector<Pixel> pixelsOf(const Surface& surface) {
    std::vector<Pixel> pixels;
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x) pixels.push_back(surface.at(x, y) & 0x00FFFFFF);
    return pixels;
}

TEST(Emoji, DrawInTheirOwnColoursInsideTheWidthTheyMeasure) {
    // The negative height passed to the font asks for an em of that many pixels, which is what the
    // width bounds below are scaled by.
    for (int em : {12, 24}) {
        TestFont font(-em);
        // Two canvases that differ only in text colour: an emoji tinted by the text colour would
        // make their pictures differ at the end.
        MemoryDc black(120, 60), red(120, 60);
        for (HDC dc : {black.dc, red.dc}) SelectObject(dc, font.handle), SetBkMode(dc, TRANSPARENT);
        SetTextColor(red.dc, RGB(255, 0, 0));
        const std::u16string_view rocket = u"\U0001F680";
        TextOut(black.dc, 10, 5, rocket.data(), int(rocket.size()));
        TextOut(red.dc, 10, 5, rocket.data(), int(rocket.size()));

        const SIZE size = extent(black.dc, rocket);
        EXPECT_EQ(size.cy, extent(black.dc, u"a").cy) << "the emoji does not make the line taller";
        // The emoji must add exactly its own width between two letters, so its measure cannot
        // depend on its neighbours.
        EXPECT_EQ(extent(black.dc, u"a\U0001F680b").cx, extent(black.dc, u"ab").cx + size.cx);
        RECT calc{0, 0, 0, 0};
        // DT_CALCRECT only fills in the rectangle and draws nothing, so the ink examined below is
        // still that of the single rocket.
        DrawText(black.dc, u"a\U0001F680b", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
        EXPECT_EQ(calc.right, extent(black.dc, u"a\U0001F680b").cx);
        EXPECT_EQ(calc.bottom, size.cy);
        // With whole-number division the accepted widths are 9 to 16 pixels at em 12 and 19 to 33
        // at em 24.
        EXPECT_GE(size.cx, em * 8 / 10) << "about one em wide";
        EXPECT_LE(size.cx, em * 14 / 10);
        // The drawing began at (10, 5), so the ink has to stay in the box that starts there and
        // has the measured size.
        const RECT ink = inkBounds(black.surface());
        EXPECT_GE(ink.left, 10);
        EXPECT_LE(ink.right, 10 + size.cx);
        EXPECT_GE(ink.top, 5);
        EXPECT_LE(ink.bottom, 5 + size.cy);
        EXPECT_GT(ink.bottom - ink.top, size.cy * 2 / 3);
        // At least 19 colourful pixels are needed at em 12 and 73 at em 24, which an outline drawn
        // in grey levels could not reach.
        EXPECT_GT(countColourful(black.surface()), em * em / 8) << "colour, not grey, at " << em;
        EXPECT_EQ(pixelsOf(black.surface()), pixelsOf(red.surface())) << "the text colour does not tint it";
    }
}

// Each piece drawn where the measure of what comes before it ends gives the picture of the whole run.
TEST(Emoji, TheyAdvanceThePenByWhatTheyMeasure) {
    for (int em : {12, 24}) {
        TestFont font(-em);
        MemoryDc whole(160, 40), pieces(160, 40);
        // With a transparent background a later piece cannot paint over pixels of the one before
        // it that reach past its advance.
        for (HDC dc : {whole.dc, pieces.dc}) SelectObject(dc, font.handle), SetBkMode(dc, TRANSPARENT);
        const std::u16string_view run = u"a\U0001F680\u2705b";
        TextOut(whole.dc, 3, 2, run.data(), int(run.size()));
        int x = 3;
        for (const std::u16string_view piece : {u"a", u"\U0001F680", u"\u2705", u"b"}) {
            TextOut(pieces.dc, x, 2, piece.data(), int(piece.size()));
            // The measured width is the only thing that places the next piece. If drawing advanced
            // the pen by a different amount, every later piece would be shifted and the pictures
            // would differ.
            x += extent(pieces.dc, piece).cx;
        }
        EXPECT_EQ(pixelsOf(whole.surface()), pixelsOf(pieces.surface())) << em;
    }
}

enum class Drawn { Colour, Outline, Nothing };

// Colour is tested first, so a glyph with a colour picture counts as Colour whatever its coverage
// holds. Nothing means that both are empty, as for a selector or joiner.
Drawn kindOf(const plat::text::Glyph& glyph) {
    if (!glyph.colour.empty()) return Drawn::Colour;
    return glyph.coverage.empty() ? Drawn::Nothing : Drawn::Outline;
}

// Emoji by default, text by default, each turned by its selector; sequences joined by U+200D drawn part by part.
TEST(Emoji, EachCharacterTakesThePresentationItAsksFor) {
    struct Case {
        std::u16string_view text;
        std::vector<Drawn> glyphs;
    };
    // Each list has one entry per code point, not per UTF-16 unit: the man, joiner and laptop text
    // has five units but three entries. Selectors and joiners keep an entry of their own, and
    // letters, digits and # stay outlines even when the colour selector follows.
    const Case cases[] = {
        {u"\U0001F680", {Drawn::Colour}},
        {u"\u2705", {Drawn::Colour}},
        {u"\u2615", {Drawn::Colour}},  // DejaVu has a text form too
        {u"\U0001F600", {Drawn::Colour}},
        {u"\u2764", {Drawn::Outline}},
        {u"\u2764\uFE0F", {Drawn::Colour, Drawn::Nothing}},
        {u"\U0001F680\uFE0E", {Drawn::Outline, Drawn::Nothing}},
        {u"\U0001F468\u200D\U0001F4BB", {Drawn::Colour, Drawn::Nothing, Drawn::Colour}},
        {u"a\u200Db\uFE0F", {Drawn::Outline, Drawn::Nothing, Drawn::Outline, Drawn::Nothing}},
        {u"1\uFE0F#\uFE0F", {Drawn::Outline, Drawn::Nothing, Drawn::Outline, Drawn::Nothing}},  // keycap bases
    };
    for (const FontFamily family : {FontFamily::Sans, FontFamily::Mono}) {
        const FontKey key{FaceId{family, false, false}, 16};
        std::vector<GlyphRef> box;
        // This character is in no font, so its glyph is the box that the others are compared with.
        GlyphCache::instance().glyphs(key, u"\U0010FFFD", box);
        for (const auto& c : cases) {
            std::vector<GlyphRef> glyphs;
            GlyphCache::instance().glyphs(key, c.text, glyphs);
            // Has to stop the test on a mismatch, because the loop below indexes both lists with
            // the same i.
            ASSERT_EQ(glyphs.size(), c.glyphs.size());
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                const std::string where = plat::toUtf8(c.text) + " glyph " + std::to_string(i);
                EXPECT_EQ(kindOf(*glyphs[i]), c.glyphs[i]) << where;
                EXPECT_NE(glyphs[i]->coverage, box[0]->coverage) << where << " is the box";
                // Zero advance and an empty picture must go together: a selector that took room
                // would leave a gap, and a visible glyph without an advance would be overprinted.
                EXPECT_EQ(glyphs[i]->advance == 0, c.glyphs[i] == Drawn::Nothing) << where;
            }
        }
    }
}

TEST(Emoji, AnEmojiSequenceDrawsNoBoxAndMeasuresItsParts) {
    TestFont font(-16);
    MemoryDc canvas(120, 30);
    SelectObject(canvas.dc, font.handle);
    const std::u16string_view joined = u"\U0001F468\u200D\U0001F4BB";
    // The joiner adds no width, so the sequence measures the same as its two emoji side by side.
    EXPECT_EQ(extent(canvas.dc, joined).cx, extent(canvas.dc, u"\U0001F468\U0001F4BB").cx);
    EXPECT_EQ(extent(canvas.dc, u"\u2764\uFE0F").cx, extent(canvas.dc, u"\U0001F680").cx)
        << "a selected emoji is as wide as any other";
}

// A picture of width x height, transparent but for an opaque white column at x.
Surface withColumn(int width, int height, int x) {
    Surface picture(width, height);
    for (int y = 0; y < height; ++y) picture.at(x, y) = plat::gfx::makePixel(255, 255, 255, 255);
    return picture;
}

std::uint64_t alphaSum(const Surface& surface) {
    std::uint64_t sum = 0;
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x) sum += plat::gfx::pixelAlpha(surface.at(x, y));
    return sum;
}

// Shrinks a one-pixel column and checks that it survives as a faint one with the right total ink.
// From 109 to 12 pixels the column covers 12/109 of a target pixel, so its alpha should be near 28
// rather than 0 or 255.
TEST(AreaShrink, ThinStrokesFadeInsteadOfVanishing) {
    struct Case {
        int from, to, column;
    };
    // Columns that picking the nearest source pixel would skip.
    const Case cases[] = {{109, 12, 5}, {136, 15, 60}, {128, 14, 127}, {109, 24, 100}};
    for (const auto& c : cases) {
        const Surface shrunk = plat::text::shrinkByArea(withColumn(c.from, c.from, c.column), c.to, c.to);
        ASSERT_EQ(shrunk.width, c.to);
        // The target column that holds the source column: 5 * 12 / 109 gives 0, 60 * 15 / 136
        // gives 6, 127 * 14 / 128 gives 13 and 100 * 24 / 109 gives 22. In each case the scaled
        // column lies wholly inside that one pixel.
        const int landing = c.column * c.to / c.from;
        const unsigned alpha = plat::gfx::pixelAlpha(shrunk.at(landing, c.to / 2));
        EXPECT_GT(alpha, 0u) << c.from << " to " << c.to;
        EXPECT_LT(alpha, 255u);
        // The source is white, so averaging premultiplied pixels leaves red equal to alpha. Red
        // would stay at 255 if the colour were not scaled with it.
        EXPECT_EQ(plat::gfx::pixelRed(shrunk.at(landing, c.to / 2)), alpha) << "stays premultiplied";
        // The source holds 255 * from of alpha, and the area shrinks by (to / from) squared. For
        // 109 to 12 that gives about 337, with 24 allowed for rounding, or two levels per row. The
        // leading 255.0 keeps the whole expression in floating point.
        EXPECT_NEAR(double(alphaSum(shrunk)), 255.0 * c.from * c.to * c.to / (c.from * c.from), c.to * 2.0)
            << "as much ink as the source";
    }
}

}  // namespace
}  // namespace texttest
