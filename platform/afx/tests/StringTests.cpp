// CString: the framework's clamping of indexes and counts, searching, editing, case, formatting, buffers.
#include "plat/AfxString.h"
#include "plat/LastError.h"
#include "plat/Resources.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Checks CString mostly through tables: a row holds an input, a call and the expected result, and
// one loop runs them all. Results pass through u8, so comparisons and failure messages use UTF-8
// text. The tests build their own strings and do not depend on one another; the string table
// registered here serves the LoadString test near the end. Much of the data sits on the edges:
// negative or too large indexes, empty texts, null pointers and counts that exceed what is left.
PLAT_STRING_TABLE({7001, u"Download complete"},
                  {7003, u"Zürich – 10 €, a text longer than any small buffer a loader might start with"});

namespace {

std::string u8(const CString& text) { return plat::toUtf8(text.str()); }

TEST(CString, ConstructsFromWideNarrowAndRepeatedCharacters) {
    EXPECT_EQ(u8(CString(u"abc")), "abc");
    // The cast selects the pointer constructor, where null gives an empty text.
    EXPECT_EQ(u8(CString(static_cast<LPCTSTR>(nullptr))), "");
    EXPECT_EQ(u8(CString(u"abcdef", 3)), "abc");
    EXPECT_EQ(u8(CString(u'x', 4)), "xxxx");
    EXPECT_EQ(u8(CString(u'x', -1)), "");
    // Narrow text goes through the ANSI code page (Windows-1252): 0x80 is the euro sign, 0xE9 e-acute.
    EXPECT_EQ(u8(CString("\x80 caf\xE9")), "\u20AC caf\u00E9");
    CString assigned;
    // Assignment converts narrow text the same way: 0x93 and 0x94 become the curly quotes U+201C
    // and U+201D.
    assigned = "\x93q\x94";
    EXPECT_EQ(u8(assigned), "\u201Cq\u201D");
}

TEST(CString, GetAtAndSetAtIgnoreIndexesOutsideTheText) {
    CString text(u"abc");
    EXPECT_EQ(text.GetAt(2), u'c');
    EXPECT_EQ(text[0], u'a');
    // Index 3 is the length, one past the last character, and already reads as 0.
    EXPECT_EQ(text.GetAt(3), 0);
    EXPECT_EQ(text.GetAt(-1), 0);
    text.SetAt(1, u'X');
    // Writing at the length does not make the text longer; this call and the next change nothing.
    text.SetAt(3, u'Y');
    text.SetAt(-1, u'Y');
    EXPECT_EQ(u8(text), "aXc");
}

TEST(CString, FindClampsTheStartLikeTheFramework) {
    struct Case {
        const char16_t* text;
        const char16_t* sub;
        int start;
        int expected;
    };
    // From 5 the search misses the "o" at 4 and finds the one at 7. A negative start is not moved
    // up to 0: it finds nothing, even though "o" occurs.
    const Case cases[] = {
        {u"hello world", u"o", 0, 4},
        {u"hello world", u"o", 5, 7},
        {u"hello world", u"world", 0, 6},
        {u"hello world", u"xyz", 0, -1},
        {u"hello world", u"o", -1, -1},
        {u"hello world", u"o", 11, -1},
        {u"hello world", u"", 3, 3},    // an empty text is found where the search starts
        {u"hello world", u"", 11, 11},  // which may be the end of the text
        {u"hello world", u"", 12, -1},
        {u"", u"a", 0, -1},
        {u"aaa", u"aa", 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CString(c.text).Find(c.sub, c.start), c.expected)
            << plat::toUtf8(c.text) << " / " << plat::toUtf8(c.sub) << " from " << c.start;
    }
    struct CharCase {
        const char16_t* text;
        char16_t ch;
        int start;
        int expected;
    };
    // A start on a match would count, but from 2 the next dot is at 3. Starting at the last
    // character, at the end or below zero gives -1.
    const CharCase charCases[] = {
        {u"a.b.c", u'.', 0, 1}, {u"a.b.c", u'.', 2, 3}, {u"a.b.c", u'.', 4, -1},
        {u"a.b.c", u'.', 5, -1}, {u"a.b.c", u'.', -3, -1}, {u"", u'.', 0, -1},
    };
    for (const CharCase& c : charCases) {
        EXPECT_EQ(CString(c.text).Find(c.ch, c.start), c.expected) << plat::toUtf8(c.text) << " from " << c.start;
    }
    // The backslashes are at 1 and 5, and the last one counts; the slash at 3 is a different
    // character.
    EXPECT_EQ(CString(u"a\\b/c\\d").ReverseFind(u'\\'), 5);
    EXPECT_EQ(CString(u"abc").ReverseFind(u'x'), -1);
    // The earliest character from the set decides: "=" is at 3, ahead of ";" at 9.
    EXPECT_EQ(CString(u"key=value;x").FindOneOf(u";="), 3);
    EXPECT_EQ(CString(u"abc").FindOneOf(u""), -1);
    EXPECT_EQ(CString(u"abc").FindOneOf(u"xyz"), -1);
}

TEST(CString, MidLeftRightClampFirstAndCount) {
    struct Case {
        const char* call;
        CString result;
        const char* expected;
    };
    const CString s(u"abcdef");
    // A negative first becomes 0 while the count stays whole, so Mid(-2,3) gives "abc" and not
    // "a". In Mid(3,0x7fffffff) first plus count does not fit in an int; "def" shows that the
    // count is cut to the three characters left.
    const Case cases[] = {
        {"Mid(2)", s.Mid(2), "cdef"},
        {"Mid(2,3)", s.Mid(2, 3), "cde"},
        {"Mid(-2,3)", s.Mid(-2, 3), "abc"},
        {"Mid(4,100)", s.Mid(4, 100), "ef"},
        {"Mid(6)", s.Mid(6), ""},
        {"Mid(7,2)", s.Mid(7, 2), ""},
        {"Mid(1,-1)", s.Mid(1, -1), ""},
        {"Mid(0,0x7fffffff)", s.Mid(0, 0x7fffffff), "abcdef"},
        {"Mid(3,0x7fffffff)", s.Mid(3, 0x7fffffff), "def"},
        {"Left(2)", s.Left(2), "ab"},
        {"Left(-1)", s.Left(-1), ""},
        {"Left(10)", s.Left(10), "abcdef"},
        {"Right(2)", s.Right(2), "ef"},
        {"Right(-5)", s.Right(-5), ""},
        {"Right(10)", s.Right(10), "abcdef"},
        {"empty Mid(0,1)", CString().Mid(0, 1), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(u8(c.result), c.expected) << c.call;
}

TEST(CString, SpanAndTokenizeSplitTexts) {
    EXPECT_EQ(u8(CString(u"123abc").SpanIncluding(u"0123456789")), "123");
    EXPECT_EQ(u8(CString(u"abc").SpanIncluding(u"0123456789")), "");
    // With an empty set nothing can be included, while SpanExcluding below meets no stop character
    // and returns the whole text.
    EXPECT_EQ(u8(CString(u"abc").SpanIncluding(u"")), "");
    EXPECT_EQ(u8(CString(u"name;rest").SpanExcluding(u";,")), "name");
    EXPECT_EQ(u8(CString(u"name").SpanExcluding(u";,")), "name");
    EXPECT_EQ(u8(CString(u"name").SpanExcluding(u"")), "name");

    struct Case {
        const char16_t* text;
        const char16_t* delimiters;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {u"a,b,c", u",", {"a", "b", "c"}},
        {u",,a,,b,,", u",", {"a", "b"}},
        {u"mp3 zip; exe", u" ;", {"mp3", "zip", "exe"}},
        {u"", u",", {}},
        {u",,,", u",", {}},
        {u"whole", u"", {"whole"}},
    };
    // Tokenize takes position as its start and moves it on. The last token still comes with a
    // position other than -1; the call after it returns an empty text and sets -1.
    for (const Case& c : cases) {
        CString text(c.text);
        std::vector<std::string> tokens;
        int position = 0;
        // Bounds the loop, so a Tokenize that never reports the end fails the position check below
        // instead of hanging the test.
        for (int guard = 0; guard < 10; ++guard) {
            CString token = text.Tokenize(c.delimiters, position);
            // Checked before the token is stored, because the empty text of the final call is not
            // a token. For ",,a,,b,," the list is just "a" and "b": doubled and outer delimiters
            // give no empty tokens.
            if (position == -1) {
                EXPECT_TRUE(token.IsEmpty());
                break;
            }
            tokens.push_back(u8(token));
        }
        EXPECT_EQ(position, -1) << plat::toUtf8(c.text);
        EXPECT_EQ(tokens, c.tokens) << plat::toUtf8(c.text);
    }
}

TEST(CString, ReplaceRemoveInsertDeleteReportWhatTheyDid) {
    struct Case {
        const char16_t* text;
        const char16_t* from;
        const char16_t* to;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {u"a/b/c", u"/", u"\\", 2, "a\\b\\c"},
        {u"aaaa", u"aa", u"a", 2, "aa"},           // matches do not overlap
        {u"aaa", u"a", u"aa", 3, "aaaaaa"},        // replacements are not searched again
        {u"abc", u"", u"x", 0, "abc"},             // an empty pattern replaces nothing
        {u"abc", u"b", nullptr, 1, "ac"},          // a null replacement removes
        {u"abc", u"x", u"y", 0, "abc"},
        {u"", u"a", u"b", 0, ""},
        {u"%20%20", u"%20", u" ", 2, "  "},
    };
    for (const Case& c : cases) {
        CString text(c.text);
        // Replace returns how many matches it replaced, not the new length: "%20%20" gives 2.
        EXPECT_EQ(text.Replace(c.from, c.to), c.count) << plat::toUtf8(c.text);
        EXPECT_EQ(u8(text), c.expected) << plat::toUtf8(c.text);
    }

    CString chars(u"a.b.c");
    EXPECT_EQ(chars.Replace(u'.', u'-'), 2);
    EXPECT_EQ(u8(chars), "a-b-c");
    EXPECT_EQ(chars.Remove(u'-'), 2);
    EXPECT_EQ(u8(chars), "abc");
    EXPECT_EQ(chars.Remove(u'x'), 0);

    struct EditCase {
        const char* call;
        const char16_t* text;
        // Wraps one call and passes on its return value, which for both Insert and Delete is the
        // length after the edit.
        std::function<int(CString&)> edit;
        const char* expected;
    };
    // Insert moves its index into the text, so -5 means the front and 99 the end. Delete(-1,2)
    // starts at 0 and still removes two characters, leaving "cdef", and a count of zero or less
    // removes nothing.
    const EditCase edits[] = {
        {"Insert(1,XY)", u"abc", [](CString& s) { return s.Insert(1, u"XY"); }, "aXYbc"},
        {"Insert(-5,X)", u"abc", [](CString& s) { return s.Insert(-5, u"X"); }, "Xabc"},
        {"Insert(99,X)", u"abc", [](CString& s) { return s.Insert(99, u"X"); }, "abcX"},
        {"Insert(0,null)", u"abc", [](CString& s) { return s.Insert(0, static_cast<LPCTSTR>(nullptr)); }, "abc"},
        {"Insert(1,'-')", u"abc", [](CString& s) { return s.Insert(1, u'-'); }, "a-bc"},
        {"Delete(1,2)", u"abcdef", [](CString& s) { return s.Delete(1, 2); }, "adef"},
        {"Delete(1)", u"abcdef", [](CString& s) { return s.Delete(1); }, "acdef"},
        {"Delete(-1,2)", u"abcdef", [](CString& s) { return s.Delete(-1, 2); }, "cdef"},
        {"Delete(4,99)", u"abcdef", [](CString& s) { return s.Delete(4, 99); }, "abcd"},
        {"Delete(6,1)", u"abcdef", [](CString& s) { return s.Delete(6, 1); }, "abcdef"},
        {"Delete(2,0)", u"abcdef", [](CString& s) { return s.Delete(2, 0); }, "abcdef"},
        {"Delete(2,-3)", u"abcdef", [](CString& s) { return s.Delete(2, -3); }, "abcdef"},
    };
    for (const EditCase& c : edits) {
        CString text(c.text);
        int length = c.edit(text);
        EXPECT_EQ(u8(text), c.expected) << c.call;
        // Checked on rows that change nothing too, where the unchanged length must be returned.
        EXPECT_EQ(length, text.GetLength()) << c.call;
    }
}

TEST(CString, TrimRemovesWhitespaceACharacterOrASet) {
    struct Case {
        const char* call;
        CString result;
        const char* expected;
    };
    // Trim works in place on the temporary made here, and the row keeps a copy of the result.
    auto t = [](const char16_t* text) { return CString(text); };
    // Trimming stops at the first character outside the set, so "00120" loses its leading zeros
    // but keeps the last one. U+200B does not count as white space and stays.
    const Case cases[] = {
        {"Trim", t(u" \t\r\n x y \v\f").Trim(), "x y"},
        {"TrimLeft", t(u"  x  ").TrimLeft(), "x  "},
        {"TrimRight", t(u"  x  ").TrimRight(), "  x"},
        {"Trim all blank", t(u" \t ").Trim(), ""},
        {"Trim empty", t(u"").Trim(), ""},
        {"Trim char", t(u"--x-y--").Trim(u'-'), "x-y"},
        {"TrimLeft char", t(u"00120").TrimLeft(u'0'), "120"},
        {"TrimRight char", t(u"1.500").TrimRight(u'0'), "1.5"},
        {"Trim set", t(u"\"'quoted'\"").Trim(u"\"'"), "quoted"},
        {"TrimRight set", t(u"path\\/\\").TrimRight(u"\\/"), "path"},
        {"TrimLeft empty set", t(u" x").TrimLeft(u""), " x"},
        {"Trim Unicode spaces", t(u"\u00A0\u3000x\u2003").Trim(), "x"},
        {"Trim keeps other marks", t(u"\u200Bx_").Trim(), "\u200Bx_"},
    };
    for (const Case& c : cases) EXPECT_EQ(u8(c.result), c.expected) << c.call;
}

TEST(CString, CaseMappingCoversLatinGreekAndCyrillic) {
    struct Case {
        const char16_t* lower;
        const char16_t* upper;
    };
    // The mappings are not one fixed offset: U+00E0 goes to U+00C0, 0x20 lower, but U+00FF goes up
    // to U+0178.
    const Case cases[] = {
        {u"abc xyz 09", u"ABC XYZ 09"},
        {u"\u00E0\u00E9\u00FE\u00FF", u"\u00C0\u00C9\u00DE\u0178"},
        {u"\u0101\u0107\u0142\u017A\u017E", u"\u0100\u0106\u0141\u0179\u017D"},
        {u"\u03B1\u03C9\u03AC\u03CC", u"\u0391\u03A9\u0386\u038C"},
        {u"\u0430\u044F\u0451", u"\u0410\u042F\u0401"},
    };
    for (const Case& c : cases) {
        CString lower(c.lower);
        CString upper(c.upper);
        // MakeUpper and MakeLower change the string itself, so they run on copies; lower and upper
        // are still needed below.
        EXPECT_EQ(u8(CString(lower).MakeUpper()), u8(upper));
        EXPECT_EQ(u8(CString(upper).MakeLower()), u8(lower));
        EXPECT_EQ(lower.CompareNoCase(upper), 0) << u8(lower);
    }
    // Units without case, the multiplication and division signs and the German sharp s stay as they are.
    EXPECT_EQ(u8(CString(u"\u00D7\u00F7\u00DF1_").MakeUpper()), "\u00D7\u00F7\u00DF1_");
    EXPECT_EQ(u8(CString(u"\u00D7\u00F7\u00DF1_").MakeLower()), "\u00D7\u00F7\u00DF1_");
    // Checked one way only: the lower case of U+03A3 is the ordinary sigma U+03C3, not the final
    // one.
    EXPECT_EQ(u8(CString(u"\u03C2").MakeUpper()), "\u03A3");  // final sigma
}

TEST(CString, CompareOrdersByCodeUnitAndCollateByWordSort) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int compare;
        int compareNoCase;
        int collate;
        int collateNoCase;
    };
    // By code unit "Z" (0x5A) comes before "a" (0x61), so "Zeta" against "alpha" gives -1; without
    // case, and in the word sort, it gives 1.
    const Case cases[] = {
        {u"abc", u"abc", 0, 0, 0, 0},
        {u"abc", u"abd", -1, -1, -1, -1},
        {u"ABC", u"abc", -1, 0, 1, 0},  // the word sort puts lower case first
        {u"abc", u"ab", 1, 1, 1, 1},
        {u"", u"a", -1, -1, -1, -1},
        {u"Zeta", u"alpha", -1, 1, 1, 1},
        {u"file.TXT", u"FILE.txt", 1, 0, -1, 0},
        {u"\u00E9t\u00E9", u"ete", 1, 1, 1, 1},
        {u"\u00E9t\u00E9", u"f", 1, 1, -1, -1},  // accents only break ties in the word sort
    };
    // Compare is expected to return exactly -1, 0 or 1, while for Collate just the sign is
    // checked, so its result is reduced first.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const Case& c : cases) {
        CString a(c.a);
        std::string label = plat::toUtf8(c.a) + " vs " + plat::toUtf8(c.b);
        EXPECT_EQ(a.Compare(c.b), c.compare) << label;
        EXPECT_EQ(a.CompareNoCase(c.b), c.compareNoCase) << label;
        EXPECT_EQ(sign(a.Collate(c.b)), c.collate) << label;
        EXPECT_EQ(sign(a.CollateNoCase(c.b)), c.collateNoCase) << label;
        // The operators must agree with Compare, not with Collate, with the CString on either side
        // of ==.
        EXPECT_EQ(a == c.b, c.compare == 0) << label;
        EXPECT_EQ(c.b == a, c.compare == 0) << label;
        EXPECT_EQ(a < CString(c.b), c.compare < 0) << label;
        EXPECT_EQ(a > c.b, c.compare > 0) << label;
    }
    // Null compares like an empty text: "a" is greater than it and an empty string equals it.
    EXPECT_EQ(CString(u"a").Compare(nullptr), 1);
    EXPECT_EQ(CString().Compare(nullptr), 0);
    EXPECT_EQ(CString().CompareNoCase(nullptr), 0);
}

TEST(CString, ConcatenatesWithTextsAndCharacters) {
    CString path(u"\\Storage");
    CString full = path + u"\\" + CString(u"Vexo") + u'\\';
    EXPECT_EQ(u8(full), "\\Storage\\Vexo\\");
    EXPECT_EQ(u8(u"<" + path), "<\\Storage");
    EXPECT_EQ(u8(u'#' + path), "#\\Storage");
    full += u"Data";
    full += u'!';
    full += path;
    EXPECT_EQ(u8(full), "\\Storage\\Vexo\\Data!\\Storage");
    // The count limits the source to "xy". With the dot added, the last four characters are
    // "exy.", the "e" coming from "Storage".
    full.Append(u"xyz", 2);
    full.AppendChar(u'.');
    EXPECT_EQ(u8(full.Right(4)), "exy.");
    CString self(u"ab");
    // Source and target are the same string, so the original text must still be readable while the
    // string grows.
    self += self;
    EXPECT_EQ(u8(self), "abab");
}

TEST(CString, ReverseReversesCodeUnits) {
    EXPECT_EQ(u8(CString(u"abc").MakeReverse()), "cba");
    EXPECT_EQ(u8(CString().MakeReverse()), "");
}

TEST(CString, FormatTakesCStringArgumentsAsText) {
    CString name(u"file.zip");
    CString text;
    // Mixes argument sizes and kinds: %I64u takes a 64-bit value and %S takes narrow text. A wrong
    // width for one argument would disturb those after it.
    text.Format(u"%s: %d of %u (%I64u bytes) %S %c", name, -3, 7u, 5000000000ull, "narrow", u'!');
    EXPECT_EQ(u8(text), "file.zip: -3 of 7 (5000000000 bytes) narrow !");
    text.AppendFormat(u" [%05.1f]", 2.25);
    // Five places padded with zeros and one decimal turn 2.25 into 002.2; the tie goes to the even
    // digit. With the space and brackets that makes eight characters.
    EXPECT_EQ(u8(text.Right(8)), " [002.2]");
    text.Format(u"%s", static_cast<LPCTSTR>(name));
    EXPECT_EQ(u8(text), "file.zip");
    text.Format(u"100%%");
    EXPECT_EQ(u8(text), "100%");
}

TEST(CString, GetBufferAndReleaseBufferSetTheLength) {
    CString text(u"abc");
    // The buffer has room for ten characters and still holds the old text.
    LPTSTR buffer = text.GetBuffer(10);
    EXPECT_EQ(buffer[0], u'a');
    buffer[3] = u'd';
    buffer[4] = u'e';
    // ReleaseBuffer without a length looks for the terminator, so this zero is what makes the text
    // "abcde".
    buffer[5] = 0;
    text.ReleaseBuffer();
    EXPECT_EQ(u8(text), "abcde");

    buffer = text.GetBuffer(0);  // a smaller request still gives the whole text
    EXPECT_EQ(buffer[4], u'e');
    // An explicit length cuts the text there, with no terminator needed.
    text.ReleaseBuffer(2);
    EXPECT_EQ(u8(text), "ab");

    // The length is four at once, so positions 2 and 3 can be filled behind the "ab" that is kept.
    buffer = text.GetBufferSetLength(4);
    buffer[2] = u'x';
    buffer[3] = u'y';
    text.ReleaseBuffer();
    EXPECT_EQ(u8(text), "abxy");
    EXPECT_EQ(text.GetLength(), 4);

    // A buffer filled to the very end of the request ends at the request.
    buffer = text.GetBuffer(6);
    for (int i = 0; i < 6; ++i) buffer[i] = static_cast<TCHAR>(u'0' + i);
    text.ReleaseBuffer();
    EXPECT_EQ(u8(text), "012345");

    text.GetBuffer(8);
    text.ReleaseBuffer(100);  // more than the buffer holds keeps what is there
    // Only the length is checked, since the two characters after "012345" were never written. The
    // 100 is cut to the 8 requested.
    EXPECT_EQ(text.GetLength(), 8);
}

TEST(CString, LoadStringReadsTheProgramsStringTable) {
    CString text(u"old");
    EXPECT_TRUE(text.LoadString(7001));
    EXPECT_EQ(u8(text), "Download complete");
    // A null instance handle reads the same table of the program.
    EXPECT_TRUE(text.LoadString(nullptr, 7003));
    EXPECT_EQ(u8(text), "Zürich – 10 €, a text longer than any small buffer a loader might start with");
    // A missing ID fails, sets the last error and empties the string; the text loaded before is
    // not kept.
    EXPECT_FALSE(text.LoadString(7999));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_TRUE(text.IsEmpty());
}

TEST(CString, CopiesAreIndependent) {
    CString original(u"value");
    CString copy = original;
    // Both edits change the copy in place, so the original would show them if the two still shared
    // their characters.
    copy.SetAt(0, u'V');
    copy.MakeUpper();
    EXPECT_EQ(u8(original), "value");
    EXPECT_EQ(u8(copy), "VALUE");
    // Points into the original's own text, so it is used before Empty() changes that text.
    LPCTSTR view = original;
    EXPECT_EQ(plat::wlen(view), 5u);
    original.Empty();
    EXPECT_TRUE(original.IsEmpty());
    // Even an empty string gives a pointer to a terminator, not null.
    EXPECT_EQ(original.GetString()[0], 0);
}

}  // namespace
