// DrawText's layout against a font of known widths: line breaks, wrapping, ellipses, alignment and prefixes.
#include "TextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace plat::text {
namespace {

// Letters 10 pixels wide, a space 4, a dot 3; a surrogate pair 10 on its first unit; lines 16 high.
class FixedMeasurer : public TextMeasurer {
public:
    // The result has one entry per UTF-16 unit, so indices into the text and into the advances
    // agree. The second unit of a pair gets 0: "a. " followed by a pair gives 10, 3, 4, 10, 0. The
    // vector is cleared first because callers may reuse it.
    void advances(wstring_view text, std::vector<int>& out) const override {
        out.clear();
        for (char16_t c : text)
            out.push_back(c == u' ' ? 4 : c == u'.' ? 3 : (c >= 0xDC00 && c < 0xE000) ? 0 : 10);
    }
    int lineHeight() const override { return 16; }
};

// The text is what remains after prefixes, breaks and ellipses are resolved. The position is the
// line's top left corner within the box, and x is negative when a centred line is wider than the
// box.
struct ExpectedLine {
    wstring text;
    int x;
    int y;
};

// Width and height are those of the box in pixels. The number of entries in lines is checked too,
// so a case also fails on a line too many.
struct LayoutCase {
    const char* name;
    wstring text;
    UINT format;
    int width;
    int height;
    std::vector<ExpectedLine> lines;
};

const wstring kPair = u"\U0001D400";  // one character, two units

const LayoutCase kLayoutCases[] = {
    {"single line at the top left", u"abc", DT_SINGLELINE, 100, 40, {{u"abc", 0, 0}}},
    {"centred", u"abc", DT_SINGLELINE | DT_CENTER, 100, 40, {{u"abc", 35, 0}}},
    {"right", u"abc", DT_SINGLELINE | DT_RIGHT, 100, 40, {{u"abc", 70, 0}}},
    {"vertically centred", u"abc", DT_SINGLELINE | DT_VCENTER, 100, 40, {{u"abc", 0, 12}}},
    {"bottom", u"abc", DT_SINGLELINE | DT_BOTTOM, 100, 40, {{u"abc", 0, 24}}},
    {"wider than the box, centred", u"abcdef", DT_SINGLELINE | DT_CENTER, 40, 16, {{u"abcdef", -10, 0}}},
    {"vertical placement needs a single line", u"abc", DT_VCENTER | DT_BOTTOM, 100, 40, {{u"abc", 0, 0}}},
    {"CR, LF and CR LF break lines",
     u"ab\r\ncd\ne\rf",
     0,
     100,
     100,
     {{u"ab", 0, 0}, {u"cd", 0, 16}, {u"e", 0, 32}, {u"f", 0, 48}}},
    {"a final break adds no line", u"ab\n", 0, 100, 100, {{u"ab", 0, 0}}},
    {"an empty line between two breaks", u"a\n\nb", 0, 100, 100, {{u"a", 0, 0}, {u"", 0, 16}, {u"b", 0, 32}}},
    {"empty text is one empty line", u"", 0, 100, 100, {{u"", 0, 0}}},
    {"a single line keeps its breaks", u"a\nb", DT_SINGLELINE, 100, 100, {{u"a\nb", 0, 0}}},
    {"each line centred on its own",
     u"abcd\nab",
     DT_CENTER,
     100,
     100,
     {{u"abcd", 30, 0}, {u"ab", 40, 16}}},
    {"words wrap at spaces", u"aa bb cc", DT_WORDBREAK, 55, 100, {{u"aa bb", 0, 0}, {u"cc", 0, 16}}},
    {"the spaces at a wrap belong to no line", u"aa   bb", DT_WORDBREAK, 30, 100, {{u"aa", 0, 0}, {u"bb", 0, 16}}},
    {"a word wider than the box stays whole",
     u"aaaaaaaa bb",
     DT_WORDBREAK,
     30,
     100,
     {{u"aaaaaaaa", 0, 0}, {u"bb", 0, 16}}},
    {"as an edit control wraps, a word wider than the box breaks at its edge",
     u"aaaaaaaa bb",
     DT_WORDBREAK | DT_EDITCONTROL,
     30,
     100,
     {{u"aaa", 0, 0}, {u"aaa", 0, 16}, {u"aa", 0, 32}, {u"bb", 0, 48}}},
    {"a box narrower than one character still takes one a line", u"abc", DT_WORDBREAK | DT_EDITCONTROL, 5, 100,
     {{u"a", 0, 0}, {u"b", 0, 16}, {u"c", 0, 32}}},
    {"a broken word never splits a surrogate pair",
     u"a" + kPair + u"b",
     DT_WORDBREAK | DT_EDITCONTROL,
     15,
     100,
     {{u"a", 0, 0}, {kPair, 0, 16}, {u"b", 0, 32}}},
    {"wrapped lines centred", u"aa bb cc", DT_WORDBREAK | DT_CENTER, 40, 100, {{u"aa", 10, 0}, {u"bb", 10, 16}, {u"cc", 10, 32}}},
    {"no wrapping without DT_WORDBREAK", u"aa bb cc", 0, 30, 100, {{u"aa bb cc", 0, 0}}},
    {"a single line does not wrap", u"aa bb cc", DT_SINGLELINE | DT_WORDBREAK, 30, 100, {{u"aa bb cc", 0, 0}}},
    {"end ellipsis", u"abcdefghij", DT_SINGLELINE | DT_END_ELLIPSIS, 50, 16, {{u"abcd...", 0, 0}}},
    {"end ellipsis, right aligned", u"abcdefghij", DT_SINGLELINE | DT_END_ELLIPSIS | DT_RIGHT, 50, 16,
     {{u"abcd...", 1, 0}}},
    {"end ellipsis when nothing fits", u"abcdefghij", DT_SINGLELINE | DT_END_ELLIPSIS, 5, 16, {{u"...", 0, 0}}},
    {"no ellipsis when the text fits", u"abcde", DT_SINGLELINE | DT_END_ELLIPSIS, 50, 16, {{u"abcde", 0, 0}}},
    {"ellipsis on a word too wide for its wrapped line",
     u"aa bbbbbbbbbb cc",
     DT_WORDBREAK | DT_END_ELLIPSIS,
     50,
     100,
     {{u"aa", 0, 0}, {u"bbbb...", 0, 16}, {u"cc", 0, 32}}},
    {"ellipsis never splits a surrogate pair",
     u"a" + kPair + u"bcdef",
     DT_SINGLELINE | DT_END_ELLIPSIS,
     25,
     16,
     {{u"a...", 0, 0}}},
    {"ellipsis keeps a whole surrogate pair",
     u"a" + kPair + u"bcdef",
     DT_SINGLELINE | DT_END_ELLIPSIS,
     30,
     16,
     {{u"a" + kPair + u"...", 0, 0}}},
    {"the right-to-left bit changes nothing", u"abc", DT_SINGLELINE | DT_END_ELLIPSIS | DT_RTLREADING, 100, 16,
     {{u"abc", 0, 0}}},
    {"prefixes are resolved", u"&File A&&B ab&", DT_SINGLELINE, 200, 16, {{u"File A&B ab", 0, 0}}},
    {"DT_NOPREFIX keeps every '&'", u"&File A&&B", DT_SINGLELINE | DT_NOPREFIX, 200, 16, {{u"&File A&&B", 0, 0}}},
};

TEST(TextLayout, PlacesLinesByFormat) {
    FixedMeasurer measurer;
    for (const auto& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        TextLayout layout = layoutText(c.text, c.format, c.width, c.height, measurer);
        // This has to stop the test on a mismatch, since the loop below indexes the layout's lines
        // by the expected count.
        ASSERT_EQ(layout.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(layout.lines[i].text, c.lines[i].text) << "line " << i;
            EXPECT_EQ(layout.lines[i].x, c.lines[i].x) << "line " << i;
            EXPECT_EQ(layout.lines[i].y, c.lines[i].y) << "line " << i;
        }
    }
}

// Instead of fixed results this checks rules over many widths, from 9 to 198 in steps of 7, for
// single and wrapped lines alike.
TEST(TextLayout, ShortenedLinesEndInAnEllipsisAndFit) {
    FixedMeasurer measurer;
    const wstring text = u"one two three four five six seven eight nine ten";
    for (UINT format : {UINT(DT_SINGLELINE | DT_END_ELLIPSIS), UINT(DT_WORDBREAK | DT_END_ELLIPSIS)}) {
        for (int width = 9; width < 200; width += 7) {
            TextLayout layout = layoutText(text, format, width, 100, measurer);
            for (const auto& line : layout.lines) {
                std::vector<int> advances;
                measurer.advances(line.text, advances);
                int measured = 0;
                for (int a : advances) measured += a;
                // The reported width must be that of the final text, with any ellipsis counted and
                // the spaces dropped at a wrap left out.
                EXPECT_EQ(line.width, measured) << "width " << width;
                // Three dots are 9 wide and are kept even when nothing else fits, so no line can
                // be asked to be narrower than that.
                EXPECT_LE(line.width, std::max(width, 9)) << "width " << width;
                // The source text has no dots, so a line that cannot be found in it was shortened
                // and must end in the ellipsis. Lines that were only wrapped are plain pieces of
                // the text.
                if (text.find(line.text) == wstring::npos) {
                    EXPECT_TRUE(line.text.ends_with(kEllipsis));
                }
            }
        }
    }
}

struct SizeCase {
    const char* name;
    wstring text;
    UINT format;
    int width;
    int expectedWidth;
    int expectedHeight;
};

// The width is that of the widest line and the height is 16 per line. "aa bb cc" in 55 breaks
// after "aa bb", which is 10 * 4 + 4 = 44 wide, as adding " cc" would make 68; two lines give 32.
const SizeCase kSizeCases[] = {
    {"one line", u"abc", DT_SINGLELINE, 200, 30, 16},
    {"the widest of several lines", u"ab\nabcd\na", 0, 200, 40, 48},
    {"wrapped to the box", u"aa bb cc", DT_WORDBREAK, 55, 44, 32},
    {"a word wider than the box widens it", u"aaaaaaaa bb", DT_WORDBREAK, 30, 80, 32},
    {"an ellipsis keeps it within the box", u"abcdefghij", DT_SINGLELINE | DT_END_ELLIPSIS, 50, 49, 16},
    {"prefix characters take no room", u"&a&&b", DT_SINGLELINE, 200, 30, 16},
};

TEST(TextLayout, MeasuresWhatCalcRectReports) {
    FixedMeasurer measurer;
    for (const auto& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        // The box height is 0 here, so the measured height must come from the lines alone and not
        // be limited by the box.
        TextLayout layout = layoutText(c.text, c.format, c.width, 0, measurer);
        EXPECT_EQ(layout.width, c.expectedWidth);
        EXPECT_EQ(layout.height, c.expectedHeight);
    }
}

// Each underline is a pair of start and end in pixels along its line. In "a &b &c" the b starts
// after a letter and a space, at 10 + 4 = 14, and ends at 24; another space puts the c at 28 to
// 38.
TEST(TextLayout, UnderlinesPrefixedCharacters) {
    FixedMeasurer measurer;
    struct Case {
        wstring text;
        UINT format;
        std::vector<std::pair<int, int>> underlines;
    };
    const Case cases[] = {
        {u"&File", DT_SINGLELINE, {{0, 10}}},
        {u"Sa&ve", DT_SINGLELINE, {{20, 30}}},
        {u"a &b &c", DT_SINGLELINE, {{14, 24}, {28, 38}}},
        {u"A&&B", DT_SINGLELINE, {}},
        {u"&File", DT_SINGLELINE | DT_NOPREFIX, {}},
        {u"abcdefg&h", DT_SINGLELINE | DT_END_ELLIPSIS, {}},  // the prefixed character is cut off
        {u"ab\nc&d", 0, {}},
    };
    for (const auto& c : cases) {
        // At 50 wide, the eight letters of "abcdefg&h" need 80 and are cut to "abcd...", so the
        // underlined h is gone and its mark must go with it.
        TextLayout layout = layoutText(c.text, c.format, 50, 16, measurer);
        // Only the first line is compared, which is why the case with two lines expects nothing
        // here: its prefix belongs to the second line, checked below.
        EXPECT_EQ(layout.lines.front().underlines, c.underlines);
    }
    TextLayout twoLines = layoutText(u"ab\nc&d", 0, 50, 16, measurer);
    // The offsets start again on each line: the d follows a single letter and so spans 10 to 20,
    // with the characters of the first line not counted.
    EXPECT_EQ(twoLines.lines[1].underlines, (std::vector<std::pair<int, int>>{{10, 20}}));
}

}  // namespace
}  // namespace plat::text
