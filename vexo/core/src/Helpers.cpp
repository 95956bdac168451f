// Text comparisons, size texts, durations, dates and file-time differences.
#include "Helpers.h"

#include "Settings.h"

#include "plat/FileTimeMath.h"
#include "plat/Format.h"
#include "plat/Strings.h"
#include "plat/Time.h"

#include <algorithm>

namespace {

constexpr ULONGLONG kFileTimeUnitsPerSecond = 10000000;

int compareResultOf(int compareString) {
    switch (compareString) {
    case CSTR_LESS_THAN: return -1;
    case CSTR_EQUAL: return 0;
    default: return 1;  // greater, or the comparison failed
    }
}

}  // namespace

bool EqualTextNoCase(plat::wstring_view a, plat::wstring_view b) {
    return a.size() == b.size() && (a.empty() || _wcsnicmp(a.data(), b.data(), a.size()) == 0);
}

int CompareTextNoCase(LPCTSTR a, LPCTSTR b) {
    return compareResultOf(CompareString(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1));
}

int CompareTextNoCaseN(LPCTSTR a, LPCTSTR b, size_t n) {
    if (!a || !b) return 1;
    // Counts beyond a text's NUL would compare what lies behind it.
    const int countA = static_cast<int>(std::min<size_t>(wcsnlen(a, n), 0x7FFFFFFF));
    const int countB = static_cast<int>(std::min<size_t>(wcsnlen(b, n), 0x7FFFFFFF));
    if (countA == 0 && countB == 0) return 0;
    return compareResultOf(CompareString(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, countA, b, countB));
}

BOOL MatchExtensionList(LPCTSTR list, LPCTSTR word) {
    if (!list || !word) return FALSE;
    const plat::wstring_view wanted = plat::view(word);
    plat::wstring_view rest = plat::view(list);
    for (;;) {
        const size_t blank = rest.find(u' ');
        if (EqualTextNoCase(rest.substr(0, blank), wanted)) return TRUE;
        if (blank == plat::wstring_view::npos) return FALSE;
        rest.remove_prefix(blank + 1);
    }
}

float ScaleSize(ULONGLONG bytes, LPCTSTR* unit) {
    static const LPCTSTR units[] = {u"B", u"KB", u"MB", u"GB"};
    double value = static_cast<double>(bytes);
    size_t divisions = 0;
    while (value > 9999.0) {
        value *= 1.0 / 1024.0;
        ++divisions;
    }
    if (unit) *unit = divisions < std::size(units) ? units[divisions] : u"?";
    return static_cast<float>(value);
}

CString FormatByteCount(ULONGLONG bytes) {
    plat::wstring groups;
    do {
        const unsigned group = static_cast<unsigned>(bytes % 1000);
        bytes /= 1000;
        WCHAR digits[8];
        swprintf(digits, bytes ? u"%03u" : u"%u", group);
        groups.insert(0, bytes ? plat::wstring(u",") + digits : plat::wstring(digits));
    } while (bytes);
    return CString(groups + u" B");
}

CString FormatSizeText(ULONGLONG bytes) {
    if (g_Settings.General.bBytes) return FormatByteCount(bytes);
    LPCTSTR unit = nullptr;
    const float value = ScaleSize(bytes, &unit);
    CString text;
    text.Format(u"%.*g %s", value > 999.0f ? 4 : 3, static_cast<double>(value), unit);
    return text;
}

void FormatSizeText(CString& out, ULONGLONG bytes) { out = FormatSizeText(bytes); }

CString FormatDuration(DWORD seconds) {
    CString text;
    text.Format(u"%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
    return text;
}

void FormatDateTime(const SYSTEMTIME& time, LPTSTR dateText, LPTSTR timeText, BOOL withSeconds) {
    if (dateText && GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, dateText,
                                  kDateTimeTextChars) == 0)
        dateText[0] = 0;
    if (timeText && GetTimeFormat(LOCALE_USER_DEFAULT, withSeconds ? 0 : TIME_NOSECONDS, &time, nullptr, timeText,
                                  kDateTimeTextChars) == 0)
        timeText[0] = 0;
}

void FormatFileTime(const FILETIME& time, LPTSTR dateText, LPTSTR timeText, BOOL withSeconds) {
    SYSTEMTIME calendar{};
    if (!FileTimeToSystemTime(&time, &calendar)) {
        if (dateText) dateText[0] = 0;
        if (timeText) timeText[0] = 0;
        return;
    }
    FormatDateTime(calendar, dateText, timeText, withSeconds);
}

ULONGLONG FileTimeDiffSeconds(const FILETIME& a, const FILETIME& b) {
    const ULONGLONG later = plat::toU64(a);
    const ULONGLONG earlier = plat::toU64(b);
    // An earlier a would wrap to an age of thousands of years.
    return later > earlier ? (later - earlier) / kFileTimeUnitsPerSecond : 0;
}

ULONGLONG FileTimeDiffDays(const FILETIME& a, const FILETIME& b) { return FileTimeDiffSeconds(a, b) / 60 / 60 / 24; }
