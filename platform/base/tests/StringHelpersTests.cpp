// The UTF-16 string helpers: overloads beside the C library, parsing, case, CompareString and code pages.
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Strings.h"
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <future>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Exercises a UTF-16 string layer by calling it with literals and comparing the results, errno and
// last-error values with fixed expectations. Text passes through show, so failures print readably
// and expectations can be plain byte strings. Several tests walk a table of cases, with
// SCOPED_TRACE identifying the row that failed. The comparison helpers put one question to
// CompareString directly and through sort keys, while bytesOf and textOf make one call to learn
// the size and a second to fill the buffer. Because errno and the last error outlive a call, tests
// reset them before checks that a stale value could spoil.
std::string show(std::u16string_view text) { return plat::toUtf8(text); }

TEST(StringOverloads, Utf16CallsPickTheLayerBesideTheCLibrary) {
    // char16_t and wchar_t are distinct types, so the argument type alone selects the overload. A
    // wrong choice shows up in the return type and stops the build here.
    static_assert(std::is_same_v<decltype(wcschr(u"abc", u'b')), const char16_t*>);
    static_assert(std::is_same_v<decltype(towlower(u'A')), char16_t>);
    // The C library's long can be 64 bits wide. The clamping cases in the number tests depend on a
    // 32-bit result, so the type is fixed as LONG.
    static_assert(std::is_same_v<decltype(wcstol(u"1", nullptr, 10)), LONG>);
    EXPECT_EQ(wcslen(u"abc"), 3u);
    EXPECT_EQ(wcslen(L"abcd"), 4u);  // the C library's wchar_t form still works beside ours
    // The generic names compile only if _T, TCHAR and the _tcs functions agree on one character
    // type. Passing the buffer to show also requires that type to be char16_t.
    EXPECT_EQ(_tcslen(_T("tchar")), 5u);
    TCHAR buffer[16];
    _tcscpy(buffer, _T("ab"));
    _tcscat(buffer, _T("cd"));
    EXPECT_EQ(show(buffer), "abcd");
    EXPECT_EQ(_tcsicmp(buffer, _T("ABCD")), 0);
}

TEST(StringCopies, BoundedCopiesPadAndTerminateAsTheRuntimeDoes) {
    char16_t buffer[8];
    // The marker fills the whole buffer first, so any unit a copy did not write can still be
    // recognised afterwards.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    wcsncpy(buffer, u"ab", 5);
    // With a count of 5 the two letters are followed by three NULs, and index 5 keeps its marker.
    // The explicit length of 6 is needed because a string built from the bare literal would end at
    // the first NUL.
    EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"ab\0\0\0#", 6));
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    wcsncpy(buffer, u"abcdef", 3);
    // The source is longer than the count, so three letters are stored and no terminator. Index 3
    // still holds the marker, which is why the buffer is read by length and not passed to show.
    EXPECT_EQ(std::u16string(buffer, 4), u"abc#");

    char16_t joined[8] = u"ab";
    // The count limits what is taken from the source and is not the size of the buffer. Two
    // letters are added after the two present, and the terminator goes behind them.
    wcsncat(joined, u"cdef", 2);
    EXPECT_EQ(show(joined), "abcd");

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Here the count does include the terminator: 3 leaves room for "he" and a NUL, unlike wcsncpy
    // above, which fills its count with letters.
    EXPECT_EQ(lstrcpyn(buffer, u"hello", 3), buffer);
    EXPECT_EQ(show(buffer), "he");
    EXPECT_EQ(lstrcpyn(buffer, u"hi", 8), buffer);
    EXPECT_EQ(show(buffer), "hi");
    // Null is accepted by these two calls: the length is 0, and a copy to a null destination
    // reports failure by returning null.
    EXPECT_EQ(lstrlen(nullptr), 0);
    EXPECT_EQ(lstrcpy(nullptr, u"x"), nullptr);

    // The duplicate is a heap block that the caller owns and releases with free. The null check
    // must stop the test, since show would otherwise read through the pointer.
    char16_t* copy = _wcsdup(u"dup\u00E9");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(show(copy), "dup\xC3\xA9");
    std::free(copy);
}

TEST(StringCompare, CaseInsensitiveCompareFoldsToLowercase) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        // The expected sign of comparing a with b. The swapped call must give its negation, so
        // each row covers both directions.
        int sign;
    };
    // Folding works one character at a time. In the last row the first four letters match, then
    // sharp s (0x00DF) meets a folded 's' (0x0073) and is greater; it is not expanded to "ss".
    const Case cases[] = {
        {u"ABC", u"abc", 0},
        {u"\u00C4rger", u"\u00E4RGER", 0},
        {u"\u0391\u0398\u0397\u039D\u0391", u"\u03B1\u03B8\u03B7\u03BD\u03B1", 0},
        {u"\u041C\u041E\u0421\u041A\u0412\u0410", u"\u043C\u043E\u0441\u043A\u0432\u0430", 0},
        {u"a", u"B", -1},
        {u"_", u"A", -1},  // '_' sorts before the letters once they are folded to lowercase
        {u"abc", u"ab", 1},
        {u"Stra\u00DFe", u"STRASSE", 1},
    };
    // A comparison function promises just the sign of its result, not its size, so results are
    // reduced to -1, 0 or 1 before they are checked.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.a) + " / " + show(c.b));
        EXPECT_EQ(sign(_wcsicmp(c.a, c.b)), c.sign);
        EXPECT_EQ(sign(_wcsicmp(c.b, c.a)), -c.sign);
    }
    // The first seven units, "HTTP/1.", match after folding. The eighth is '1' against '0', so
    // raising the count by one makes the texts differ.
    EXPECT_EQ(_wcsnicmp(u"HTTP/1.1", u"http/1.0", 7), 0);
    EXPECT_NE(_wcsnicmp(u"HTTP/1.1", u"http/1.0", 8), 0);
    EXPECT_EQ(wcsncmp(u"abX", u"abY", 2), 0);
    // Without folding the order is by code unit: 'B' is 0x42 and 'a' is 0x61. The folded table
    // above orders the same two letters the other way round.
    EXPECT_LT(wcscmp(u"B", u"a"), 0);
}

TEST(StringSearch, FindsCharactersAndParts) {
    // Offsets used below: the backslashes are at 2 and 7, "file" starts at 8, the dot is at 12 and
    // the terminator is at 16.
    const char16_t* text = u"C:\\Data\\file.txt";
    EXPECT_EQ(wcschr(text, u'\\'), text + 2);
    EXPECT_EQ(wcsrchr(text, u'\\'), text + 7);
    // The terminator counts as part of the text for this search, so looking for NUL finds the end
    // instead of returning null.
    EXPECT_EQ(wcschr(text, u'\0'), text + 16);
    EXPECT_EQ(wcschr(text, u'?'), nullptr);
    EXPECT_EQ(wcsstr(text, u"file"), text + 8);
    // An empty part matches at the very start, so callers get the text itself back and not null.
    EXPECT_EQ(wcsstr(text, u""), text);
    EXPECT_EQ(wcsstr(text, u"files"), nullptr);
    // The earliest match in the text wins, whatever the order of the set: the dot is listed first,
    // but the backslash at 2 comes before the dot at 12.
    EXPECT_EQ(wcspbrk(text, u".\\"), text + 2);
    EXPECT_EQ(wcsspn(u"  \tx", u" \t"), 3u);
    EXPECT_EQ(wcscspn(u"name=value", u"=;"), 4u);

    char16_t mutableText[] = u"a.b";
    // For a writable array the search must return a writable pointer. The assignment that follows
    // would not compile with the const form.
    char16_t* dot = wcschr(mutableText, u'.');
    *dot = u'_';
    EXPECT_EQ(show(mutableText), "a_b");
}

// Splits the text in place and returns the parts as UTF-8 copies. The text must be writable, since
// wcstok ends each part by overwriting the delimiter behind it.
std::vector<std::string> tokens(char16_t* text, const char16_t* delimiters) {
    std::vector<std::string> out;
    char16_t* context = nullptr;
    // The first call passes the text and later calls pass null, so the position between calls
    // lives in context. A null result ends the loop.
    for (char16_t* t = wcstok(text, delimiters, &context); t; t = wcstok(nullptr, delimiters, &context))
        out.push_back(show(t));
    return out;
}

TEST(StringSearch, WcstokSkipsEmptyFieldsAndKeepsOnePositionPerThread) {
    // This is an array and not a pointer to a literal, because the tokeniser writes into it.
    // Leading, doubled and trailing delimiters yield no empty parts.
    char16_t text[] = u",,a,,b;c;";
    EXPECT_EQ(tokens(text, u",;"), (std::vector<std::string>{"a", "b", "c"}));

    // The two-argument form: another thread tokenising in between does not disturb this one.
    char16_t mine[] = u"one two three";
    // The two promises force the order: the worker takes its first word, this thread splits its
    // own text to the end, then the worker goes on.
    std::promise<void> firstTaken;
    std::promise<void> otherDone;
    // Only the worker writes to this list, and this thread reads it after the join, so it needs no
    // lock.
    std::vector<std::string> seen;
    std::thread worker([&] {
        seen.push_back(show(wcstok(mine, u" ")));
        firstTaken.set_value();
        otherDone.get_future().wait();
        // The null argument continues from the worker's own saved position. If both threads shared
        // one, the main thread would have used it up by now and "two" and "three" would be lost.
        for (char16_t* t = wcstok(nullptr, u" "); t; t = wcstok(nullptr, u" ")) seen.push_back(show(t));
    });
    firstTaken.get_future().wait();
    char16_t other[] = u"x y";
    EXPECT_EQ(show(wcstok(other, u" ")), "x");
    EXPECT_EQ(show(wcstok(nullptr, u" ")), "y");
    // Reaching the end gives null, which leaves this thread's tokenising finished before the
    // worker is released.
    EXPECT_EQ(wcstok(nullptr, u" "), nullptr);
    otherDone.set_value();
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(CaseMapping, MapsLatinGreekAndCyrillicBothWays) {
    struct Case {
        char16_t upper;
        char16_t lower;
    };
    // The distance between the cases varies, so no single offset would pass: 0x20 from 0x0410,
    // 0x50 from 0x0401 and 1 from 0x0100. In the alternating ranges the capital may be even, as at
    // 0x0100, or odd, as at 0x0139.
    const Case pairs[] = {
        {u'A', u'a'},     {0x00C0, 0x00E0}, {0x00DE, 0x00FE}, {0x0178, 0x00FF}, {0x0100, 0x0101}, {0x0139, 0x013A},
        {0x0150, 0x0151}, {0x017D, 0x017E}, {0x0218, 0x0219}, {0x0386, 0x03AC}, {0x0391, 0x03B1}, {0x03A3, 0x03C3},
        {0x038F, 0x03CE}, {0x0401, 0x0451}, {0x0410, 0x0430}, {0x042F, 0x044F}, {0x0490, 0x0491}, {0x04C1, 0x04C2},
        {0x1EA0, 0x1EA1}, {0xFF21, 0xFF41},
    };
    for (const Case& c : pairs) {
        // The cast makes the trace print the code as a number, which stays readable for characters
        // a terminal might not show.
        SCOPED_TRACE(static_cast<int>(c.upper));
        EXPECT_EQ(towlower(c.upper), c.lower);
        EXPECT_EQ(towupper(c.lower), c.upper);
        EXPECT_TRUE(iswupper(c.upper));
        EXPECT_TRUE(iswlower(c.lower));
        EXPECT_TRUE(iswalpha(c.upper) && iswalpha(c.lower));
    }
    // Holds characters whose mappings do not lead back to where they began. For example 0x03C2
    // goes up to 0x03A3, but the pairs above bring that down to 0x03C3, so the two directions need
    // separate expectations.
    struct OneWay {
        char16_t from;
        char16_t lower;
        char16_t upper;
    };
    const OneWay oneWay[] = {
        {0x00DF, 0x00DF, 0x00DF},  // sharp s has no single uppercase
        {0x00D7, 0x00D7, 0x00D7},  // the multiplication sign sits among the capitals but is no letter
        {0x00F7, 0x00F7, 0x00F7},
        {0x0131, 0x0131, u'I'},
        {0x0130, u'i', 0x0130},
        {0x03C2, 0x03C2, 0x03A3},
        {0x00B5, 0x00B5, 0x039C},
        {u'1', u'1', u'1'},
    };
    for (const OneWay& c : oneWay) {
        SCOPED_TRACE(static_cast<int>(c.from));
        EXPECT_EQ(towlower(c.from), c.lower);
        EXPECT_EQ(towupper(c.from), c.upper);
    }
    EXPECT_FALSE(iswalpha(char16_t{0x00D7}));

    char16_t text[] = u"\u00C9t\u00E9 \u0394\u03AD\u03BB\u03C4\u03B1 \u0416\u0443\u043A";
    // The conversion happens in place and returns the buffer. The lowercase check on the next line
    // starts from this uppercased text, so the order of the two matters.
    EXPECT_EQ(show(_wcsupr(text)), show(u"\u00C9T\u00C9 \u0394\u0388\u039B\u03A4\u0391 \u0416\u0423\u041A"));
    EXPECT_EQ(show(_wcslwr(text)), show(u"\u00E9t\u00E9 \u03B4\u03AD\u03BB\u03C4\u03B1 \u0436\u0443\u043A"));
}

TEST(CaseMapping, CharacterClasses) {
    struct Case {
        char16_t c;
        bool alpha, digit, space, xdigit, punct;
    };
    // Digit means ASCII digit here: 0x0661 belongs to none of the classes, and the superscript
    // 0x00B2 counts as punctuation. Letters without case, such as 0x05D0 and 0x4E2D, still count
    // as alphabetic, and 0x00A0 and 0x3000 count as space.
    const Case cases[] = {
        {u'a', true, false, false, true, false},   {u'g', true, false, false, false, false},
        {u'7', false, true, false, true, false},   {u' ', false, false, true, false, false},
        {u'\t', false, false, true, false, false}, {0x00A0, false, false, true, false, false},
        {0x3000, false, false, true, false, false}, {u'-', false, false, false, false, true},
        {0x00E9, true, false, false, false, false}, {0x05D0, true, false, false, false, false},
        {0x4E2D, true, false, false, false, false}, {0x0661, false, false, false, false, false},
        {0x00B2, false, false, false, false, true}, {0x2014, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.c));
        // The classification calls may return any nonzero value for yes, so each result is turned
        // into a bool before the comparison.
        EXPECT_EQ(bool(iswalpha(c.c)), c.alpha);
        EXPECT_EQ(bool(iswdigit(c.c)), c.digit);
        EXPECT_EQ(bool(iswspace(c.c)), c.space);
        EXPECT_EQ(bool(iswxdigit(c.c)), c.xdigit);
        EXPECT_EQ(bool(iswpunct(c.c)), c.punct);
        EXPECT_EQ(bool(iswalnum(c.c)), c.alpha || c.digit);
        // This one is compared without a conversion, so it has to return exactly TRUE or FALSE and
        // not just something nonzero.
        EXPECT_EQ(IsCharAlpha(c.c), c.alpha ? TRUE : FALSE);
    }
}

TEST(CaseMapping, CharLowerTakesACharacterInPlaceOfAPointer) {
    // Puts a character code where a pointer is expected, with all higher bits zero. Such a value
    // must not be dereferenced; the call hands the mapped character back in the same form.
    auto asPointer = [](char16_t c) { return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)); };
    EXPECT_EQ(CharLower(asPointer(0x00C4)), asPointer(0x00E4));
    EXPECT_EQ(CharUpper(asPointer(u'q')), asPointer(u'Q'));

    char16_t text[] = u"Mixed";
    // With a real pointer the text is changed in place and the same pointer comes back.
    EXPECT_EQ(CharUpper(text), text);
    EXPECT_EQ(show(text), "MIXED");

    // The NUL at index 2 lies inside the five counted units, so "cd" behind it must be converted
    // too.
    char16_t withNul[] = {u'a', u'b', 0, u'c', u'd', 0};
    EXPECT_EQ(CharUpperBuff(withNul, 5), 5u);  // the count, not the terminator, bounds it
    EXPECT_EQ(std::u16string(withNul, 5), std::u16string(u"AB\0CD", 5));
    // A count of 2 touches "ab" alone. The "CD" from the previous call stays uppercase, which
    // shows that the conversion stops at the count.
    EXPECT_EQ(CharLowerBuff(withNul, 2), 2u);
    EXPECT_EQ(std::u16string(withNul, 5), std::u16string(u"ab\0CD", 5));
}

TEST(NumberParsing, Wcstol32BitLongAndEnds) {
    struct Case {
        const char16_t* text;
        int base;
        int64_t value;
        // Units from the start of the text to where parsing stopped, skipped blanks included. It
        // is 0 when no number was found, even if blanks or a sign came first.
        size_t endOffset;
        bool range;
    };
    // "zz" in base 36 is 35 * 36 + 35 = 1295. "0xg" yields just the "0", since no hex digit
    // follows the x, so parsing ends at 1. An overflowing number is clamped, yet its digits are
    // still consumed: "2147483648" ends at 10. The no-break space is skipped as a blank, while the
    // fullwidth digit is not read as a digit.
    const Case cases[] = {
        {u"  42abc", 10, 42, 4, false},
        {u"+17", 10, 17, 3, false},
        {u"-2147483648", 10, INT32_MIN, 11, false},
        {u"2147483648", 10, INT32_MAX, 10, true},
        {u"-2147483649", 10, INT32_MIN, 11, true},
        {u"0x1F", 0, 31, 4, false},
        {u"0X1f", 16, 31, 4, false},
        {u"1f", 16, 31, 2, false},
        {u"017", 0, 15, 3, false},
        {u"0xg", 0, 0, 1, false},
        {u"zz", 36, 1295, 2, false},
        {u"", 10, 0, 0, false},
        {u"  -", 10, 0, 0, false},
        {u"\u00A012", 10, 12, 3, false},
        {u"\uFF11", 10, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.text));
        char16_t* end = nullptr;
        // Successful parsing leaves errno alone, so without this reset one overflowing row would
        // make the rows after it look out of range.
        errno = 0;
        EXPECT_EQ(wcstol(c.text, &end, c.base), c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.endOffset);
        EXPECT_EQ(errno == ERANGE, c.range);
    }
}

TEST(NumberParsing, UnsignedAnd64BitForms) {
    errno = 0;
    // The minus sign negates within 32 unsigned bits, so -1 becomes 2^32 - 1 without a range
    // error. The clamped 2^32 below returns the same value, and errno is all that tells them
    // apart.
    EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 4294967295u);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 4294967295u);
    EXPECT_EQ(errno, ERANGE);

    struct Case {
        const char16_t* text;
        int64_t value;
        bool range;
    };
    // The negative limit has a magnitude one larger than the positive one, so 9223372036854775808
    // overflows without a minus sign and fits with one.
    const Case signedCases[] = {
        {u"9223372036854775807", INT64_MAX, false},
        {u"9223372036854775808", INT64_MAX, true},
        {u"-9223372036854775808", INT64_MIN, false},
        {u"-99999999999999999999999", INT64_MIN, true},
        {u"5000000000", 5000000000LL, false},
    };
    for (const Case& c : signedCases) {
        SCOPED_TRACE(show(c.text));
        errno = 0;
        EXPECT_EQ(_wcstoi64(c.text, nullptr, 10), c.value);
        EXPECT_EQ(errno == ERANGE, c.range);
    }
    errno = 0;
    EXPECT_EQ(_wcstoui64(u"18446744073709551615", nullptr, 10), UINT64_MAX);
    EXPECT_EQ(errno, 0);
    // One past the maximum returns the same value as the maximum itself; the difference is ERANGE,
    // which is why errno had to be clear before the call above.
    EXPECT_EQ(_wcstoui64(u"18446744073709551616", nullptr, 10), UINT64_MAX);
    EXPECT_EQ(errno, ERANGE);
}

TEST(NumberParsing, AtoiFormsClampAndStopAtTheFirstNonDigit) {
    struct Case {
        const char16_t* text;
        int value;
    };
    // Parsing is in base 10, so "0x10" stops at the x and gives 0. Text without digits also gives
    // 0, and large values clamp to the int limits.
    const Case cases[] = {
        {u"  12xyz", 12}, {u"-7", -7}, {u"abc", 0}, {u"99999999999", INT_MAX}, {u"-99999999999", INT_MIN}, {u"0x10", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.text));
        EXPECT_EQ(_wtoi(c.text), c.value);
        EXPECT_EQ(_ttoi(c.text), c.value);
    }
    EXPECT_EQ(_wtoi64(u"5000000000"), 5000000000LL);
    EXPECT_EQ(_tstoi64(u"-5000000000"), -5000000000LL);
}

TEST(NumberParsing, WcstodReadsTheCFormatWhateverTheProcessLocale) {
    char16_t* end = nullptr;
    const char16_t* text = u"  3.25e2xyz";
    EXPECT_DOUBLE_EQ(wcstod(text, &end), 325.0);
    // Two blanks and the six characters of "3.25e2" make 8, so end points at the x.
    EXPECT_EQ(end, text + 8);
    const char16_t* none = u"abc";
    EXPECT_EQ(wcstod(none, &end), 0.0);
    // When nothing can be read, end goes back to the start of the text. This separates a failure
    // from a genuine 0.0.
    EXPECT_EQ(end, none);
    EXPECT_DOUBLE_EQ(_wtof(u"-0.5"), -0.5);
}

TEST(NumberText, ItowAndFriends) {
    struct Case {
        std::u16string actual;
        const char* expected;
    };
    // The longest result is a 64-bit value in base 2, which takes 64 digits and a terminator, so
    // 66 units are enough for each call.
    char16_t b[7][66];
    // The minus sign appears in base 10. In the other bases used here the two's complement bits
    // are written out, so the width of the type shows: -1 in base 16 gives 8 digits for an int and
    // 16 for a 64-bit value.
    const Case cases[] = {
        {_itow(-255, b[0], 10), "-255"},
        {_itow(-1, b[1], 16), "ffffffff"},
        {_ltow(INT32_MIN, b[2], 10), "-2147483648"},
        {_ultow(1295, b[3], 36), "zz"},
        {_i64tow(-1, b[4], 16), "ffffffffffffffff"},
        {_ui64tow(UINT64_MAX, b[5], 10), "18446744073709551615"},
        {_i64tow(-5, b[6], 2), "1111111111111111111111111111111111111111111111111111111111111011"},
    };
    for (const Case& c : cases) EXPECT_EQ(show(c.actual), c.expected);
    char16_t small[4];
    EXPECT_EQ(show(_itot(255, small, 16)), "ff");
}

// The count of -1 on both sides makes CompareString read up to each terminator.
int compare(DWORD flags, const char16_t* a, const char16_t* b) {
    return CompareString(LOCALE_USER_DEFAULT, flags, a, -1, b, -1);
}

// CompareString's answer from the two sort keys.
int compareSortKeys(DWORD flags, const char16_t* a, const char16_t* b) {
    // Builds a sort key with one call for the size and one to fill it. For LCMAP_SORTKEY the
    // result and its size are in bytes although the parameter is a wide pointer, hence the byte
    // string and the cast.
    auto key = [&](const char16_t* text) {
        std::string bytes(static_cast<size_t>(LCMapString(LOCALE_USER_DEFAULT, flags | LCMAP_SORTKEY, text, -1,
                                                          nullptr, 0)),
                          '\0');
        LCMapString(LOCALE_USER_DEFAULT, flags | LCMAP_SORTKEY, text, -1, reinterpret_cast<LPWSTR>(bytes.data()),
                    static_cast<int>(bytes.size()));
        return bytes;
    };
    // The key bytes have to be ordered as unsigned values. std::string compares its characters
    // that way even where char is signed.
    const int order = key(a).compare(key(b));
    return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}

TEST(CompareString, SortsWordsTheEnUsWay) {
    struct Case {
        DWORD flags;
        const char16_t* a;
        const char16_t* b;
        int expected;
    };
    // Differences are weighed in steps: letters, then accents, then case. By default a hyphen
    // hardly counts, so "co-op" sorts next to "coop" and before "cop"; SORT_STRINGSORT makes it a
    // symbol that comes ahead of letters. Digits are compared one by one, so "file10" precedes
    // "file9". Sharp s sorts as "ss", which puts it between "strasr" and "strast".
    const Case cases[] = {
        {0, u"apple", u"Banana", CSTR_LESS_THAN},
        {0, u"resume", u"Resume", CSTR_LESS_THAN},  // lowercase first when only the case differs
        {NORM_IGNORECASE, u"resume", u"Resume", CSTR_EQUAL},
        {0, u"r\u00E9sum\u00E9", u"resume", CSTR_GREATER_THAN},
        {0, u"r\u00E9sum\u00E9", u"Resume", CSTR_GREATER_THAN},  // an accent outweighs case
        {0, u"r\u00E9sum\u00E9", u"resumes", CSTR_LESS_THAN},    // letters outweigh accents
        {NORM_IGNORENONSPACE, u"r\u00E9sum\u00E9", u"resume", CSTR_EQUAL},
        {0, u"coop", u"co-op", CSTR_LESS_THAN},
        {0, u"co-op", u"cop", CSTR_LESS_THAN},
        {SORT_STRINGSORT, u"co-op", u"coop", CSTR_LESS_THAN},
        {SORT_STRINGSORT, u"co-op", u"cop", CSTR_LESS_THAN},
        {NORM_IGNORESYMBOLS, u"a.b-c", u"abc", CSTR_EQUAL},
        {0, u"file10", u"file9", CSTR_LESS_THAN},
        {0, u"!", u"0", CSTR_LESS_THAN},
        {0, u"9", u"a", CSTR_LESS_THAN},
        {0, u"z", u"\u03B1", CSTR_LESS_THAN},
        {0, u"stra\u00DFe", u"strast", CSTR_LESS_THAN},
        {0, u"stra\u00DFe", u"strasr", CSTR_GREATER_THAN},
        {NORM_IGNORECASE | NORM_IGNOREWIDTH, u"\uFF21\uFF22\uFF23", u"abc", CSTR_EQUAL},
        {NORM_IGNORECASE, u"\uFF21\uFF22\uFF23", u"abc", CSTR_GREATER_THAN},
        {NORM_IGNOREKANATYPE, u"\u30AB", u"\u304B", CSTR_EQUAL},
        {NORM_IGNORECASE, u"\u041C\u041E\u0421\u041A\u0412\u0410", u"\u043C\u043E\u0441\u043A\u0432\u0430", CSTR_EQUAL},
        {0, u"", u"a", CSTR_LESS_THAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.a) + " / " + show(c.b) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(compare(c.flags, c.a, c.b), c.expected);
        // The three answers are 1, 2 and 3, so subtracting from 4 swaps less and greater and
        // leaves equal at 2.
        EXPECT_EQ(compare(c.flags, c.b, c.a), 4 - c.expected);
        EXPECT_EQ(compareSortKeys(c.flags, c.a, c.b), c.expected) << "sort keys order as the texts";
    }
}

TEST(CompareString, SortingAListGivesDictionaryOrder) {
    std::vector<std::u16string> names = {u"b", u"\u00C4", u"A", u"\u00E4", u"a", u"10", u"-x", u"B", u"2"};
    // std::sort needs a strict ordering, so the comparison answers true for less-than alone;
    // returning true for equal texts would break that rule.
    std::sort(names.begin(), names.end(), [](const std::u16string& x, const std::u16string& y) {
        return compare(0, x.c_str(), y.c_str()) == CSTR_LESS_THAN;
    });
    std::vector<std::string> shown;
    for (const auto& n : names) shown.push_back(show(n));
    // "-x" lands last because its hyphen is passed over and it sorts as an x. Each lowercase form
    // comes directly before its capital, and "10" precedes "2" by first digit.
    EXPECT_EQ(shown, (std::vector<std::string>{"10", "2", "a", "A", "\xC3\xA4", "\xC3\x84", "b", "B", "-x"}));
}

TEST(CompareString, CountsArgumentsAndLstrForms) {
    // A count of 3 ends both texts before the X and the Y, so the part that differs is not looked
    // at.
    EXPECT_EQ(CompareString(LOCALE_SYSTEM_DEFAULT, 0, u"abcX", 3, u"abcY", 3), CSTR_EQUAL);
    EXPECT_EQ(CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE | NORM_IGNOREKANATYPE | NORM_IGNOREWIDTH,
                             u"Video", -1, u"VIDEO", -1),
              CSTR_EQUAL);
    SetLastError(0);
    // A return of 0 means the call failed; it is not one of the three comparison results. The last
    // error then gives the reason.
    EXPECT_EQ(CompareString(LOCALE_USER_DEFAULT, 0x40000000, u"a", -1, u"b", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
    // The last error is not reset here, but it still holds a different code from the call before,
    // so the new value proves that this call set it.
    EXPECT_EQ(CompareString(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"b", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_LT(lstrcmp(u"a", u"B"), 0);  // not ordinal: 'B' < 'a' in code units
    EXPECT_LT(lstrcmp(u"a", u"A"), 0);
    EXPECT_EQ(lstrcmpi(u"Stop", u"STOP"), 0);
    EXPECT_GT(lstrcmpi(u"b", u"A"), 0);
    // A null text sorts before an empty one and equals another null.
    EXPECT_LT(lstrcmp(nullptr, u""), 0);
    EXPECT_EQ(lstrcmp(nullptr, nullptr), 0);
}

// Converts with an explicit length, so embedded NULs pass through and no terminator is added. A
// size query that returns 0 gives an empty string, so a failed conversion looks the same here as
// an empty one.
std::string bytesOf(std::u16string_view text, UINT page, DWORD flags = 0, const char* defaultChar = nullptr,
                    BOOL* usedDefault = nullptr) {
    int n = WideCharToMultiByte(page, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, defaultChar,
                                usedDefault);
    std::string out(static_cast<size_t>(n), '\0');
    // With nothing to store the second call is skipped, since an output size of 0 would merely ask
    // for the size again. Otherwise both calls take the same arguments and must agree on the
    // count.
    if (n) {
        EXPECT_EQ(WideCharToMultiByte(page, flags, text.data(), static_cast<int>(text.size()), out.data(), n,
                                      defaultChar, usedDefault),
                  n);
    }
    return out;
}

// The opposite direction with the same two calls; here too a failure comes back as empty text.
std::u16string textOf(std::string_view bytes, UINT page, DWORD flags = 0) {
    int n = MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n) {
        EXPECT_EQ(MultiByteToWideChar(page, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    }
    return out;
}

TEST(CodePages, EveryAnsiByteSurvivesARoundTrip) {
    std::string all;
    // Starts at 1 and leaves NUL out, so byte b sits at index b - 1 in the checks below.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::u16string wide = textOf(all, CP_ACP);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(wide[0x80 - 1], 0x20AC);
    EXPECT_EQ(wide[0x8A - 1], 0x0160);
    EXPECT_EQ(wide[0x9F - 1], 0x0178);
    // A byte with no assigned character maps to the code of the same value. That keeps the round
    // trip free of loss for all 255 bytes.
    EXPECT_EQ(wide[0x81 - 1], 0x0081);
    // Starts as TRUE so that the check below passes only if the conversion itself clears it.
    BOOL usedDefault = TRUE;
    EXPECT_EQ(bytesOf(wide, CP_ACP, 0, nullptr, &usedDefault), all);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(textOf(all, 1252), wide);
}

TEST(CodePages, AnsiStandsInForWhatItLacksWithoutLookAlikes) {
    BOOL usedDefault = FALSE;
    // The euro sign has a byte of its own, and the next three characters do not. The emoji takes
    // two UTF-16 units but gives a single question mark, and 0x0100 is not turned into a plain A.
    EXPECT_EQ(bytesOf(u"a\u20AC\u03A9\u0100\U0001F600b", CP_ACP, 0, nullptr, &usedDefault), "a\x80???b");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(bytesOf(u"a\u03A9", CP_ACP, WC_NO_BEST_FIT_CHARS, "#", &usedDefault), "a#");
    // A question mark in the source is an ordinary character, so it must not count as a
    // replacement. The flag is still TRUE from the call above and has to be cleared.
    EXPECT_EQ(bytesOf(u"why?", CP_ACP, 0, nullptr, &usedDefault), "why?");
    EXPECT_FALSE(usedDefault);
}

TEST(CodePages, Utf8StrictModeRefusesMalformedInput) {
    EXPECT_EQ(show(textOf("caf\xC3\xA9", CP_UTF8)), "caf\xC3\xA9");
    // The broken lead byte is replaced on its own, and the parenthesis after it survives.
    EXPECT_EQ(textOf("a\xC3(", CP_UTF8), u"a\uFFFD(");
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3(", 3, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // These bytes are a proper encoding of U+FFFD. Strict mode must accept them, so it cannot
    // detect errors by looking for that character in the output.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xEF\xBF\xBD", 3, nullptr, 0), 1);

    // The array has no terminator, so the calls below pass its length of 3.
    const char16_t lone[] = {u'x', 0xD800, u'y'};
    EXPECT_EQ(bytesOf(std::u16string_view(lone, 3), CP_UTF8), "x\xEF\xBF\xBDy");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(bytesOf(u"\U0001F600", CP_UTF8), "\xF0\x9F\x98\x80");
}

TEST(CodePages, SizesBuffersAndArguments) {
    // -1 counts the terminator in and out.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9llo", -1, nullptr, 0), 6);
    // An exact fit for the five characters and the terminator.
    WCHAR wide[6];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xC3\xA9llo", -1, wide, 6), 6);
    EXPECT_EQ(show(wide), "h\xC3\xA9llo");
    // One byte for the h, two for the accented letter and one for the terminator make 4.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"h\u00E9", -1, nullptr, 0, nullptr, nullptr), 4);

    SetLastError(0);
    // Five characters do not fit into three, so the call returns 0 and not a partial count.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "hello", 5, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    struct Case {
        UINT page;
        DWORD flags;
        int count;
        const char* defaultChar;
        DWORD error;
    };
    // Each row breaks one rule: a code page that is not supported, a count of 0 or below -1, a
    // default character with UTF-8, and a flag that belongs to the other code page.
    const Case bad[] = {
        {437, 0, 1, nullptr, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, 0, nullptr, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, -2, nullptr, ERROR_INVALID_PARAMETER},
        {CP_UTF8, 0, 1, "?", ERROR_INVALID_PARAMETER},
        {CP_UTF8, WC_NO_BEST_FIT_CHARS, 1, nullptr, ERROR_INVALID_FLAGS},
        {CP_ACP, WC_ERR_INVALID_CHARS, 1, nullptr, ERROR_INVALID_FLAGS},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.page);
        // Cleared for each row, since neighbouring rows expect the same error and a leftover value
        // would hide a call that set none.
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(c.page, c.flags, u"x", c.count, nullptr, 0, c.defaultChar, nullptr), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
