// Wall-clock time, the TZ time zone, MS-DOS dates and the en-US date and time texts.
#include "plat/Time.h"

#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/LastError.h"
#include "plat/Text.h"
#include "plat/Tick.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace plat {
namespace {

// Time here travels as 64-bit FILETIME ticks of 100 ns since 1601, and the public calls turn them
// into calendar fields, local time, MS-DOS words or English text. systemTimeNow is the one source
// of the present moment: it reads the real clock unless a test has installed an override, whose
// shared state sits behind a mutex. Conversions pass through toTicks and fromTicks, which trust
// their input, so the public calls check ranges first. Zone offsets come from the C library, and
// the yearly daylight rules are worked out by probing it. Date and time texts are made by
// splitting a picture into tokens, then writing each field.
constexpr uint64_t kTicksPerMs = 10000;
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = 86400 * kTicksPerSecond;
// The top bit must be clear, so an accepted tick count also fits in int64_t for signed bias
// arithmetic. The end of kLastYear still lies below this limit.
constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFull;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's civil calendar algorithms).
constexpr int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of the year. January and
    // February therefore belong to the year before.
    y -= m <= 2;
    // Rounds down for negative years too, so yoe stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years or 146097 days. For 1970-01-01, y is 1969, era 4, yoe 369 and doy 306,
    // so doe is 135080 and 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int64_t year;
    unsigned month;
    unsigned day;
};
// The inverse of daysFromCivil: it finds the 400-year era, then the year, day and month inside it,
// still counting from March, and moves January and February back into the next calendar year at
// the end.
constexpr Civil civilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year does not
    // spill into the following year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Civil{static_cast<int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Negative (-134774), because 1601 precedes 1970. Subtracting it turns Unix days into FILETIME
// days, and adding it goes back.
constexpr int64_t kDaysTo1601 = daysFromCivil(1601, 1, 1);

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table directly.
unsigned daysInMonth(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool validDate(const SYSTEMTIME& st) {
    // The month is tested before daysInMonth runs, which keeps its table index in range.
    // wDayOfWeek is not looked at, so a wrong weekday does not make a date invalid.
    return st.wYear >= kFirstYear && st.wYear <= kLastYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= daysInMonth(st.wYear, st.wMonth);
}

bool validTimeOfDay(const SYSTEMTIME& st) {
    return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// 0 = Sunday, as in SYSTEMTIME; 1601-01-01 was a Monday.
WORD dayOfWeek(int64_t daysSince1601) { return static_cast<WORD>((daysSince1601 + 1) % 7); }

// Needs a date that passed validDate: a year before 1601 would make days negative and wrap in the
// unsigned arithmetic. The weekday field plays no part.
uint64_t toTicks(const SYSTEMTIME& st) {
    const int64_t days = daysFromCivil(st.wYear, st.wMonth, st.wDay) - kDaysTo1601;
    const uint64_t seconds = static_cast<uint64_t>(days) * 86400 + st.wHour * 3600u + st.wMinute * 60u + st.wSecond;
    return seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMs;
}

SYSTEMTIME fromTicks(uint64_t ticks) {
    const int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    // Splitting off whole days first leaves a remainder below 24 hours, from which each smaller
    // unit is a division and a modulus. Anything finer than a millisecond is dropped.
    const uint64_t inDay = ticks % kTicksPerDay;
    const Civil c = civilFromDays(days + kDaysTo1601);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(c.year);
    st.wMonth = static_cast<WORD>(c.month);
    st.wDay = static_cast<WORD>(c.day);
    st.wDayOfWeek = dayOfWeek(days);
    st.wHour = static_cast<WORD>(inDay / (3600 * kTicksPerSecond));
    st.wMinute = static_cast<WORD>(inDay / (60 * kTicksPerSecond) % 60);
    st.wSecond = static_cast<WORD>(inDay / kTicksPerSecond % 60);
    st.wMilliseconds = static_cast<WORD>(inDay / kTicksPerMs % 1000);
    return st;
}

// A test clock that keeps running: it stores a wall time and the tick count at which that time was
// set, and the present is the first plus the ticks elapsed since.
struct WallClockOverride {
    std::mutex lock;  // guards on, baseTicks and baseTickMs
    bool on = false;
    uint64_t baseTicks = 0;
    uint64_t baseTickMs = 0;
};
WallClockOverride& wallClock() {
    // Created on first use and not deleted, so code that asks for the time during static
    // destruction still finds a live mutex.
    static WallClockOverride* w = new WallClockOverride;
    return *w;
}

// The offset east of UTC and whether it is daylight time, at a Unix time, by the C library's TZ rules.
struct ZoneState {
    long offsetSeconds;
    bool daylight;
};
ZoneState zoneAt(int64_t unixSeconds) {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm local {};
    // A time the C library cannot convert is treated as UTC without daylight time.
    if (!localtime_r(&t, &local)) return ZoneState{0, false};
    // tm_isdst is negative when the library does not know, and that counts as standard time.
    return ZoneState{local.tm_gmtoff, local.tm_isdst > 0};
}

int64_t unixSecondsOf(uint64_t ticks) {
    // Both terms are cut to whole seconds before the subtraction. Times before 1970 come out
    // negative: 0 ticks gives -11644473600.
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kUnixEpochInFileTime / static_cast<int64_t>(kTicksPerSecond);
}

// The bias, in 100-ns ticks east of UTC, in force at a UTC FILETIME.
int64_t biasTicksAt(uint64_t utcTicks) {
    return static_cast<int64_t>(zoneAt(unixSecondsOf(utcTicks)).offsetSeconds) * static_cast<int64_t>(kTicksPerSecond);
}
// The offset in force now, whatever moment is being converted. The two local file time conversions
// share it, so they undo each other while the offset stays the same.
int64_t currentBiasTicks() { return biasTicksAt(systemTimeNow()); }

// Returns false so that callers can fail in one statement; it becomes FALSE in the BOOL functions
// and 0 in the text functions.
bool failInvalidParameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

}  // namespace

uint64_t systemTimeNow() {
    {
        auto& w = wallClock();
        std::lock_guard<std::mutex> g(w.lock);
        // The flag and both bases are read under one lock, so a concurrent install cannot mix old
        // and new values. If 250 ms of ticks have passed since install, the result is baseTicks +
        // 2500000.
        if (w.on) return w.baseTicks + (tickCount64() - w.baseTickMs) * kTicksPerMs;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return toU64(fileTimeFromUnix(now.tv_sec, now.tv_nsec));
}

void TestWallClock::install(const FILETIME& utcNow) {
    {
        // The lock ends with this block, before TestClock::advance is called. The mutex is not
        // recursive, so anything that call sets off which reads the time on this thread would
        // otherwise deadlock.
        auto& w = wallClock();
        std::lock_guard<std::mutex> g(w.lock);
        w.on = true;
        w.baseTicks = toU64(utcNow);
        w.baseTickMs = tickCount64();
    }
    // Setting the clock is a change of the test clock for those who follow it (the clock state publisher).
    if (TestClock::installed()) TestClock::advance(0);
}

void TestWallClock::install(const SYSTEMTIME& utcNow) {
    FILETIME ft{};
    // A date or time out of range leaves the wall clock as it was, and the failed conversion sets
    // the last error.
    if (SystemTimeToFileTime(&utcNow, &ft)) install(ft);
}

void TestWallClock::uninstall() {
    auto& w = wallClock();
    std::lock_guard<std::mutex> g(w.lock);
    // The bases keep their old values, which is harmless because they are read while on is set and
    // install writes them anew.
    w.on = false;
}

bool TestWallClock::installed() {
    auto& w = wallClock();
    std::lock_guard<std::mutex> g(w.lock);
    return w.on;
}

// ---- time zone -------------------------------------------------------------------------------------------------

namespace {

struct Transition {
    int64_t at;  // Unix seconds of the first second under the new rule
    ZoneState before;
    ZoneState after;
};

// The offset changes of a year, found by stepping a day at a time and narrowing each change to the second.
std::vector<Transition> transitionsOfYear(int year) {
    std::vector<Transition> found;
    const int64_t start = daysFromCivil(year, 1, 1) * 86400;
    const int64_t end = daysFromCivil(year + 1, 1, 1) * 86400;
    ZoneState previous = zoneAt(start);
    // The end is included, so a change during the last day of the year is found too. Days are
    // 86400-second steps from midnight UTC on 1 January, not local days.
    for (int64_t t = start + 86400; t <= end; t += 86400) {
        ZoneState current = zoneAt(t);
        if (current.offsetSeconds == previous.offsetSeconds && current.daylight == previous.daylight) continue;
        int64_t lo = t - 86400, hi = t;  // zoneAt(lo) == previous, zoneAt(hi) == current
        // Halves the day until lo and hi are neighbouring seconds, about 17 probes. The search
        // relies on lo keeping the previous state, which leaves hi as the first second under the
        // new one.
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            const ZoneState z = zoneAt(mid);
            if (z.offsetSeconds == previous.offsetSeconds && z.daylight == previous.daylight)
                lo = mid;
            else
                hi = mid;
        }
        found.push_back(Transition{hi, previous, current});
        // The next change is measured from this state, so results come out in time order and each
        // before matches the preceding after.
        previous = current;
    }
    return found;
}

// The yearly rule form of a transition: month, weekday, its week in the month (5 = last) and the wall-clock time
// under the rule that ends there.
SYSTEMTIME ruleDate(const Transition& t) {
    // Uses the offset before the change, because the rule names the time clocks show as it
    // arrives. A change at 07:00 UTC from an offset of -18000 seconds is written as 02:00.
    const int64_t localSeconds = t.at + t.before.offsetSeconds;
    const uint64_t ticks = static_cast<uint64_t>(localSeconds - kDaysTo1601 * 86400) * kTicksPerSecond;
    const SYSTEMTIME local = fromTicks(ticks);
    // wYear stays 0, which in TIME_ZONE_INFORMATION marks a rule that recurs yearly instead of a
    // fixed date.
    SYSTEMTIME rule{};
    rule.wMonth = local.wMonth;
    rule.wDayOfWeek = local.wDayOfWeek;
    // A weekday is the last of its kind if a week later falls outside the month. In a 31-day
    // month, day 25 gives 32 > 31 and becomes week 5, while day 24 stays week 4 and day 10 is week
    // 2.
    const bool lastOfMonth = local.wDay + 7u > daysInMonth(local.wYear, local.wMonth);
    rule.wDay = lastOfMonth ? 5 : static_cast<WORD>((local.wDay - 1) / 7 + 1);
    rule.wHour = local.wHour;
    rule.wMinute = local.wMinute;
    rule.wSecond = local.wSecond;
    return rule;
}

void copyName(WCHAR (&target)[32], const char* name) {
    const wstring wide = fromUtf8(name ? name : "");
    // Longer names are cut to 31 units, which leaves room for the terminator in the 32-unit field.
    const size_t n = std::min<size_t>(wide.size(), 31);
    wide.copy(target, n);
    target[n] = 0;
}

}  // namespace

}  // namespace plat

void GetSystemTime(LPSYSTEMTIME systemTime) {
    if (systemTime) *systemTime = plat::fromTicks(plat::systemTimeNow());
}

void GetLocalTime(LPSYSTEMTIME localTime) {
    if (!localTime) return;
    // The clock is read once, so the offset applied is the one in force at the very moment
    // reported, even next to a daylight change.
    const uint64_t now = plat::systemTimeNow();
    *localTime = plat::fromTicks(static_cast<uint64_t>(static_cast<int64_t>(now) + plat::biasTicksAt(now)));
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime) {
    if (fileTime) *fileTime = plat::toFileTime(plat::systemTimeNow());
}

// Checks everything before writing, so on failure the output is untouched and the last error is
// ERROR_INVALID_PARAMETER. The supplied weekday is ignored.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
    if (!systemTime || !fileTime || !plat::validDate(*systemTime) || !plat::validTimeOfDay(*systemTime))
        return plat::failInvalidParameter();
    *fileTime = plat::toFileTime(plat::toTicks(*systemTime));
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    if (!fileTime || !systemTime || plat::toU64(*fileTime) > plat::kLargestFileTime)
        return plat::failInvalidParameter();
    *systemTime = plat::fromTicks(plat::toU64(*fileTime));
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    if (!fileTime || !localFileTime) return plat::failInvalidParameter();
    // Signed arithmetic lets a result before 1601 show up as negative and be refused: west of UTC,
    // a file time of 0 has no local form.
    const int64_t local = static_cast<int64_t>(plat::toU64(*fileTime)) + plat::currentBiasTicks();
    if (local < 0 || static_cast<uint64_t>(local) > plat::kLargestFileTime) return plat::failInvalidParameter();
    *localFileTime = plat::toFileTime(static_cast<uint64_t>(local));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
    if (!localFileTime || !fileTime) return plat::failInvalidParameter();
    const int64_t utc = static_cast<int64_t>(plat::toU64(*localFileTime)) - plat::currentBiasTicks();
    if (utc < 0 || static_cast<uint64_t>(utc) > plat::kLargestFileTime) return plat::failInvalidParameter();
    *fileTime = plat::toFileTime(static_cast<uint64_t>(utc));
    return TRUE;
}

// Both pointers must be valid, as they are read without a check. The halves are joined into one
// unsigned value, so a set top bit compares as large, not negative.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second) {
    const uint64_t a = plat::toU64(*first);
    const uint64_t b = plat::toU64(*second);
    return a < b ? -1 : (a > b ? 1 : 0);
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    *info = TIME_ZONE_INFORMATION{};
    // Loads the TZ rules and fills tzname, which is read below; localtime_r alone is not required
    // to set those names.
    tzset();
    const int64_t now = plat::unixSecondsOf(plat::systemTimeNow());
    const plat::ZoneState current = plat::zoneAt(now);
    const int year = static_cast<int>(plat::civilFromDays(now / 86400).year);

    // Starts from the present offset, which stands for zones without daylight changes. A daylight
    // transition replaces it with the offset on its standard side, so Bias describes standard time
    // even in summer.
    long standardOffset = current.offsetSeconds;
    bool haveDaylightStart = false, haveDaylightEnd = false;
    for (const auto& t : plat::transitionsOfYear(year)) {
        // Changes of offset that do not switch the daylight flag match neither branch and yield no
        // rule. The order of the two switches does not matter, so years that begin in daylight
        // time work as well.
        if (t.after.daylight && !t.before.daylight) {
            info->DaylightDate = plat::ruleDate(t);
            // Biases are minutes to add to local time to reach UTC, the opposite sign to
            // offsetSeconds. An hour forward gives -60 here, and a standard offset of -18000
            // seconds gives a Bias of 300.
            info->DaylightBias = -static_cast<LONG>((t.after.offsetSeconds - t.before.offsetSeconds) / 60);
            standardOffset = t.before.offsetSeconds;
            haveDaylightStart = true;
        } else if (!t.after.daylight && t.before.daylight) {
            info->StandardDate = plat::ruleDate(t);
            standardOffset = t.after.offsetSeconds;
            haveDaylightEnd = true;
        }
    }
    info->Bias = -static_cast<LONG>(standardOffset / 60);
    plat::copyName(info->StandardName, tzname[0]);
    plat::copyName(info->DaylightName, tzname[1]);
    // A year with just one of the two switches cannot be expressed as a yearly pair, so the
    // half-filled rule is cleared. Bias and the names remain valid.
    if (!haveDaylightStart || !haveDaylightEnd) {
        info->StandardDate = info->DaylightDate = SYSTEMTIME{};
        info->DaylightBias = 0;
        return TIME_ZONE_ID_UNKNOWN;
    }
    return current.daylight ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, LPFILETIME fileTime) {
    if (!fileTime) return plat::failInvalidParameter();
    SYSTEMTIME st{};
    // The date word holds 7 bits of years since 1980, 4 of month and 5 of day. 0x5021 gives 40, 1
    // and 1, which is 2020-01-01.
    st.wYear = static_cast<WORD>(1980 + (dosDate >> 9));
    st.wMonth = static_cast<WORD>((dosDate >> 5) & 0x0F);
    st.wDay = static_cast<WORD>(dosDate & 0x1F);
    st.wHour = static_cast<WORD>(dosTime >> 11);
    st.wMinute = static_cast<WORD>((dosTime >> 5) & 0x3F);
    // Seconds are stored in units of two, so the 5-bit field can reach 62.
    st.wSecond = static_cast<WORD>((dosTime & 0x1F) * 2);
    // Leaves range checking to this call: a month or day of 0, an hour above 23 or a seconds field
    // of 30 or 31 fails here.
    return SystemTimeToFileTime(&st, fileTime);
}

BOOL FileTimeToDosDateTime(const FILETIME* fileTime, LPWORD dosDate, LPWORD dosTime) {
    SYSTEMTIME st{};
    // A null fileTime is caught inside FileTimeToSystemTime, so it needs no test of its own.
    if (!dosDate || !dosTime || !FileTimeToSystemTime(fileTime, &st)) return plat::failInvalidParameter();
    // Seven bits of year reach 1980 + 127 = 2107. Odd seconds are rounded down when packed, so 59
    // is stored as 29 and reads back as 58.
    if (st.wYear < 1980 || st.wYear > 2107) return plat::failInvalidParameter();
    *dosDate = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    *dosTime = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
    return TRUE;
}

// ---- date and time texts ---------------------------------------------------------------------------------------

namespace plat {
namespace {

// Indexed by the result of dayOfWeek, so Sunday must stay first. The month tables are indexed by
// month minus one.
constexpr const char16_t* kDayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday"};
constexpr const char16_t* kDayAbbreviations[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
constexpr const char16_t* kMonthNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                           u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr const char16_t* kMonthAbbreviations[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                   u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

constexpr const char16_t* kShortDatePicture = u"M/d/yyyy";
constexpr const char16_t* kLongDatePicture = u"dddd, MMMM dd, yyyy";
constexpr const char16_t* kYearMonthPicture = u"MMMM yyyy";
constexpr const char16_t* kTimePicture = u"h:mm:ss tt";
constexpr const char16_t* kDatePictureLetters = u"dMyg";
constexpr const char16_t* kTimePictureLetters = u"hHmst";

// The flags GetDateFormat accepts; any other bit is an error. The calendar, reading order and user
// override flags pass the check but do not alter the text.
constexpr DWORD kDateFlags = DATE_SHORTDATE | DATE_LONGDATE | DATE_USE_ALT_CALENDAR | DATE_YEARMONTH |
                             DATE_LTRREADING | DATE_RTLREADING | LOCALE_NOUSEROVERRIDE;
constexpr DWORD kTimeFlags = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT |
                             LOCALE_NOUSEROVERRIDE;

// A picture split into fields ("dd", "tt") and literal text.
struct PictureToken {
    char16_t letter;  // 0 for literal text
    // The length of the letter's run, which selects the field's form, as in "M" against "MMMM". It
    // is 0 for literal text.
    size_t count;
    wstring text;
};

std::vector<PictureToken> parsePicture(wstring_view picture, wstring_view fieldLetters) {
    std::vector<PictureToken> tokens;
    // Extends the current literal if there is one, so text between two fields is a single token.
    // dropTimeFields relies on this to remove a whole separator at once.
    auto appendLiteral = [&](char16_t c) {
        if (tokens.empty() || tokens.back().letter != 0) tokens.push_back(PictureToken{0, 0, {}});
        tokens.back().text.push_back(c);
    };
    for (size_t i = 0; i < picture.size();) {
        const char16_t c = picture[i];
        if (c == u'\'') {
            // Inside quotes, letters lose their field meaning and a doubled quote stands for one.
            // "h 'o''clock'" becomes the field h and the literal " o'clock". A quote that is never
            // closed runs to the end of the picture.
            for (++i; i < picture.size(); ++i) {
                if (picture[i] != u'\'') {
                    appendLiteral(picture[i]);
                } else if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
                    appendLiteral(u'\'');
                    ++i;
                } else {
                    break;
                }
            }
            ++i;  // the closing quote
        } else if (fieldLetters.find(c) != wstring_view::npos) {
            size_t n = 1;
            while (i + n < picture.size() && picture[i + n] == c) ++n;
            tokens.push_back(PictureToken{c, n, {}});
            i += n;
        } else {
            appendLiteral(c);
            ++i;
        }
    }
    return tokens;
}

wstring number(unsigned value, size_t minDigits) {
    wstring digits = fromUtf8(std::to_string(value));
    // Pads with zeros but never shortens: 7 with two digits gives "07", and 2024 would stay
    // "2024".
    if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), u'0');
    return digits;
}

// The weekday comes as a separate argument, worked out from the date, so st.wDayOfWeek is not
// used. st must have a valid month, as it indexes the name tables.
wstring dateField(const PictureToken& token, const SYSTEMTIME& st, WORD weekday) {
    switch (token.letter) {
        case u'd':
            if (token.count <= 2) return number(st.wDay, token.count);
            return token.count == 3 ? kDayAbbreviations[weekday] : kDayNames[weekday];
        case u'M':
            if (token.count <= 2) return number(st.wMonth, token.count);
            return token.count == 3 ? kMonthAbbreviations[st.wMonth - 1] : kMonthNames[st.wMonth - 1];
        case u'y':
            // For 2005, "y" gives "5", "yy" gives "05", and three or more letters give "2005".
            return token.count <= 2 ? number(st.wYear % 100, token.count) : number(st.wYear, 4);
        default:
            // Reached for the era letter g, the one remaining letter in kDatePictureLetters; its
            // count makes no difference.
            return u"A.D.";
    }
}

wstring timeField(const PictureToken& token, const SYSTEMTIME& st, bool force24) {
    const size_t digits = token.count >= 2 ? 2 : 1;
    switch (token.letter) {
        case u'h':
            // Maps 0 and 12 to 12, and 13 to 1. With the 24-hour flag, h falls through and is
            // written like H.
            if (!force24) return number(st.wHour % 12 == 0 ? 12 : st.wHour % 12, digits);
            [[fallthrough]];
        case u'H':
            return number(st.wHour, digits);
        case u'm':
            return number(st.wMinute, digits);
        case u's':
            return number(st.wSecond, digits);
        default:
            // The count also sets the marker's length: "t" gives "A" or "P", and "tt" or longer
            // gives "AM" or "PM".
            return wstring(st.wHour < 12 ? u"AM" : u"PM").substr(0, digits);
    }
}

// Leaves out the fields the flags remove, each with the separator that joins it to what it follows (or, for a
// leading field, to what comes after it), so "h:mm:ss tt" without seconds reads "h:mm tt".
std::vector<PictureToken> dropTimeFields(std::vector<PictureToken> tokens, DWORD flags) {
    auto dropped = [&](const PictureToken& t) {
        return (t.letter == u's' && (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS))) ||
               (t.letter == u'm' && (flags & TIME_NOMINUTESORSECONDS)) ||
               (t.letter == u't' && (flags & TIME_NOTIMEMARKER));
    };
    std::vector<PictureToken> kept;
    // Set when a dropped field had no field before it, so the text after it goes instead: "tt
    // h:mm" without the marker becomes "h:mm".
    bool dropNextLiteral = false;
    for (auto& token : tokens) {
        if (token.letter == 0) {
            if (!dropNextLiteral) kept.push_back(std::move(token));
            dropNextLiteral = false;
            continue;
        }
        if (!dropped(token)) {
            kept.push_back(std::move(token));
            dropNextLiteral = false;
            continue;
        }
        // Looks for a kept field, not just any kept token, because literal text at the start is a
        // prefix and not a separator. Without minutes and seconds, "h:mm:ss tt" loses both colons
        // and leaves "h tt".
        const bool hasFieldBefore =
            std::any_of(kept.begin(), kept.end(), [](const PictureToken& t) { return t.letter != 0; });
        if (hasFieldBefore && !kept.empty() && kept.back().letter == 0)
            kept.pop_back();
        else if (!hasFieldBefore)
            dropNextLiteral = true;
    }
    return kept;
}

// Sizes count the terminator, so "2:05 PM" needs 8. A cchOut of 0 asks for the size without
// touching out, and a buffer that is too small gets nothing written and returns 0.
int deliver(const wstring& text, LPWSTR out, int cchOut) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (cchOut == 0) return needed;
    if (cchOut < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    text.copy(out, text.size());
    out[text.size()] = 0;
    return needed;
}

// A null buffer is acceptable when the size is 0, which is the size query that deliver answers.
bool badBuffer(LPWSTR out, int cchOut) { return cchOut < 0 || (cchOut > 0 && !out); }

SYSTEMTIME localNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return st;
}

}  // namespace
}  // namespace plat

int GetDateFormat(LCID, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int cchOut) {
    using namespace plat;
    if (badBuffer(out, cchOut)) return failInvalidParameter();
    const DWORD pictureFlags = flags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
    // Refuses unknown flags, a picture flag beside an explicit format, and more than one picture
    // flag. Clearing the lowest set bit leaves something over just when two or more were set.
    if ((flags & ~kDateFlags) || (format && pictureFlags) || (pictureFlags & (pictureFlags - 1))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const SYSTEMTIME st = date ? *date : localNow();
    // Runs before the weekday and month look-ups, which need a real date. The time of day is not
    // checked, as no date field shows it.
    if (!validDate(st)) return failInvalidParameter();
    // Calculated from the date, so a wrong or unset wDayOfWeek from the caller does not reach the
    // text.
    const WORD weekday = dayOfWeek(daysFromCivil(st.wYear, st.wMonth, st.wDay) - kDaysTo1601);

    // Without a format or picture flag the short picture is used. 2024-03-05 gives "3/5/2024", and
    // the long picture gives "Tuesday, March 05, 2024".
    wstring_view picture = format ? view(format)
                           : (flags & DATE_LONGDATE) ? kLongDatePicture
                           : (flags & DATE_YEARMONTH) ? kYearMonthPicture
                                                      : kShortDatePicture;
    wstring text;
    for (const auto& token : parsePicture(picture, kDatePictureLetters))
        text += token.letter ? dateField(token, st, weekday) : token.text;
    return deliver(text, out, cchOut);
}

int GetTimeFormat(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int cchOut) {
    using namespace plat;
    if (badBuffer(out, cchOut)) return failInvalidParameter();
    if (flags & ~kTimeFlags) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const SYSTEMTIME st = time ? *time : localNow();
    // The date part is not checked, so a caller may leave it zero and fill in just the time.
    if (!validTimeOfDay(st)) return failInvalidParameter();

    // Changes the hour but not the marker: with the default picture 14:05:09 becomes "14:05:09
    // PM", unless TIME_NOTIMEMARKER is given too.
    const bool force24 = flags & TIME_FORCE24HOURFORMAT;
    wstring text;
    const auto tokens = parsePicture(format ? view(format) : kTimePicture, kTimePictureLetters);
    for (const auto& token : dropTimeFields(tokens, flags))
        text += token.letter ? timeField(token, st, force24) : token.text;
    return deliver(text, out, cchOut);
}
