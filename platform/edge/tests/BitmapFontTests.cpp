// The bitmap font's glyph widths, wrapping and alignment, on a small sheet made in the test.
#include "plat/edge/BitmapFont.h"

#include <gtest/gtest.h>

using namespace plat::edge;

namespace {

constexpr int kCell = 8;
constexpr int kRows = 14;  // characters 32..255

// A sheet whose glyph for 'A'..'Z' and 'a'..'z' is a solid block 3 pixels wide ('W' 6 wide), 8 high.
AlphaSurface makeSheet() {
    AlphaSurface sheet;
    sheet.Create(BitmapFont::kSheetColumns * kCell, kRows * kCell);
    for (int c = 32; c < 256; ++c) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter) continue;
        const int width = c == 'W' ? 6 : 3;
        const int left = ((c - 32) % 16) * kCell, top = ((c - 32) / 16) * kCell;
        for (int y = top; y < top + kCell; ++y)
            for (int x = left; x < left + width; ++x) sheet.Pixels().at(x, y) = 0xFFFFFFFF;
    }
    return sheet;
}

}  // namespace

TEST(EdgeBitmapFont, MeasuresGlyphsByTheirInk) {
    BitmapFont font;
    ASSERT_TRUE(font.Load(makeSheet()));
    EXPECT_EQ(font.LineHeight(), kCell);
    struct Case {
        std::u16string text;
        int width;
    };
    // Glyphs 3 wide (W: 6), a space a third of the cell (2), one pixel between any two glyphs.
    const Case cases[] = {{u"", 0}, {u"a", 3}, {u"ab", 7}, {u"W", 6}, {u"a b", 10}, {u"a\x01", 3}};
    for (const Case& c : cases) EXPECT_EQ(font.TextWidth(c.text), c.width);
}

TEST(EdgeBitmapFont, WrapsAtSpacesAndLineBreaks) {
    BitmapFont font;
    ASSERT_TRUE(font.Load(makeSheet()));
    struct Case {
        std::u16string text;
        int wrap;
        std::vector<std::u16string> lines;
    };
    // "aa" is 7 wide, "aa aa" 18.
    const Case cases[] = {
        {u"aa aa aa", 0, {u"aa aa aa"}},
        {u"aa aa aa", 18, {u"aa aa", u"aa"}},
        {u"aa aa aa", 17, {u"aa", u"aa", u"aa"}},
        {u"aaaaaaaa", 10, {u"aaaaaaaa"}},  // one word too wide stays whole
        {u"aa\naa aa", 100, {u"aa", u"aa aa"}},
        {u"aa\n", 100, {u"aa", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap);
        EXPECT_EQ(font.Layout(c.text, c.wrap), c.lines);
    }
}

TEST(EdgeBitmapFont, DrawsInTheColourAtTheAlignedPlace) {
    BitmapFont font;
    ASSERT_TRUE(font.Load(makeSheet()));
    struct Case {
        Align align;
        int x;
        int firstInkX;
    };
    // "ab" is 7 wide: left starts at x, centre at x - 3, right at x - 7.
    for (const Case c : {Case{Align::Left, 10, 10}, Case{Align::Center, 20, 17}, Case{Align::Right, 30, 23}}) {
        Surface target;
        target.Create(40, 20);
        font.Draw(target, c.x, 2, u"ab", c.align, 0x00FF00);
        int firstInk = -1, lastInk = -1;
        for (int x = 0; x < 40; ++x)
            if ((target.Pixels().at(x, 5) & 0xFFFFFF) == 0x00FF00) (firstInk < 0 ? firstInk : lastInk) = x, lastInk = x;
        EXPECT_EQ(firstInk, c.firstInkX);
        EXPECT_EQ(lastInk, c.firstInkX + 6);
        EXPECT_EQ(target.Pixels().at(c.firstInkX + 3, 5) & 0xFFFFFF, 0u) << "the gap between glyphs stays clear";
        EXPECT_EQ(target.Pixels().at(c.firstInkX, 1) & 0xFFFFFF, 0u) << "nothing above y";
        EXPECT_EQ(target.Pixels().at(c.firstInkX, 9) & 0xFFFFFF, 0x00FF00u);
    }
}

TEST(EdgeBitmapFont, WrappedLinesStackByTheLineHeight) {
    BitmapFont font;
    ASSERT_TRUE(font.Load(makeSheet()));
    Surface target;
    target.Create(40, 30);
    font.Draw(target, 0, 0, u"aa aa", Align::Left, 0xFFFFFF, 10);
    EXPECT_EQ(target.Pixels().at(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(target.Pixels().at(0, kCell) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(target.Pixels().at(0, 2 * kCell) & 0xFFFFFF, 0u);
    EXPECT_EQ(target.Pixels().at(9, 0) & 0xFFFFFF, 0u) << "the second word moved to the next line";
}

TEST(EdgeBitmapFont, RefusesASheetTooSmallForTheRange) {
    AlphaSurface tiny;
    tiny.Create(8, 8);
    BitmapFont font;
    EXPECT_FALSE(font.Load(tiny));
    EXPECT_FALSE(font.Load(makeSheet(), 40, 32));
}
