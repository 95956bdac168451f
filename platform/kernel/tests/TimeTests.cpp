// Time conversions, the TZ time zone, MS-DOS dates and the en-US date and time texts.
#include "plat/Time.h"
#include "plat/ClockWatch.h"

#include "plat/Errors.h"
#include "plat/FileTimeMath.h"
#include "plat/LastError.h"
#include "plat/Text.h"
#include "plat/Tick.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <poll.h>

namespace {

// Leaves wDayOfWeek at 0 and checks nothing, so the tests can also build times that do not exist.
SYSTEMTIME makeTime(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                    WORD ms = 0) {
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    st.wMilliseconds = ms;
    return st;
}

// For times that are expected to be valid. A failed conversion is reported as a test failure and
// yields whatever the zeroed value holds.
FILETIME fileTimeOf(const SYSTEMTIME& st) {
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return ft;
}

std::string utf8(const std::u16string& s) { return plat::toUtf8(s); }

// Sets TZ (and the test wall clock, when asked) for one test and puts both back afterwards.
class ZoneScope {
public:
    // The old value is copied before setenv, because the pointer from getenv need not survive the
    // change. tzset then makes the C library take up the new zone.
    ZoneScope(const char* tz, std::optional<SYSTEMTIME> utcNow = std::nullopt) {
        if (const char* old = std::getenv("TZ")) m_saved = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
        if (utcNow) plat::TestWallClock::install(*utcNow);
    }
    // The wall clock is uninstalled even if this scope installed none, so a scope nested in
    // another would also remove the outer one's clock.
    ~ZoneScope() {
        plat::TestWallClock::uninstall();
        if (m_saved)
            ::setenv("TZ", m_saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is not the same as TZ set to an empty string.
    std::optional<std::string> m_saved;
};

// In TZ strings the offset counts hours west of Greenwich, so EST5 is UTC-5. M3.2.0 is the second
// Sunday in March, and a change without a time of its own happens at 02:00.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// The minus sign means east of Greenwich, week 5 the last one of the month, and /3 a change at
// 03:00 local time.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// In the southern hemisphere daylight time starts in October and ends in April, so it spans the
// turn of the year.
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

TEST(SystemTimeConversion, RoundTripsAndComputesTheWeekday) {
    struct Case {
        SYSTEMTIME st;
        uint64_t fileTime;  // 0: not checked
        WORD weekday;
    };
    // File times count 100 ns steps from 1601, so 1970 is 134774 days × 86400 s × 10000000. The
    // first case really has file time 0, which is also the mark for "not checked"; it is covered
    // by the round trip. 2000 is a leap year and 2100 is not. Weekdays count from Sunday as 0.
    const Case cases[] = {
        {makeTime(1601, 1, 1), 0, 1},
        {makeTime(1970, 1, 1), 116444736000000000ull, 4},
        {makeTime(2000, 2, 29, 23, 59, 59, 999), 0, 2},
        {makeTime(2009, 3, 5, 14, 7, 9, 250), 0, 4},
        {makeTime(2100, 3, 1), 0, 1},
        {makeTime(30827, 12, 31, 23, 59, 59, 999), 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.st.wYear);
        const FILETIME ft = fileTimeOf(c.st);
        if (c.fileTime) {
            EXPECT_EQ(plat::toU64(ft), c.fileTime);
        }
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.st.wYear);
        EXPECT_EQ(back.wMonth, c.st.wMonth);
        EXPECT_EQ(back.wDay, c.st.wDay);
        EXPECT_EQ(back.wHour, c.st.wHour);
        EXPECT_EQ(back.wMinute, c.st.wMinute);
        EXPECT_EQ(back.wSecond, c.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
        // The input carried 0 here, so the right weekday can only come from the conversion.
        EXPECT_EQ(back.wDayOfWeek, c.weekday);
    }
}

TEST(SystemTimeConversion, RejectsTimesThatDoNotExist) {
    // Each entry has one field just outside its range: 2024 has a 29 February but no 30th, 1900
    // was no leap year, and 1600 lies before the first file time.
    const SYSTEMTIME cases[] = {
        makeTime(2024, 13, 1),          makeTime(2024, 0, 1),          makeTime(2024, 2, 30),
        makeTime(1900, 2, 29),          makeTime(2023, 4, 31),         makeTime(2023, 1, 0),
        makeTime(1600, 12, 31),         makeTime(2023, 1, 1, 24),      makeTime(2023, 1, 1, 0, 60),
        makeTime(2023, 1, 1, 0, 0, 60), makeTime(2023, 1, 1, 0, 0, 0, 1000),
    };
    for (const auto& st : cases) {
        SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                                        << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
        // Marked with recognisable halves, because a refused conversion must leave the caller's
        // value untouched.
        FILETIME ft{0x12345678, 0x9ABC};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(ft.dwLowDateTime, 0x12345678u);
        EXPECT_EQ(ft.dwHighDateTime, 0x9ABCu);
    }
}

TEST(SystemTimeConversion, RejectsFileTimesWithTheTopBitSet) {
    // The smallest value that would be negative as a signed 64-bit number.
    const FILETIME ft = plat::toFileTime(0x8000000000000000ull);
    SYSTEMTIME st{};
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FileTimeCompare, OrdersByTheWholeValue) {
    // The two values are neighbours across the 32-bit border. Their low halves alone, FFFFFFFF and
    // 0, would give the opposite order, so the high half has to decide.
    const FILETIME low = plat::toFileTime(0x00000001FFFFFFFFull);
    const FILETIME high = plat::toFileTime(0x0000000200000000ull);
    EXPECT_EQ(CompareFileTime(&low, &high), -1);
    EXPECT_EQ(CompareFileTime(&high, &low), 1);
    EXPECT_EQ(CompareFileTime(&low, &low), 0);
}

TEST(WallClock, TestClockMovesTheWallClock) {
    plat::TestClock::install(5000);
    ZoneScope zone("UTC0", makeTime(2021, 12, 31, 23, 59, 0));
    // The wall clock follows the test clock: 90500 ms after 23:59:00 is 00:00:30.500, which
    // carries into the next minute, hour, day, month and year.
    plat::TestClock::advance(90500);
    SYSTEMTIME now{};
    GetSystemTime(&now);
    plat::TestClock::uninstall();
    EXPECT_EQ(now.wYear, 2022);
    EXPECT_EQ(now.wMonth, 1);
    EXPECT_EQ(now.wDay, 1);
    EXPECT_EQ(now.wMinute, 0);
    EXPECT_EQ(now.wSecond, 30);
    EXPECT_EQ(now.wMilliseconds, 500);
}

// A thread sleeping until a wall-clock time hears that the clock was set, once for each setting.
TEST(WallClock, ASetClockIsToldToItsWatchOnce) {
    plat::TestClock::install(5000);
    plat::ClockSetWatch watch;
    ASSERT_GE(watch.fd(), 0);
    // Shows that a fresh watch starts with nothing to tell, so the later true can only come from
    // the setting in between.
    EXPECT_FALSE(watch.takeClockSet()) << "nothing was set yet";
    plat::TestWallClock::install(makeTime(2030, 6, 1, 8, 0, 0));
    // The zero timeout in the polls below reads the state of the descriptor without waiting.
    pollfd told{watch.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&told, 1, 0), 1) << "the watch's descriptor is readable at once";
    EXPECT_TRUE(watch.takeClockSet());
    EXPECT_FALSE(watch.takeClockSet()) << "told once";
    // Taking the news must also make the descriptor unreadable again, or a thread polling it would
    // wake over and over.
    EXPECT_EQ(::poll(&told, 1, 0), 0);
    plat::TestWallClock::uninstall();
    plat::TestClock::uninstall();
}

TEST(WallClock, LocalTimeFollowsTheZoneInForceNow) {
    struct Case {
        const char* tz;
        SYSTEMTIME utcNow;
        WORD localDay, localHour;
    };
    // For New York, 03:30 UTC less 5 hours is 22:30 on the 14th, and less 4 hours in July 23:30.
    // Berlin in July adds 2 hours, so 23:30 becomes 01:30 on the 16th. All offsets are whole
    // hours, so the minutes stay as they are in UTC.
    const Case cases[] = {
        {kNewYork, makeTime(2023, 1, 15, 3, 30), 14, 22},   // EST, the day before
        {kNewYork, makeTime(2023, 7, 15, 3, 30), 14, 23},   // EDT
        {kBerlin, makeTime(2023, 7, 15, 23, 30), 16, 1},    // CEST, the day after
        {kSydney, makeTime(2023, 1, 15, 12, 0), 15, 23},    // AEDT in the southern summer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        ZoneScope zone(c.tz, c.utcNow);
        SYSTEMTIME local{};
        GetLocalTime(&local);
        EXPECT_EQ(local.wDay, c.localDay);
        EXPECT_EQ(local.wHour, c.localHour);
        EXPECT_EQ(local.wMinute, c.utcNow.wMinute);
    }
}

TEST(WallClock, LocalFileTimeUsesTodaysBiasAndRoundTrips) {
    // Daylight time is in force now, so even a winter time is shifted by the summer bias, and back again.
    ZoneScope zone(kNewYork, makeTime(2023, 7, 1, 12, 0));
    const FILETIME winter = fileTimeOf(makeTime(2023, 1, 10, 12, 0));
    FILETIME local{}, back{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&winter, &local));
    // The difference is 4 hours in 100 ns steps, the summer offset; the offset in force on that
    // January day would have given 5.
    EXPECT_EQ(static_cast<int64_t>(plat::toU64(winter) - plat::toU64(local)), 4LL * 3600 * 10000000);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(plat::toU64(back), plat::toU64(winter));
}

TEST(TimeZone, DescribesTheTzRules) {
    struct Case {
        const char* tz;
        SYSTEMTIME utcNow;
        DWORD id;
        LONG bias, daylightBias;
        WORD daylightMonth, daylightWeek, daylightHour;
        WORD standardMonth, standardWeek, standardHour;
        const char* standardName;
    };
    // Biases are minutes to add to local time to reach UTC: New York has 300, and 300 - 60 = 240
    // in summer. Zones without a daylight rule report the unknown id and zeroed dates. In the
    // dates the day field holds the week of the month, with 5 for the last, and the hour is in the
    // local time before the change.
    const Case cases[] = {
        {"UTC0", makeTime(2023, 7, 1), TIME_ZONE_ID_UNKNOWN, 0, 0, 0, 0, 0, 0, 0, 0, "UTC"},
        {"JST-9", makeTime(2023, 7, 1), TIME_ZONE_ID_UNKNOWN, -540, 0, 0, 0, 0, 0, 0, 0, "JST"},
        {kNewYork, makeTime(2023, 7, 1), TIME_ZONE_ID_DAYLIGHT, 300, -60, 3, 2, 2, 11, 1, 2, "EST"},
        {kNewYork, makeTime(2023, 12, 1), TIME_ZONE_ID_STANDARD, 300, -60, 3, 2, 2, 11, 1, 2, "EST"},
        {kBerlin, makeTime(2027, 7, 1), TIME_ZONE_ID_DAYLIGHT, -60, -60, 3, 5, 2, 10, 5, 3, "CET"},
        {kSydney, makeTime(2023, 7, 1), TIME_ZONE_ID_STANDARD, -600, -60, 10, 1, 2, 4, 1, 3, "AEST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        ZoneScope zone(c.tz, c.utcNow);
        TIME_ZONE_INFORMATION tzi{};
        EXPECT_EQ(GetTimeZoneInformation(&tzi), c.id);
        EXPECT_EQ(tzi.Bias, c.bias);
        EXPECT_EQ(tzi.StandardBias, 0);
        EXPECT_EQ(tzi.DaylightBias, c.daylightBias);
        EXPECT_EQ(tzi.DaylightDate.wMonth, c.daylightMonth);
        EXPECT_EQ(tzi.DaylightDate.wDay, c.daylightWeek);
        EXPECT_EQ(tzi.DaylightDate.wHour, c.daylightHour);
        EXPECT_EQ(tzi.StandardDate.wMonth, c.standardMonth);
        EXPECT_EQ(tzi.StandardDate.wDay, c.standardWeek);
        EXPECT_EQ(tzi.StandardDate.wHour, c.standardHour);
        // A zero year marks a rule that repeats each year instead of one fixed date.
        EXPECT_EQ(tzi.DaylightDate.wYear, 0);
        EXPECT_EQ(tzi.DaylightDate.wDayOfWeek, 0);  // Sunday
        EXPECT_EQ(plat::toUtf8(plat::view(tzi.StandardName)), c.standardName);
    }
}

TEST(DosDateTime, ConvertsBothWaysInTwoSecondSteps) {
    struct Case {
        SYSTEMTIME st;
        WORD date, time;
    };
    // The date packs years since 1980 from bit 9, the month from bit 5 and the day below. The time
    // packs hours from bit 11, minutes from bit 5 and half the seconds below. So 2009 is stored as
    // 29 and 8 seconds as 4; the largest year, 127, is 2107.
    const Case cases[] = {
        {makeTime(1980, 1, 1), 0x0021, 0x0000},
        {makeTime(2009, 3, 5, 14, 7, 8), static_cast<WORD>((29 << 9) | (3 << 5) | 5),
         static_cast<WORD>((14 << 11) | (7 << 5) | 4)},
        {makeTime(2107, 12, 31, 23, 59, 58), 0xFF9F, static_cast<WORD>((23 << 11) | (59 << 5) | 29)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.st.wYear);
        FILETIME ft{};
        ASSERT_TRUE(DosDateTimeToFileTime(c.date, c.time, &ft));
        EXPECT_EQ(plat::toU64(ft), plat::toU64(fileTimeOf(c.st)));
        WORD date = 0, time = 0;
        ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
    }
    // An odd second is cut to the step below.
    const FILETIME odd = fileTimeOf(makeTime(2009, 3, 5, 14, 7, 9));
    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&odd, &date, &time));
    // The low five bits hold the halved seconds: 9 / 2 gives 4, which reads back as 8.
    EXPECT_EQ(time & 0x1F, 4);
}

TEST(DosDateTime, RefusesValuesOutsideItsRange) {
    FILETIME ft{};
    struct Case {
        WORD date, time;
    };
    // In turn: month and day 0, month 13, hour 24, and a seconds field of 30, which would mean 60
    // seconds.
    const Case invalid[] = {{0x0000, 0x0000}, {0x0021 | (13 << 5), 0}, {0x0021, 24 << 11}, {0x0021, 30}};
    for (const auto& c : invalid) {
        SetLastError(0);
        EXPECT_FALSE(DosDateTimeToFileTime(c.date, c.time, &ft)) << std::hex << c.date << " " << c.time;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The last step before the first DOS date, and the first day whose year no longer fits in
    // seven bits. Both are valid file times, so the refusal comes from the DOS range alone.
    for (const SYSTEMTIME& st : {makeTime(1979, 12, 31, 23, 59, 58), makeTime(2108, 1, 1)}) {
        const FILETIME outside = fileTimeOf(st);
        WORD date = 0, time = 0;
        SetLastError(0);
        EXPECT_FALSE(FileTimeToDosDateTime(&outside, &date, &time)) << st.wYear;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

// Without a picture the flags choose the locale's own format. The returned count is 0 on failure;
// the buffer starts zeroed, so the text is then compared as empty unless something was written.
std::string dateText(DWORD flags, const SYSTEMTIME& st, const char16_t* picture = nullptr) {
    WCHAR buffer[100] = {};
    const int n = GetDateFormat(LOCALE_USER_DEFAULT, flags, &st, picture, buffer, 100);
    EXPECT_GT(n, 0) << "error " << GetLastError();
    return utf8(buffer);
}

std::string timeText(DWORD flags, const SYSTEMTIME& st, const char16_t* picture = nullptr) {
    WCHAR buffer[100] = {};
    const int n = GetTimeFormat(LOCALE_USER_DEFAULT, flags, &st, picture, buffer, 100);
    EXPECT_GT(n, 0) << "error " << GetLastError();
    return utf8(buffer);
}

TEST(DateFormat, FormatsFixedDatesInEnglish) {
    SYSTEMTIME thursday = makeTime(2009, 3, 5, 14, 7, 9);
    thursday.wDayOfWeek = 6;  // wrong on purpose: the weekday is computed
    const SYSTEMTIME newYear = makeTime(2010, 1, 1);
    struct Case {
        SYSTEMTIME st;
        DWORD flags;
        const char16_t* picture;
        const char* expected;
    };
    // Quoted text is copied as it stands, and a doubled quote inside it gives one quote. Letters
    // that mean nothing in a date, such as h and t, pass through unchanged. One or two y keep the
    // year within its century: 2009 gives 9 and 09, 2010 gives 10 for both.
    const Case cases[] = {
        {thursday, DATE_SHORTDATE, nullptr, "3/5/2009"},
        {thursday, 0, nullptr, "3/5/2009"},
        {thursday, DATE_LONGDATE, nullptr, "Thursday, March 05, 2009"},
        {thursday, DATE_YEARMONTH, nullptr, "March 2009"},
        {newYear, DATE_SHORTDATE, nullptr, "1/1/2010"},
        {makeTime(2024, 12, 25), DATE_LONGDATE, nullptr, "Wednesday, December 25, 2024"},
        {thursday, 0, u"ddd, MMM dd, yyyy", "Thu, Mar 05, 2009"},
        {thursday, 0, u"dddd d dd M MM MMM MMMM", "Thursday 5 05 3 03 Mar March"},
        {thursday, 0, u"y yy yyyy", "9 09 2009"},
        {newYear, 0, u"y/yy", "10/10"},
        {thursday, 0, u"'Today is' dddd", "Today is Thursday"},
        {thursday, 0, u"'It''s' d 'o''clock'", "It's 5 o'clock"},
        {thursday, 0, u"d h:mm tt", "5 h:mm tt"},
        {thursday, 0, u"gg yyyy", "A.D. 2009"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(dateText(c.flags, c.st, c.picture), c.expected);
    }
}

TEST(TimeFormat, FormatsFixedTimesInEnglish) {
    const SYSTEMTIME afternoon = makeTime(2009, 3, 5, 14, 7, 9);
    const SYSTEMTIME midnight = makeTime(2009, 3, 5, 0, 5, 1);
    const SYSTEMTIME noon = makeTime(2009, 3, 5, 12, 0, 0);
    struct Case {
        SYSTEMTIME st;
        DWORD flags;
        const char16_t* picture;
        const char* expected;
    };
    // On the 12-hour clock 14 becomes 2, and both 0 and 12 become 12, told apart by AM and PM. The
    // flags also cut pictures down: dropping the seconds or the marker takes the separator beside
    // it along, so "H:m:s" gives "14:7" and "tt h:mm" gives "2:07".
    const Case cases[] = {
        {afternoon, 0, nullptr, "2:07:09 PM"},
        {afternoon, TIME_NOSECONDS, nullptr, "2:07 PM"},
        {afternoon, TIME_NOTIMEMARKER, nullptr, "2:07:09"},
        {afternoon, TIME_NOMINUTESORSECONDS, nullptr, "2 PM"},
        {afternoon, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, nullptr, "14:07:09"},
        {afternoon, TIME_NOSECONDS | TIME_NOTIMEMARKER, nullptr, "2:07"},
        {midnight, 0, nullptr, "12:05:01 AM"},
        {noon, TIME_NOSECONDS, nullptr, "12:00 PM"},
        {afternoon, 0, u"HH'h'mm", "14h07"},
        {midnight, 0, u"hh:mm:ss t", "12:05:01 A"},
        {afternoon, TIME_NOTIMEMARKER, u"tt h:mm", "2:07"},
        {afternoon, TIME_NOSECONDS, u"H:m:s", "14:7"},
        {afternoon, 0, u"dd/MM h", "dd/MM 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(timeText(c.flags, c.st, c.picture), c.expected);
    }
}

TEST(DateFormat, SizeQueryAndShortBuffers) {
    const SYSTEMTIME st = makeTime(2009, 3, 5);
    // A size of 0 asks for the length needed, terminator included: "Thursday, March 05, 2009" has
    // 24 characters, and "12:00:00 AM" has 11.
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, nullptr, nullptr, 0), 25);
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, &st, nullptr, nullptr, 0), 12);

    // Eight characters and the terminator fit exactly.
    WCHAR exact[9];
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, exact, 9), 9);
    EXPECT_EQ(utf8(exact), "3/5/2009");

    // One less: the text itself would fit but its terminator would not, and that has to count as
    // too small.
    WCHAR small[8];
    SetLastError(0);
    EXPECT_EQ(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, small, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    SetLastError(0);
    EXPECT_EQ(GetTimeFormat(LOCALE_USER_DEFAULT, 0, &st, nullptr, small, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(DateFormat, RefusesInvalidInput) {
    WCHAR buffer[64];
    struct Case {
        const char* what;
        bool date;  // GetDateFormat, else GetTimeFormat
        SYSTEMTIME st;
        DWORD flags;
        const char16_t* picture;
        DWORD error;
    };
    // A picture cannot be combined with a format flag, nor the short format with the long one.
    // Those cases use valid dates, so the error must come from the flags.
    const Case cases[] = {
        {"30 February", true, makeTime(2023, 2, 30), DATE_SHORTDATE, nullptr, ERROR_INVALID_PARAMETER},
        {"month 13", true, makeTime(2023, 13, 1), DATE_SHORTDATE, nullptr, ERROR_INVALID_PARAMETER},
        {"hour 24", false, makeTime(2023, 1, 1, 24), 0, nullptr, ERROR_INVALID_PARAMETER},
        {"second 60", false, makeTime(2023, 1, 1, 1, 0, 60), 0, nullptr, ERROR_INVALID_PARAMETER},
        {"picture and flag", true, makeTime(2023, 1, 1), DATE_SHORTDATE, u"d", ERROR_INVALID_FLAGS},
        {"short and long", true, makeTime(2023, 1, 1), DATE_SHORTDATE | DATE_LONGDATE, nullptr, ERROR_INVALID_FLAGS},
        {"unknown time flag", false, makeTime(2023, 1, 1), 0x100, nullptr, ERROR_INVALID_FLAGS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        const int n = c.date ? GetDateFormat(LOCALE_USER_DEFAULT, c.flags, &c.st, c.picture, buffer, 64)
                             : GetTimeFormat(LOCALE_USER_DEFAULT, c.flags, &c.st, c.picture, buffer, 64);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Each function checks only its own half of the SYSTEMTIME.
    EXPECT_EQ(dateText(DATE_SHORTDATE, makeTime(2023, 1, 2, 25, 61)), "1/2/2023");
    // The mirror of the case above: 31 February does not matter to a function that formats only
    // the time.
    EXPECT_EQ(timeText(TIME_NOSECONDS, makeTime(2023, 2, 31, 9, 30)), "9:30 AM");
}

TEST(DateFormat, NullDateMeansTodayInLocalTime) {
    // 03:30 UTC on the 15th is 22:30 on the 14th in New York, so both the day and the hour show
    // whether local time was used.
    ZoneScope zone(kNewYork, makeTime(2023, 1, 15, 3, 30));
    WCHAR buffer[32];
    ASSERT_GT(GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, buffer, 32), 0);
    EXPECT_EQ(utf8(buffer), "1/14/2023");
    ASSERT_GT(GetTimeFormat(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, buffer, 32), 0);
    EXPECT_EQ(utf8(buffer), "10:30 PM");
}

}  // namespace
