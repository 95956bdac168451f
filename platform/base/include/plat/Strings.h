// The C runtime and Win32 string helpers the programs call, over UTF-16 (char16_t) text.
//
// The C library declares wcslen, wcschr, towlower ... for wchar_t; these are overloads for char16_t beside them,
// so a call with u"" text or TCHAR buffers picks these. Case mapping is Unicode's simple mapping of the Basic
// Multilingual Plane (plat/CaseFold.h): the locale is fixed to en-US.
// Number parsing follows the Windows C runtime: long is 32 bits, so wcstol/_wtol clamp at 32 bits.
#pragma once

#include "plat/Types.h"

#include <cwchar>
#include <cwctype>

// Lengths, copies and comparisons (C runtime names).
size_t wcslen(const char16_t* text);
size_t wcsnlen(const char16_t* text, size_t maxCount);
char16_t* wcscpy(char16_t* dest, const char16_t* src);
// Copies at most count characters and pads with NULs up to count; no NUL when src is count long or longer.
char16_t* wcsncpy(char16_t* dest, const char16_t* src, size_t count);
char16_t* wcscat(char16_t* dest, const char16_t* src);
// Appends at most count characters, then a NUL.
char16_t* wcsncat(char16_t* dest, const char16_t* src, size_t count);
int wcscmp(const char16_t* a, const char16_t* b);
int wcsncmp(const char16_t* a, const char16_t* b, size_t count);
// Compare as if both were lowercase (towlower), character by character.
int _wcsicmp(const char16_t* a, const char16_t* b);
int _wcsnicmp(const char16_t* a, const char16_t* b, size_t count);
inline int wcsicmp(const char16_t* a, const char16_t* b) { return _wcsicmp(a, b); }
inline int wcsnicmp(const char16_t* a, const char16_t* b, size_t count) { return _wcsnicmp(a, b, count); }

// Searching.
const char16_t* wcschr(const char16_t* text, char16_t c);
char16_t* wcschr(char16_t* text, char16_t c);
const char16_t* wcsrchr(const char16_t* text, char16_t c);
char16_t* wcsrchr(char16_t* text, char16_t c);
const char16_t* wcsstr(const char16_t* text, const char16_t* part);
char16_t* wcsstr(char16_t* text, const char16_t* part);
const char16_t* wcspbrk(const char16_t* text, const char16_t* set);
char16_t* wcspbrk(char16_t* text, const char16_t* set);
size_t wcsspn(const char16_t* text, const char16_t* set);
size_t wcscspn(const char16_t* text, const char16_t* set);
// The ISO form keeps its position in *context; the older two-argument form keeps it per thread.
char16_t* wcstok(char16_t* text, const char16_t* delimiters, char16_t** context);
char16_t* wcstok(char16_t* text, const char16_t* delimiters);

// In-place case change and heap copies (free the copy with free()).
char16_t* _wcslwr(char16_t* text);
char16_t* _wcsupr(char16_t* text);
char16_t* _wcsdup(const char16_t* text);

// Number parsing: leading white space, an optional sign, digits. Out of range clamps and sets errno to ERANGE.
// end receives the first character not used, or text itself when no number was found.
LONG wcstol(const char16_t* text, char16_t** end, int base);
ULONG wcstoul(const char16_t* text, char16_t** end, int base);
int64_t _wcstoi64(const char16_t* text, char16_t** end, int base);
uint64_t _wcstoui64(const char16_t* text, char16_t** end, int base);
inline long long wcstoll(const char16_t* text, char16_t** end, int base) { return _wcstoi64(text, end, base); }
inline unsigned long long wcstoull(const char16_t* text, char16_t** end, int base) {
    return _wcstoui64(text, end, base);
}
double wcstod(const char16_t* text, char16_t** end);
int _wtoi(const char16_t* text);
LONG _wtol(const char16_t* text);
int64_t _wtoi64(const char16_t* text);
double _wtof(const char16_t* text);

// Number to text in radix 2-36 with lowercase letters; a minus sign only for negative values in radix 10.
// The buffer needs 33 characters for the 32-bit forms and 65 for the 64-bit ones.
char16_t* _itow(int value, char16_t* buffer, int radix);
char16_t* _ltow(LONG value, char16_t* buffer, int radix);
char16_t* _ultow(ULONG value, char16_t* buffer, int radix);
char16_t* _i64tow(int64_t value, char16_t* buffer, int radix);
char16_t* _ui64tow(uint64_t value, char16_t* buffer, int radix);

// Character classes and case.
char16_t towlower(char16_t c);
char16_t towupper(char16_t c);
int iswalpha(char16_t c);
int iswdigit(char16_t c);
int iswalnum(char16_t c);
int iswxdigit(char16_t c);
int iswspace(char16_t c);
int iswupper(char16_t c);
int iswlower(char16_t c);
int iswpunct(char16_t c);
int iswcntrl(char16_t c);

// Win32 names.
int lstrlen(LPCWSTR text);
LPWSTR lstrcpy(LPWSTR dest, LPCWSTR src);
// Copies at most maxChars - 1 characters and always ends with a NUL.
LPWSTR lstrcpyn(LPWSTR dest, LPCWSTR src, int maxChars);
LPWSTR lstrcat(LPWSTR dest, LPCWSTR src);
// Word-sort comparisons in the user's locale (as CompareString), answered as <0, 0, >0.
int lstrcmp(LPCWSTR a, LPCWSTR b);
int lstrcmpi(LPCWSTR a, LPCWSTR b);
#define lstrlenW lstrlen
#define lstrcpyW lstrcpy
#define lstrcpynW lstrcpyn
#define lstrcatW lstrcat
#define lstrcmpW lstrcmp
#define lstrcmpiW lstrcmpi

// A pointer whose upper bits are zero stands for one character, which is changed and returned in the low word.
LPWSTR CharLower(LPWSTR text);
LPWSTR CharUpper(LPWSTR text);
DWORD CharLowerBuff(LPWSTR text, DWORD length);
DWORD CharUpperBuff(LPWSTR text, DWORD length);
BOOL IsCharAlpha(WCHAR c);
BOOL IsCharAlphaNumeric(WCHAR c);
BOOL IsCharUpper(WCHAR c);
BOOL IsCharLower(WCHAR c);
#define CharLowerW CharLower
#define CharUpperW CharUpper
#define CharLowerBuffW CharLowerBuff
#define CharUpperBuffW CharUpperBuff
#define IsCharAlphaW IsCharAlpha
#define IsCharAlphaNumericW IsCharAlphaNumeric
#define IsCharUpperW IsCharUpper
#define IsCharLowerW IsCharLower

// CompareString: every locale sorts as en-US. Letters compare first without accents and case, then by accent,
// then by case (lowercase first); digits sort before letters and punctuation before digits. In the default word
// sort the hyphen and the apostrophe only break ties; SORT_STRINGSORT makes them ordinary symbols.
#define LOCALE_NEUTRAL 0x0000u
#define LOCALE_INVARIANT 0x007Fu
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define NORM_IGNORECASE 0x00000001
#define NORM_IGNORENONSPACE 0x00000002
#define NORM_IGNORESYMBOLS 0x00000004
#define NORM_IGNOREKANATYPE 0x00010000
#define NORM_IGNOREWIDTH 0x00020000
#define SORT_STRINGSORT 0x00001000
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3
// count -1 means NUL-terminated. Returns 0 with the last error set on bad arguments.
int CompareString(LCID locale, DWORD flags, LPCWSTR a, int countA, LPCWSTR b, int countB);
#define CompareStringW CompareString
// With LCMAP_SORTKEY (and CompareString's flags): the sort key of the text as bytes into destination, whose
// destinationCount is in bytes, ended by a 0 byte; keys compared byte by byte order as CompareString orders their
// texts. Returns the bytes written with the 0, or with destinationCount 0 the bytes needed. No other mapping.
#define LCMAP_SORTKEY 0x00000400
int LCMapString(LCID locale, DWORD flags, LPCWSTR source, int sourceCount, LPWSTR destination, int destinationCount);
#define LCMapStringW LCMapString

// Code pages: CP_ACP (and 1252) is Windows-1252, CP_UTF8 is UTF-8. A count of -1 includes the NUL; an output size
// of 0 asks for the size needed; a buffer too small fails with ERROR_INSUFFICIENT_BUFFER. Characters that
// Windows-1252 lacks become the default character ('?'), never a look-alike.
#define CP_ACP 0
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_COMPOSITECHECK 0x00000200
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcBytes, LPWSTR dest, int destChars);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcChars, LPSTR dest, int destBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

// The TCHAR names (TCHAR is WCHAR).
#define _tcslen wcslen
#define _tcsnlen wcsnlen
#define _tcscpy wcscpy
#define _tcsncpy wcsncpy
#define _tcscat wcscat
#define _tcsncat wcsncat
#define _tcscmp wcscmp
#define _tcsncmp wcsncmp
#define _tcsicmp _wcsicmp
#define _tcsnicmp _wcsnicmp
#define _tcschr wcschr
#define _tcsrchr wcsrchr
#define _tcsstr wcsstr
#define _tcspbrk wcspbrk
#define _tcsspn wcsspn
#define _tcscspn wcscspn
#define _tcstok wcstok
#define _tcslwr _wcslwr
#define _tcsupr _wcsupr
#define _tcsdup _wcsdup
#define _tcstol wcstol
#define _tcstoul wcstoul
#define _tcstoi64 _wcstoi64
#define _tcstoui64 _wcstoui64
#define _tcstod wcstod
#define _ttoi _wtoi
#define _ttol _wtol
#define _ttoi64 _wtoi64
#define _tstoi _wtoi
#define _tstol _wtol
#define _tstoi64 _wtoi64
#define _ttof _wtof
#define _tstof _wtof
#define _itot _itow
#define _ltot _ltow
#define _ultot _ultow
#define _i64tot _i64tow
#define _ui64tot _ui64tow
#define _totlower towlower
#define _totupper towupper
#define _istalpha iswalpha
#define _istdigit iswdigit
#define _istalnum iswalnum
#define _istxdigit iswxdigit
#define _istspace iswspace
#define _istupper iswupper
#define _istlower iswlower
#define _istpunct iswpunct
#define _istcntrl iswcntrl
