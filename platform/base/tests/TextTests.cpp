// UTF-8, UTF-16 and Windows-1252 conversions: malformed input is replaced, never trusted and never fatal.
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the conversions between UTF-16 and both UTF-8 and Windows-1252 on chosen edge cases and
// on complete sets of one-byte and two-byte input. Expected text is written out unit by unit, with
// R marking each place where a replacement character must appear. The exhaustive tests need no
// table of answers: they convert the result back and require the same text again.
constexpr char16_t R = 0xFFFD;

TEST(Utf8, RoundTripsEveryPlane) {
    // The length is given because the text contains a NUL. The emoji takes two units, which makes
    // 8, and the encoded form is 1 + 2 + 3 + 4 + 3 + 1 + 1 = 15 bytes.
    std::u16string text(u"A\u00E9\u20AC\U0001F600\uFFFF\0z", 8);
    std::string utf8 = plat::toUtf8(text);
    EXPECT_EQ(utf8, std::string("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\0z", 15));
    EXPECT_EQ(plat::fromUtf8(utf8), text);
}

TEST(Utf8, MalformedSequencesBecomeOneReplacementPerBrokenPart) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // A cut sequence that was valid so far gives one replacement, as for E2 82. When the second
    // byte is already impossible, as 80 after E0, the lead byte stands alone and each following
    // byte is replaced separately, which gives three.
    const Case cases[] = {
        {"cut euro sign at the end", "\xE2\x82", {R}},
        {"cut euro sign before a letter", "\xE2\x82" "A", {R, u'A'}},
        {"cut emoji at the end", "x\xF0\x9F\x98", {u'x', R}},
        {"lone continuation byte", "\x80", {R}},
        {"two continuation bytes", "\x80\xBF", {R, R}},
        {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF", {R, R, R, R}},
        {"overlong slash", "\xC0\xAF", {R, R}},
        {"overlong three-byte NUL", "\xE0\x80\x80", {R, R, R}},
        {"overlong four-byte", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
        {"encoded surrogate", "\xED\xA0\x80", {R, R, R}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"lead byte then ASCII", "\xC3" "(", {R, u'('}},
        {"highest code point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"last before surrogates", "\xED\x9F\xBF", {0xD7FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::fromUtf8(c.bytes), c.expected);
    }
}

TEST(Utf8, EveryTwoByteInputDecodesToWellFormedText) {
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            std::string bytes{static_cast<char>(a), static_cast<char>(b)};
            std::u16string text = plat::fromUtf8(bytes);
            // C3 A9 forms one character and 41 42 forms two, so one or two units are the possible
            // sizes.
            ASSERT_TRUE(text.size() == 1 || text.size() == 2) << a << "," << b;
            // Well formed means it survives the trip back unchanged.
            ASSERT_EQ(plat::fromUtf8(plat::toUtf8(text)), text) << a << "," << b;
        }
    }
}

TEST(Utf16, LoneSurrogatesBecomeReplacements) {
    struct Case {
        const char* name;
        std::u16string text;
        std::string expected;
    };
    // In the last row the first high surrogate is replaced, and the second still pairs with the
    // low one.
    const Case cases[] = {
        {"high alone", {0xD800}, "\xEF\xBF\xBD"},
        {"low alone", {u'a', 0xDC00, u'b'}, "a\xEF\xBF\xBD" "b"},
        {"pair reversed", {0xDC00, 0xD800}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"high at the end after a pair", {0xD83D, 0xDE00, 0xD83D}, "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"two highs then a low", {0xD800, 0xD800, 0xDC00}, "\xEF\xBF\xBD\xF0\x90\x80\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::toUtf8(c.text), c.expected);
    }
}

TEST(Windows1252, EveryByteRoundTripsIncludingTheUnassignedOnes) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::u16string text = plat::fromAnsi(all);
    ASSERT_EQ(text.size(), 256u);
    struct Case {
        int byte;
        char16_t expected;
    };
    const Case cases[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x85, 0x2026}, {0x8D, 0x008D}, {0x8F, 0x008F},
                          {0x90, 0x0090}, {0x92, 0x2019}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0},
                          {0xE9, 0x00E9}};
    for (const Case& c : cases) EXPECT_EQ(text[c.byte], c.expected) << c.byte;
    EXPECT_EQ(plat::toAnsi(text), all);
}

TEST(Windows1252, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // U+0080 has no byte, because 0x80 stands for the euro sign.
    EXPECT_EQ(plat::toAnsi(u"\u03A9\u0080\u0100x"), "???x");
}

TEST(WideLength, NullIsEmpty) {
    EXPECT_EQ(plat::wlen(nullptr), 0u);
    EXPECT_TRUE(plat::view(nullptr).empty());
    EXPECT_EQ(plat::view(u"abc"), u"abc");
}

}  // namespace
