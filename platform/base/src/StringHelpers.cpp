// The C runtime and Win32 string helpers over UTF-16 text: lengths, copies, searches, numbers, case.
#include "plat/Strings.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

// Works on zero-terminated char16_t text one code unit at a time, so a surrogate pair counts as
// two characters. Most searching and copying builds on a few small loops, and the non-const
// searches forward to the const ones. Number reading runs in two steps: parseInteger collects
// sign, magnitude and overflow, then fitSigned or fitUnsigned clamps to the result type and
// reports through errno. Number writing goes through writeNumber for every type. Apart from the
// lstr and Char functions and _wcsdup, the text pointers are used without a null check.
size_t wcslen(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// The count is tested before the character, so nothing at or beyond maxCount is read and the text
// need not be terminated.
size_t wcsnlen(const char16_t* text, size_t maxCount) {
    size_t n = 0;
    while (n < maxCount && text[n]) ++n;
    return n;
}

char16_t* wcscpy(char16_t* dest, const char16_t* src) {
    char16_t* out = dest;
    while ((*out++ = *src++)) {
    }
    return dest;
}

// Fills exactly count characters. "a" with count 4 is padded with three zeros, while "abcd" with
// count 3 gives 'a', 'b', 'c' and no terminator.
char16_t* wcsncpy(char16_t* dest, const char16_t* src, size_t count) {
    size_t i = 0;
    for (; i < count && src[i]; ++i) dest[i] = src[i];
    for (; i < count; ++i) dest[i] = 0;
    return dest;
}

char16_t* wcscat(char16_t* dest, const char16_t* src) {
    wcscpy(dest + wcslen(dest), src);
    return dest;
}

// Writes a terminator after the copied characters, so dest needs room for its own text plus count
// + 1 characters in the worst case.
char16_t* wcsncat(char16_t* dest, const char16_t* src, size_t count) {
    char16_t* out = dest + wcslen(dest);
    size_t i = 0;
    for (; i < count && src[i]; ++i) out[i] = src[i];
    out[i] = 0;
    return dest;
}

int wcscmp(const char16_t* a, const char16_t* b) { return wcsncmp(a, b, SIZE_MAX); }

int wcsncmp(const char16_t* a, const char16_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Orders by code unit value, so surrogates sort before characters from U+E000 up.
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        // Both texts end here; going on would read past their terminators.
        if (!a[i]) break;
    }
    return 0;
}

int _wcsicmp(const char16_t* a, const char16_t* b) { return _wcsnicmp(a, b, SIZE_MAX); }

int _wcsnicmp(const char16_t* a, const char16_t* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // Both sides are lowered before comparing, which also affects the order: '_' sorts before
        // 'A', because it is compared with 'a'.
        char16_t ca = towlower(a[i]);
        char16_t cb = towlower(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) break;
    }
    return 0;
}

const char16_t* wcschr(const char16_t* text, char16_t c) {
    for (;; ++text) {
        // Tested before the end check, so searching for 0 finds the terminator. wcsspn and wcspbrk
        // have to allow for that.
        if (*text == c) return text;
        if (!*text) return nullptr;
    }
}
char16_t* wcschr(char16_t* text, char16_t c) {
    return const_cast<char16_t*>(wcschr(static_cast<const char16_t*>(text), c));
}

const char16_t* wcsrchr(const char16_t* text, char16_t c) {
    const char16_t* found = nullptr;
    for (;; ++text) {
        if (*text == c) found = text;
        if (!*text) return found;
    }
}
char16_t* wcsrchr(char16_t* text, char16_t c) {
    return const_cast<char16_t*>(wcsrchr(static_cast<const char16_t*>(text), c));
}

const char16_t* wcsstr(const char16_t* text, const char16_t* part) {
    size_t partLength = wcslen(part);
    // An empty part matches at the start, even in an empty text.
    if (!partLength) return text;
    for (; *text; ++text)
        if (*text == *part && wcsncmp(text, part, partLength) == 0) return text;
    return nullptr;
}
char16_t* wcsstr(char16_t* text, const char16_t* part) {
    return const_cast<char16_t*>(wcsstr(static_cast<const char16_t*>(text), part));
}

const char16_t* wcspbrk(const char16_t* text, const char16_t* set) {
    for (; *text; ++text)
        if (wcschr(set, *text)) return text;
    return nullptr;
}
char16_t* wcspbrk(char16_t* text, const char16_t* set) {
    return const_cast<char16_t*>(wcspbrk(static_cast<const char16_t*>(text), set));
}

// The loop checks for the end of the text itself, because wcschr would find 0 at the terminator of
// set and the count would run past the end.
size_t wcsspn(const char16_t* text, const char16_t* set) {
    size_t n = 0;
    while (text[n] && wcschr(set, text[n])) ++n;
    return n;
}

size_t wcscspn(const char16_t* text, const char16_t* set) {
    size_t n = 0;
    while (text[n] && !wcschr(set, text[n])) ++n;
    return n;
}

// Changes the text in place and keeps its position in *context; a null text continues from there.
// ",a,,b" with "," gives "a", then "b", then null.
char16_t* wcstok(char16_t* text, const char16_t* delimiters, char16_t** context) {
    char16_t* p = text ? text : *context;
    if (!p) return nullptr;
    // Skips a whole run of delimiters, so empty tokens are not returned.
    p += wcsspn(p, delimiters);
    if (!*p) {
        *context = p;
        return nullptr;
    }
    char16_t* token = p;
    p += wcscspn(p, delimiters);
    // Ends the token and steps past the delimiter. At the end of the text the position stays on
    // the terminator, so the next call returns null.
    if (*p) *p++ = 0;
    *context = p;
    return token;
}

char16_t* wcstok(char16_t* text, const char16_t* delimiters) {
    // There is one position per thread, so two texts cannot be split in turns on the same thread
    // with this overload.
    thread_local char16_t* t_context = nullptr;
    return wcstok(text, delimiters, &t_context);
}

char16_t* _wcslwr(char16_t* text) {
    for (char16_t* p = text; *p; ++p) *p = towlower(*p);
    return text;
}

char16_t* _wcsupr(char16_t* text) {
    for (char16_t* p = text; *p; ++p) *p = towupper(*p);
    return text;
}

// The copy comes from malloc and belongs to the caller, who releases it with free. Null is
// returned for a null text or when memory runs out.
char16_t* _wcsdup(const char16_t* text) {
    if (!text) return nullptr;
    size_t bytes = (wcslen(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

namespace {

int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'z') return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
    // Larger than any allowed base, so the digit loop stops at this character.
    return 99;
}

// The parts of an integer text, before it is fitted to its type.
struct ParsedInteger {
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;  // the magnitude does not fit in 64 bits
};

ParsedInteger parseInteger(const char16_t* text, char16_t** end, int base) {
    ParsedInteger result;
    const char16_t* p = text;
    while (iswspace(*p)) ++p;
    if (*p == u'+' || *p == u'-') result.negative = *p++ == u'-';
    // The prefix counts only when a hex digit follows. "0xg" is read as 0, with the end at the
    // 'x'.
    bool hexPrefix = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && digitValue(p[2]) < 16;
    // Base 0 picks the base from the text: "0x1F" is hex, "017" is octal 15 and "17" is decimal.
    if (base == 0) base = hexPrefix ? 16 : p[0] == u'0' ? 8 : 10;
    if (base == 16 && hexPrefix) p += 2;
    const char16_t* digits = p;
    if (base >= 2 && base <= 36) {
        for (; digitValue(*p) < base; ++p) {
            uint64_t next = result.magnitude * base + digitValue(*p);
            // Tests the old magnitude without overflowing itself. For base 10 and magnitude
            // 1844674407370955161, a digit 5 still fits and a 6 does not. Scanning goes on
            // afterwards, so end lands behind the whole number.
            if (result.magnitude > (UINT64_MAX - digitValue(*p)) / base) result.overflow = true;
            result.magnitude = next;
        }
    } else {
        errno = EINVAL;
    }
    // Without digits, end goes back to the very start, before any spaces or sign that were
    // skipped.
    if (end) *end = const_cast<char16_t*>(p == digits ? text : p);
    if (p == digits) return ParsedInteger{};
    return result;
}

int64_t fitSigned(const ParsedInteger& n, int64_t min, int64_t max) {
    // The negative side reaches one further: for 32 bits "-2147483648" fits, while "2147483648" is
    // clamped to 2147483647 with ERANGE.
    uint64_t limit = n.negative ? static_cast<uint64_t>(max) + 1 : static_cast<uint64_t>(max);
    if (n.overflow || n.magnitude > limit) {
        errno = ERANGE;
        return n.negative ? min : max;
    }
    // Negating as unsigned avoids signed overflow for the smallest value.
    return n.negative ? static_cast<int64_t>(0 - n.magnitude) : static_cast<int64_t>(n.magnitude);
}

uint64_t fitUnsigned(const ParsedInteger& n, uint64_t max) {
    if (n.overflow || n.magnitude > max) {
        errno = ERANGE;
        return max;
    }
    // A minus sign wraps around instead of failing: "-1" with a 32-bit max gives 4294967295. The
    // mask works because max has all its bits set.
    return n.negative ? (0 - n.magnitude) & max : n.magnitude;
}

// The C locale, so that a program's setlocale never changes the decimal point we read.
locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

}  // namespace

LONG wcstol(const char16_t* text, char16_t** end, int base) {
    return static_cast<LONG>(fitSigned(parseInteger(text, end, base), INT32_MIN, INT32_MAX));
}

ULONG wcstoul(const char16_t* text, char16_t** end, int base) {
    return static_cast<ULONG>(fitUnsigned(parseInteger(text, end, base), UINT32_MAX));
}

int64_t _wcstoi64(const char16_t* text, char16_t** end, int base) {
    return fitSigned(parseInteger(text, end, base), INT64_MIN, INT64_MAX);
}

uint64_t _wcstoui64(const char16_t* text, char16_t** end, int base) {
    return fitUnsigned(parseInteger(text, end, base), UINT64_MAX);
}

double wcstod(const char16_t* text, char16_t** end) {
    const char16_t* p = text;
    while (iswspace(*p)) ++p;
    std::string ascii;
    // Each character becomes one byte, so the offset where strtod_l stops is also the offset in
    // the UTF-16 text. The copy ends at the terminator or the first non-ASCII character.
    for (const char16_t* q = p; *q > 0 && *q < 0x80; ++q) ascii += static_cast<char>(*q);
    char* asciiEnd = nullptr;
    double value = strtod_l(ascii.c_str(), &asciiEnd, cLocale());
    size_t used = static_cast<size_t>(asciiEnd - ascii.c_str());
    if (end) *end = const_cast<char16_t*>(used ? p + used : text);
    return value;
}

int _wtoi(const char16_t* text) {
    return static_cast<int>(fitSigned(parseInteger(text, nullptr, 10), INT_MIN, INT_MAX));
}
LONG _wtol(const char16_t* text) { return wcstol(text, nullptr, 10); }
int64_t _wtoi64(const char16_t* text) { return _wcstoi64(text, nullptr, 10); }
double _wtof(const char16_t* text) { return wcstod(text, nullptr); }

namespace {

char16_t* writeNumber(uint64_t magnitude, bool negative, char16_t* buffer, int radix) {
    if (radix < 2 || radix > 36) {
        buffer[0] = 0;
        return buffer;
    }
    // Room for the 64 binary digits of the largest value; the sign goes straight to the buffer.
    char16_t digits[65];
    size_t n = 0;
    // Runs at least once, so 0 is written as "0". Digits come out lowest first, 6 in radix 2 as 0,
    // 1, 1, and are then copied backwards to "110".
    do {
        int d = static_cast<int>(magnitude % radix);
        digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
        magnitude /= radix;
    } while (magnitude);
    char16_t* out = buffer;
    if (negative) *out++ = u'-';
    while (n) *out++ = digits[--n];
    *out = 0;
    return buffer;
}

// A minus sign is used only in radix 10. Other radices show the bits at the caller's own width,
// which is why asUnsigned is passed separately: _itow(-1) in radix 16 gives eight 'f's, _i64tow
// sixteen.
char16_t* writeSigned(int64_t value, uint64_t asUnsigned, char16_t* buffer, int radix) {
    if (radix == 10 && value < 0) return writeNumber(0 - static_cast<uint64_t>(value), true, buffer, radix);
    return writeNumber(asUnsigned, false, buffer, radix);
}

}  // namespace

char16_t* _itow(int value, char16_t* buffer, int radix) {
    return writeSigned(value, static_cast<uint32_t>(value), buffer, radix);
}
char16_t* _ltow(LONG value, char16_t* buffer, int radix) {
    return writeSigned(value, static_cast<uint32_t>(value), buffer, radix);
}
char16_t* _ultow(ULONG value, char16_t* buffer, int radix) { return writeNumber(value, false, buffer, radix); }
char16_t* _i64tow(int64_t value, char16_t* buffer, int radix) {
    return writeSigned(value, static_cast<uint64_t>(value), buffer, radix);
}
char16_t* _ui64tow(uint64_t value, char16_t* buffer, int radix) { return writeNumber(value, false, buffer, radix); }

int lstrlen(LPCWSTR text) { return text ? static_cast<int>(wcslen(text)) : 0; }

LPWSTR lstrcpy(LPWSTR dest, LPCWSTR src) { return dest && src ? wcscpy(dest, src) : nullptr; }

// maxChars includes the terminator: "hello" with 4 gives "hel". With 0 or less nothing is written.
LPWSTR lstrcpyn(LPWSTR dest, LPCWSTR src, int maxChars) {
    if (!dest || !src) return nullptr;
    if (maxChars <= 0) return dest;
    int i = 0;
    for (; i < maxChars - 1 && src[i]; ++i) dest[i] = src[i];
    dest[i] = 0;
    return dest;
}

LPWSTR lstrcat(LPWSTR dest, LPCWSTR src) { return dest && src ? wcscat(dest, src) : nullptr; }

namespace {
int compareForLstr(LPCWSTR a, LPCWSTR b, DWORD flags) {
    // Null sorts before any text, and two nulls are equal.
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    // CompareString answers 1, 2 or 3 for less, equal or greater; subtracting CSTR_EQUAL turns
    // that into -1, 0 or 1.
    return CompareString(LOCALE_USER_DEFAULT, flags, a, -1, b, -1) - CSTR_EQUAL;
}

// CharLower/CharUpper take a single character in place of a pointer when the upper bits are zero.
bool isSingleCharacter(LPWSTR text) { return (reinterpret_cast<uintptr_t>(text) >> 16) == 0; }
char16_t pointerAsCharacter(LPWSTR text) { return static_cast<char16_t>(reinterpret_cast<uintptr_t>(text)); }
LPWSTR characterAsPointer(char16_t c) { return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)); }
}  // namespace

int lstrcmp(LPCWSTR a, LPCWSTR b) { return compareForLstr(a, b, 0); }
int lstrcmpi(LPCWSTR a, LPCWSTR b) { return compareForLstr(a, b, NORM_IGNORECASE); }

// A null pointer also counts as a single character, the value 0, and so is not dereferenced.
LPWSTR CharLower(LPWSTR text) {
    if (isSingleCharacter(text)) return characterAsPointer(towlower(pointerAsCharacter(text)));
    return _wcslwr(text);
}

LPWSTR CharUpper(LPWSTR text) {
    if (isSingleCharacter(text)) return characterAsPointer(towupper(pointerAsCharacter(text)));
    return _wcsupr(text);
}

// Works by length alone, so zeros inside the buffer do not stop it and no terminator is needed.
DWORD CharLowerBuff(LPWSTR text, DWORD length) {
    if (!text) return 0;
    for (DWORD i = 0; i < length; ++i) text[i] = towlower(text[i]);
    return length;
}

DWORD CharUpperBuff(LPWSTR text, DWORD length) {
    if (!text) return 0;
    for (DWORD i = 0; i < length; ++i) text[i] = towupper(text[i]);
    return length;
}

BOOL IsCharAlpha(WCHAR c) { return iswalpha(c) ? TRUE : FALSE; }
BOOL IsCharAlphaNumeric(WCHAR c) { return iswalnum(c) ? TRUE : FALSE; }
BOOL IsCharUpper(WCHAR c) { return iswupper(c) ? TRUE : FALSE; }
BOOL IsCharLower(WCHAR c) { return iswlower(c) ? TRUE : FALSE; }
