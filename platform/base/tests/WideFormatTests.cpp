// The Windows-style wide formatter, its entry points, FormatMessage and the local heap.
#include "plat/Errors.h"
#include "plat/Format.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

namespace {

using plat::format;

// Checks a printf-style wide formatter, the buffer functions built around it, FormatMessage and
// the local heap calls. Most formatting tests pass pairs of expected and actual text to expectAll,
// which compares them as UTF-8 so that failures are readable. Small variadic helpers forward their
// arguments as a va_list to reach the entry points that take one. The buffer tests fill memory
// with a marker first, so they can tell where writing stopped and whether a terminator was stored.
// Texts that FormatMessage allocates are released through the local heap.
std::string show(const std::u16string& text) { return plat::toUtf8(text); }

// Both texts are owned copies with the expected one first, so a row stays valid after the buffer
// or heap block it came from is gone.
struct FormatCase {
    std::u16string expected;
    std::u16string actual;
};

void expectAll(const std::vector<FormatCase>& cases) {
    // The index in the message counts from 0 and is the only pointer to the failing row.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(show(cases[i].actual), show(cases[i].expected)) << "case " << i;
}

TEST(WideFormat, FormatsWhatTheProgramsWrite) {
    // In "%ul" the conversion ends at the u and the l is plain text. "%.3g" of 1000 switches to an
    // exponent because three digits cannot show four places, while precision 4 prints 1536 in
    // full. A lone percent sign at the end is copied.
    expectAll({
        {u"[09:05:07] started", format(u"[%.2i:%.2i:%.2i] %s", 9, 5, 7, u"started")},
        {u"Section 3: start = 4000000000l", format(u"Section %i: start = %ul", 3, 4000000000u)},
        {u"IvxSpeed: speed:4000000000 avg:7", format(u"IvxSpeed: speed:%lu avg:%lu", 4000000000u, 7u)},
        {u"Range: bytes=5000000000-\r\n", format(u"Range: bytes=%I64u-\r\n", 5000000000ULL)},
        {u"18446744073709551615", format(u"%I64u", UINT64_MAX)},
        {u"1536 B", format(u"%.*g %s", 4, 1536.0, u"B")},
        {u"9.77 KB", format(u"%.*g %s", 3, 9.765625, u"KB")},
        {u"121 KB", format(u"%.*g %s", 3, 120.5625, u"KB")},
        {u"1e+03", format(u"%.3g", 1000.0)},
        {u"42% [1.5 MB]", format(u"%d%% [%s]", 42, u"1.5 MB")},
        {u"res... 7%", format(u"res... %d%%", 7)},
        {u"01:02:03", format(u"%02d:%02d:%02d", 1, 2, 3)},
        {u"20060105", format(u"%04d%02d%02d", 2006, 1, 5)},
        {u"%3a%40%25", format(u"%%%x%%%x%%%x", ':', '@', '%')},
        {u"TYPE I", format(u"TYPE %c", u'I')},
        {u"Encountered Error 0x00002ee2 ", format(u"Encountered Error 0x%08x ", 0x2EE2)},
        {u"Access denied - [5]", format(u"%s - [%d]", u"Access denied", 5)},
        {u"192.168.0.1", format(u"%i.%i.%i.%i", 192, 168, 0, 1)},
        {u"file(2).zip", format(u"%s(%d).%s", u"file", 2, u"zip")},
        {u"Cdrive%", format(u"%sdrive%", u"C")},
        {u"12.35M 2.3G 8M", format(u"%.2fM %.1fG %.0fM", 12.3456, 2.26, 7.6)},
        {u"Retry in -1 seconds.", format(u"Retry in %d seconds.", -1)},
        {u"RequestPowerNotifications failed: 57\n", format(u"RequestPowerNotifications failed: %x\n", 0x57)},
    });
}

TEST(WideFormat, LongIsThirtyTwoBitsAndSizePrefixesFollowWindows) {
    // The size prefix decides how many bits are read: 65535 as a 16-bit signed value is -1, and
    // 65536 + 7 keeps its low 16 bits, which are 7. A plain l means 32 bits, so -1 gives eight f
    // digits and not sixteen.
    expectAll({
        {u"ffffffff", format(u"%lx", -1)},
        {u"ffffffffffffffff", format(u"%llx", -1LL)},
        {u"ffffffffffffffff", format(u"%I64x", -1LL)},
        {u"-1", format(u"%I32d", -1)},
        {u"-1", format(u"%Id", static_cast<intptr_t>(-1))},
        {u"abcdef0123", format(u"%Ix", static_cast<uintptr_t>(0xABCDEF0123))},
        {u"12345678901", format(u"%zu", static_cast<size_t>(12345678901))},
        {u"-1 7", format(u"%hd %hu", 65535, 65536 + 7)},
        {u"-1", format(u"%hhd", 255)},
        {u"4294967295", format(u"%u", -1)},
        {u"-2147483648", format(u"%d", INT_MIN)},
        {u"-9223372036854775808", format(u"%I64d", LLONG_MIN)},
    });
}

TEST(WideFormat, FlagsWidthAndPrecision) {
    // Precision 0 prints nothing for the value 0. A precision also switches off zero padding, so
    // "%05.3d" of 7 gives two blanks and 007. A negative width taken from an argument means left
    // alignment, and "%#x" adds no prefix to 0.
    expectAll({
        {u"+5| 5|-0042|-42  |   42", format(u"%+d|% d|%05d|%-5d|%5d", 5, 5, -42, -42, 42)},
        {u"0xff 0XFF 0 010 10", format(u"%#x %#X %#x %#o %o", 255, 255, 0, 8, 8)},
        {u"[] [007] [  007]", format(u"[%.0d] [%.3d] [%05.3d]", 0, 7, 7)},
        {u"   42|42   |42   ", format(u"%*d|%-*d|%*d", 5, 42, 5, 42, -5, 42)},
        {u"ab|ab   |   ab|a", format(u"%.*s|%-5s|%5s|%.1s", 2, u"abcdef", u"ab", u"ab", u"ab")},
        {u"0000000000001234", format(u"%p", reinterpret_cast<void*>(0x1234))},
    });
}

TEST(WideFormat, FloatingPointUsesTheCLibraryDigits) {
    // Zero padding goes between the sign and the digits, as in -0001.50, but infinity is padded
    // with blanks despite the 0 flag. The # flag keeps the decimal point when no digits follow it.
    expectAll({
        {u"3.500000", format(u"%f", 3.5)},
        {u"1.234568e+04 1.234568E+04", format(u"%e %E", 12345.678, 12345.678)},
        {u"1.234e-05 1.234E-05", format(u"%g %G", 0.00001234, 0.00001234)},
        {u"-0001.50", format(u"%08.2f", -1.5)},
        {u"+2.0|2.0     |", format(u"%+.1f|%-8.1f|", 2.0, 2.0)},
        {u"     inf", format(u"%08f", std::numeric_limits<double>::infinity())},
        {u"2.", format(u"%#.0f", 2.0)},
    });
}

TEST(WideFormat, NarrowAndWideTextAndCharacters) {
    expectAll({
        {u"\u20ACuro", format(u"%Suro", "\x80")},
        {u"caf\u00E9", format(u"%hs", "caf\xE9")},
        {u"wide wide", format(u"%ls %ws", u"wide", u"wide")},
        {u"narrow", format(u"%hS", "narrow")},
        {u"\u20AC \u20AC \u20AC", format(u"%C %c %hc", 0x80, 0x20AC, 0x80)},
        {u"(null) (null) (n", format(u"%s %S %.2s", static_cast<const char16_t*>(nullptr),
                                     static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr))},
        {u"\U0001F600", format(u"%s", u"\U0001F600")},
    });
}

TEST(WideFormat, UnknownConversionsAreCopiedAsWritten) {
    // An unknown conversion uses up no argument: in "%-5y and %d" the 3 is still there for the %d.
    expectAll({
        {u"%y", format(u"%y")},
        {u"100%", format(u"100%")},
        {u"%-5y and 3", format(u"%-5y and %d", 3)},
        {u"%I6d", format(u"%I6d", 1)},
        {u"50%", format(u"%d%", 50)},
        {u"%", format(u"%%")},
        {u"a%-", format(u"a%-")},
    });
}

// Callers pass a va_list on, as CString::Format does.
std::u16string forwardToFormatV(LPCWSTR fmt, ...) {
    // A function with variable arguments cannot hand them on directly, so they travel as a
    // va_list. It is started and ended in this function, and the text is kept in a local until
    // after va_end.
    va_list args;
    va_start(args, fmt);
    std::u16string text = plat::formatV(fmt, args);
    va_end(args);
    return text;
}

// Passes the arguments on to the bounded va_list form and returns its count unchanged, so the
// caller can check for truncation too.
int forwardToVsnwprintf(LPWSTR buffer, size_t count, LPCWSTR fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = _vsnwprintf(buffer, count, fmt, args);
    va_end(args);
    return n;
}

TEST(WideFormat, VaListFormsReadTheForwardedArguments) {
    // 0.25 lies exactly between 0.2 and 0.3, and the tie goes to the even digit.
    EXPECT_EQ(show(forwardToFormatV(u"%s=%I64d (%.1f)", u"size", -5000000000LL, 0.25)), "size=-5000000000 (0.2)");
    WCHAR buffer[32];
    EXPECT_EQ(forwardToVsnwprintf(buffer, 32, u"%d-%s", 7, u"x"), 3);
    EXPECT_EQ(show(buffer), "7-x");
}

TEST(WideFormat, PercentNIsRefusedByEveryEntryPoint) {
    for (const char16_t* fmt : {u"abc%n", u"%n", u"%hn", u"%ln", u"%I64n", u"x%5n"}) {
        SCOPED_TRACE(show(fmt));
        // Its address is passed where %n would store a count, so a changed value would reveal a
        // write.
        int target = 12345;
        // wsprintf is given no size and may store up to 1024 units, so the buffer is larger than
        // that.
        WCHAR buffer[1100];
        buffer[0] = u'#';
        EXPECT_EQ(wsprintf(buffer, fmt, &target), -1);
        // The buffer must end up empty even for "abc%n", where ordinary text comes before the
        // refused conversion.
        EXPECT_EQ(buffer[0], 0);
        buffer[0] = u'#';
        EXPECT_EQ(_snwprintf(buffer, 10, fmt, &target), -1);
        EXPECT_EQ(buffer[0], 0);
        buffer[0] = u'#';
        EXPECT_EQ(swprintf(buffer, 10, fmt, &target), -1);
        EXPECT_EQ(buffer[0], 0);
        SetLastError(0);
        // This form has no return code, so an empty text and the last error together report the
        // refusal. Empty text alone could also be a valid result.
        EXPECT_TRUE(format(fmt, &target).empty());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(target, 12345);
    }
}

// A marker that none of the formatted texts contain, used to find units that were not written.
constexpr WCHAR kUntouched = 0x2222;

TEST(WideFormat, SnwprintfTruncatesWithoutTerminatorAsWindowsDoes) {
    struct Case {
        size_t count;
        int result;
        const char* stored;  // the characters before the first untouched one
        bool terminated;
    };
    // At a count of 5 the word fits exactly: the result is 5, yet no terminator is stored. At 3
    // the result is -1 and the first three letters remain.
    const Case cases[] = {
        {10, 5, "hello", true},
        {6, 5, "hello", true},
        {5, 5, "hello", false},
        {3, -1, "hel", false},
        {0, -1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        WCHAR buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), kUntouched);
        EXPECT_EQ(_snwprintf(buffer, c.count, u"%s", u"hello"), c.result);
        // The stored part is read by this length because rows without a terminator could not be
        // read as ordinary text.
        size_t n = std::string(c.stored).size();
        EXPECT_EQ(show(std::u16string(buffer, n)), c.stored);
        EXPECT_EQ(buffer[n], c.terminated ? 0 : kUntouched);
        if (c.terminated) {
            EXPECT_EQ(buffer[n + 1], kUntouched);
        }
    }
    // A null buffer with count 0 asks for the length, here 8 for "12 items". With a real buffer
    // and count 0 the answer was -1 in the table above.
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%d items", 12), 8);
}

TEST(WideFormat, SwprintfAlwaysTerminatesAndReportsTruncation) {
    struct Case {
        size_t count;
        int result;
        const char* stored;
    };
    // The terminator takes one of the counted units here. A count of 5 therefore holds "hell", and
    // the result is -1 where _snwprintf returned 5.
    const Case cases[] = {{10, 5, "hello"}, {6, 5, "hello"}, {5, -1, "hell"}, {1, -1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        WCHAR buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), kUntouched);
        EXPECT_EQ(swprintf(buffer, c.count, u"%s", u"hello"), c.result);
        EXPECT_EQ(show(buffer), c.stored);
    }
    EXPECT_EQ(swprintf(nullptr, 0, u"%s", u"hello"), 5);

    WCHAR small[4];
    EXPECT_EQ(swprintf(small, u"%s", u"hello"), -1);  // the array form is bounded by the array
    EXPECT_EQ(show(small), "hel");
    EXPECT_EQ(_stprintf(small, _T("%d"), 42), 2);
    EXPECT_EQ(show(small), "42");
}

TEST(WideFormat, WsprintfStoresAtMost1024CharactersWithTheTerminator) {
    std::u16string longText(2000, u'x');
    std::vector<WCHAR> buffer(1100, kUntouched);
    // The text is cut to 1023 characters, and the terminator at index 1023 is the 1024th unit.
    // Index 1024 keeps its marker, which shows that nothing was written past the limit.
    EXPECT_EQ(wsprintf(buffer.data(), u"%s", longText.c_str()), 1023);
    EXPECT_EQ(buffer[1022], u'x');
    EXPECT_EQ(buffer[1023], 0);
    EXPECT_EQ(buffer[1024], kUntouched);

    EXPECT_EQ(wsprintf(buffer.data(), u"%s has %d", u"list", 3), 10);
    EXPECT_EQ(show(buffer.data()), "list has 3");
}

TEST(WideFormat, BoundedCallsDoNotBuildAHugeWidth) {
    WCHAR buffer[8];
    // Building the whole padded number would take a billion units. Just the first eight are
    // stored, blanks without a terminator, and the result reports truncation.
    EXPECT_EQ(_snwprintf(buffer, 8, u"%1000000000d", 1), -1);
    EXPECT_EQ(show(std::u16string(buffer, 8)), "        ");
    // The same holds for a width taken from an argument and for floating point. Here one unit goes
    // to the terminator, so seven blanks remain.
    EXPECT_EQ(swprintf(buffer, 8, u"%*.2f", 2000000000, 1.5), -1);
    EXPECT_EQ(show(buffer), "       ");
}

// FormatMessage with a va_list, the way callers forward their own arguments.
std::u16string formatMessageV(DWORD flags, LPCWSTR text, ...) {
    va_list args;
    va_start(args, text);
    WCHAR buffer[256];
    // FormatMessage takes a pointer to the va_list, hence the address. The flag for text from a
    // string is added here, so callers pass just their extra flags.
    DWORD n = FormatMessage(flags | FORMAT_MESSAGE_FROM_STRING, text, 0, 0, buffer, 256, &args);
    va_end(args);
    // A return of 0 means failure and is shown as a marker text, so a failing row cannot pass for
    // an empty message.
    return n ? std::u16string(buffer, n) : u"<failed>";
}

TEST(FormatMessage, FillsNumberedInsertsFromAVaList) {
    // Inserts are picked by number, so a later argument can be used first and one argument twice.
    // An insert without a format in exclamation marks is read as text. "%0" ends the message at
    // once, "%n" is a line break, and with inserts ignored the numbers stay in the text.
    expectAll({
        {u"a of b done\r\n", formatMessageV(0, u"%1 of %2 done%n", u"a", u"b")},
        {u"5 items in box", formatMessageV(0, u"%2!d! items in %1", u"box", 5)},
        {u"5000000000 x x", formatMessageV(0, u"%2!I64u! %1!s! %1", u"x", 5000000000ULL)},
        {u"[   42] [ab]", formatMessageV(0, u"[%1!5d!] [%2!.2s!]", 42, u"abc")},
        {u"100% done", formatMessageV(0, u"100%% done%0 and ignored")},
        {u"a.b!c\td e", formatMessageV(0, u"a%.b%!c%td% e")},
        {u"first\r\nsecond", formatMessageV(0, u"first\r\nsecond")},
        {u"%1 is %2!d!", formatMessageV(FORMAT_MESSAGE_IGNORE_INSERTS, u"%1 is %2!d!")},
    });
}

TEST(FormatMessage, FillsInsertsFromAnArgumentArray) {
    // Each argument fills one pointer-sized slot, so texts are stored as addresses. "%3!*d!" uses
    // two slots, the width 6 from the third and the value 42 from the fourth, which leaves the
    // fifth for "z".
    const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(u"disk"), 3, 6, 42, reinterpret_cast<DWORD_PTR>(u"z")};
    WCHAR buffer[64];
    DWORD n = FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                            u"%1 has %2!u! errors;%3!*d!%5", 0, 0, buffer, 64,
                            reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
    EXPECT_EQ(show(std::u16string(buffer, n)), "disk has 3 errors;    42z");

    // Insert numbers take up to two digits.
    const DWORD_PTR numbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, reinterpret_cast<DWORD_PTR>(u"k")};
    // "%11" is the eleventh insert and not the first followed by a 1. In "%111" two digits are
    // taken and the last 1 is plain text, giving "k1".
    n = FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%11-%1!d!-%111", 0, 0, buffer, 64,
                      reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(numbers)));
    EXPECT_EQ(show(std::u16string(buffer, n)), "k-1-k1");
}

TEST(FormatMessage, RefusesWhatItCannotFillSafely) {
    WCHAR buffer[64];
    SetLastError(0);
    // The text needs an insert but there is no argument list, so the call must fail before it
    // tries to read one.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING, u"needs %1", 0, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    int target = 7;
    const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(&target)};
    // The n format would write through the address in the slot. The call fails as a whole and the
    // target keeps its 7.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"x%1!n!", 0, 0, buffer, 64,
                            reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args))),
              0u);
    EXPECT_EQ(target, 7);

    SetLastError(0);
    // Twelve characters need thirteen units with the terminator, so 12 is too small and 13
    // succeeds. The returned count leaves the terminator out.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING, u"twelve chars", 0, 0, buffer, 12, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_STRING, u"twelve chars", 0, 0, buffer, 13, nullptr), 12u);
}

// Fetches a system message into a block that FormatMessage allocates and returns it as an owned
// copy. With that flag the buffer parameter is really the address of a pointer, which explains the
// cast.
std::u16string systemText(DWORD id, DWORD extraFlags = 0, DWORD language = 0) {
    LPWSTR text = nullptr;
    DWORD n = FormatMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                FORMAT_MESSAGE_IGNORE_INSERTS | extraFlags,
                            nullptr, id, language, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (!n) return u"<failed>";
    // LocalSize counts bytes while n counts characters without the terminator, hence the one added
    // and the multiplication.
    EXPECT_GE(LocalSize(text), (n + 1) * sizeof(WCHAR));
    EXPECT_EQ(text[n], 0);
    // The copy has to be made before LocalFree, since the block is gone afterwards.
    std::u16string result(text, n);
    EXPECT_EQ(LocalFree(text), nullptr);
    return result;
}

TEST(FormatMessage, GivesTheSystemTextsOfWin32Errors) {
    // An HRESULT built from a Win32 code finds the text of that code. "%1" stays in the message
    // because systemText asks for inserts to be ignored. With the width mask the line break at the
    // end becomes a blank.
    expectAll({
        {u"The system cannot find the file specified.\r\n", systemText(ERROR_FILE_NOT_FOUND)},
        {u"Access is denied.\r\n", systemText(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)))},
        {u"Unspecified error\r\n", systemText(static_cast<DWORD>(E_FAIL))},
        {u"%1 is not a valid Win32 application.\r\n", systemText(ERROR_BAD_EXE_FORMAT)},
        {u"There is not enough space on the disk. ", systemText(ERROR_DISK_FULL, FORMAT_MESSAGE_MAX_WIDTH_MASK)},
        {u"The directory name is invalid.\r\n",
         systemText(ERROR_DIRECTORY, 0, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT))},
    });
    // The file errors the programs turn into their own texts all have a system text as well.
    for (DWORD id : {2u, 3u, 11u, 32u, 5u, 21u, 112u, 123u, 183u, 267u}) {
        std::u16string text = systemText(id);
        // More than three characters means that there is some wording ahead of the full stop and
        // line break.
        EXPECT_TRUE(text.size() > 3 && text.ends_with(u".\r\n")) << id << ": " << show(text);
    }

    WCHAR buffer[64];
    SetLastError(0);
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    // The same id was found above with language 0, so the failure comes from the language, and it
    // has an error code of its own.
    EXPECT_EQ(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0x0407, buffer, 64, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST(FormatMessage, WidthSettingReplacesRegularBreaksAndWrapsLines) {
    // The mask turns line breaks in the source into blanks, while "%n" still breaks. With a width
    // of 10, "the quick" is nine characters and the next word no longer fits, so it moves down. A
    // word longer than the width is split, as after "abcdef" at 6.
    expectAll({
        {u"a b\r\nc", formatMessageV(FORMAT_MESSAGE_MAX_WIDTH_MASK, u"a\r\nb%nc")},
        {u"the quick\r\nbrown fox\r\njumps", formatMessageV(10, u"the quick brown\nfox jumps")},
        {u"abcdef\r\nghij", formatMessageV(6, u"abcdefghij")},
    });
}

TEST(LocalHeap, BlocksRememberTheirSizeAndZeroWhenAsked) {
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, 10));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LocalSize(block), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], 0);
    // Fills the block with a nonzero value, so that after growing, the kept bytes can be told from
    // the zeroed ones.
    std::fill(block, block + 10, 0xAB);

    // The old pointer must not be used after this call, as the block may have moved; everything
    // below goes through grown.
    auto* grown = static_cast<BYTE*>(LocalReAlloc(block, 100000, LMEM_MOVEABLE | LMEM_ZEROINIT));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(LocalSize(grown), 100000u);
    // Index 9 is the last byte of the old block and must be kept. Index 10 is the first new one
    // and must be zero because LMEM_ZEROINIT was passed.
    EXPECT_EQ(grown[9], 0xAB);
    EXPECT_EQ(grown[10], 0);
    EXPECT_EQ(grown[99999], 0);
    EXPECT_EQ(LocalLock(grown), grown);
    // With LMEM_MODIFY the same pointer comes back, so grown is still the block to release.
    EXPECT_EQ(LocalReAlloc(grown, 5, LMEM_MODIFY), grown);
    // LocalFree returns null on success, and releasing null gives the same answer.
    EXPECT_EQ(LocalFree(grown), nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);

    SetLastError(0);
    EXPECT_EQ(LocalAlloc(0x8000, 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
