// The layer's one case folding: simple Unicode case mappings of single units, and case-insensitive names.
#include "plat/CaseFold.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Comparing these strings instead of the units makes a failed check print code points. The longest
// result, such as "U+FFFF", takes seven of the eight bytes with its NUL.
std::string hex(char16_t c) {
    char text[8];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// Every row is checked in both directions, so a unit that already has the wanted case, or has no
// case, must come back unchanged.
TEST(CaseFold, EachUnitMapsToItsSimpleCounterpart) {
    struct Case {
        // Used only in the trace of a failed check.
        const char* what;
        char16_t c;
        char16_t upper;
        char16_t lower;
    };
    // The expected values are not all round trips. U+017F goes up to 'S', whose lowercase is 's',
    // and U+2126 goes down to U+03C9, whose uppercase is U+03A9. So upper and lower have to be
    // filled in separately for a new row, not derived from each other.
    const Case cases[] = {
        {"ASCII small", u'a', u'A', u'a'},
        {"ASCII capital", u'Z', u'Z', u'z'},
        {"ASCII beside the letters", u'@', u'@', u'@'},
        {"ASCII beside the small letters", u'{', u'{', u'{'},
        {"Latin-1 small", 0x00E9, 0x00C9, 0x00E9},
        {"Latin-1 capital", 0x00DE, 0x00DE, 0x00FE},
        {"y with diaeresis leaves Latin-1", 0x00FF, 0x0178, 0x00FF},
        {"micro sign", 0x00B5, 0x039C, 0x00B5},
        {"sharp s has no single uppercase", 0x00DF, 0x00DF, 0x00DF},
        {"capital sharp s", 0x1E9E, 0x1E9E, 0x00DF},
        {"division sign among the small letters", 0x00F7, 0x00F7, 0x00F7},
        {"dotless i", 0x0131, u'I', 0x0131},
        {"dotted capital I", 0x0130, 0x0130, u'i'},
        {"long s", 0x017F, u'S', 0x017F},
        {"Latin Extended-A odd run", 0x013A, 0x0139, 0x013A},
        {"Latin Extended-B", 0x01CE, 0x01CD, 0x01CE},
        {"title case dz", 0x01C5, 0x01C4, 0x01C6},
        {"Greek small alpha", 0x03B1, 0x0391, 0x03B1},
        {"Greek final sigma", 0x03C2, 0x03A3, 0x03C2},
        {"Greek with tonos", 0x03AC, 0x0386, 0x03AC},
        {"Greek capital omega", 0x03A9, 0x03A9, 0x03C9},
        {"Cyrillic small ya", 0x044F, 0x042F, 0x044F},
        {"Cyrillic small io", 0x0451, 0x0401, 0x0451},
        {"Cyrillic ghe with upturn", 0x0491, 0x0490, 0x0491},
        {"Armenian", 0x0561, 0x0531, 0x0561},
        {"Glagolitic", 0x2C30, 0x2C00, 0x2C30},
        {"Cherokee small letter", 0xAB70, 0x13A0, 0xAB70},
        {"Kelvin sign", 0x212A, 0x212A, u'k'},
        {"ohm sign", 0x2126, 0x2126, 0x03C9},
        {"small roman numeral one", 0x2170, 0x2160, 0x2170},
        {"full-width small a", 0xFF41, 0xFF21, 0xFF41},
        {"digit", u'7', u'7', u'7'},
        {"Hebrew alef", 0x05D0, 0x05D0, 0x05D0},
        {"CJK ideograph", 0x4E00, 0x4E00, 0x4E00},
        {"Hangul syllable", 0xAC00, 0xAC00, 0xAC00},
        {"last BMP unit", 0xFFFF, 0xFFFF, 0xFFFF},
        {"high surrogate", 0xD801, 0xD801, 0xD801},
        {"low surrogate of a small Deseret letter", 0xDC28, 0xDC28, 0xDC28},
        {"low surrogate of a capital Deseret letter", 0xDC00, 0xDC00, 0xDC00},
    };
    for (const auto& c : cases) {
        // The checks do not stop the loop, so the trace is needed to tell which row a failure
        // belongs to.
        SCOPED_TRACE(std::string(c.what) + " " + hex(c.c));
        EXPECT_EQ(hex(plat::upperCase(c.c)), hex(c.upper));
        EXPECT_EQ(hex(plat::lowerCase(c.c)), hex(c.lower));
    }
}

TEST(CaseFold, NamesMatchUnitForUnitAndKeepTheirLength) {
    struct Case {
        std::u16string a;
        std::u16string b;
        bool same;
    };
    const Case cases[] = {
        {u"Program Files", u"PROGRAM files", true},
        {u"Gr\u00F6\u00DFe", u"GR\u00D6\u00DFE", true},
        {u"\u0444\u0430\u0439\u043B", u"\u0424\u0410\u0419\u041B", true},
        {u"\u03C3\u03BF\u03C6\u03CC\u03C2", u"\u03A3\u039F\u03A6\u038C\u03A3", true},
        {u"stra\u00DFe", u"STRASSE", false},      // no one-to-many mappings
        {u"\uFB01le", u"FILE", false},            // nor ligatures
        {u"caf\u00E9", u"CAFE", false},           // accents count
        {u"\U00010428", u"\U00010400", false},    // surrogate pairs are not letters to this folding
        {u"a\xD800", u"A\xD800", true},           // an unpaired surrogate is kept as it is
        {u"a\xD800", u"A\xDC00", false},
        {u"", u"", true},
        {u"ab", u"abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " ~ " + testing::PrintToString(c.b));
        EXPECT_EQ(plat::sameFolded(c.a, c.b), c.same);
        // Comparing the folded strings must give the same answer as sameFolded, so code that
        // stores folded names agrees with code that compares directly.
        EXPECT_EQ(plat::foldCase(c.a) == plat::foldCase(c.b), c.same);
        // Checked for the pairs that do not match as well, since the length must hold for any
        // name.
        EXPECT_EQ(plat::foldCase(c.a).size(), c.a.size());
    }
    // Pins the direction of folding, which the comparisons above leave open: 'x' becomes 'X'. The
    // surrogate pair before it and the lone low surrogate after it stay as they are.
    EXPECT_EQ(plat::foldCase(u"\U00010428x\xDC00"), std::u16string(u"\U00010428X\xDC00"));
}

}  // namespace
