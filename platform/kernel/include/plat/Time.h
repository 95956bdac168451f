// Wall-clock time: UTC and local SYSTEMTIME/FILETIME, the time zone from TZ, MS-DOS dates, and the en-US date
// and time texts (GetDateFormat/GetTimeFormat).
//
// The local time zone is the C library's, taken from TZ (call tzset after changing TZ). As on the original
// platform, FileTimeToLocalFileTime and LocalFileTimeToFileTime apply the bias in force now, not the one in force
// at the converted time, so the two are exact inverses. The locale is fixed: every LCID formats as en-US.
#pragma once

#include "plat/Strings.h"  // the LOCALE_ ids
#include "plat/Types.h"

struct TIME_ZONE_INFORMATION {
    LONG Bias;  // minutes; UTC = local time + Bias
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;  // wYear 0: wMonth, wDayOfWeek, wDay = week 1-5 (5 = last), wHour, wMinute
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};
typedef TIME_ZONE_INFORMATION* LPTIME_ZONE_INFORMATION;

#define TIME_ZONE_ID_UNKNOWN 0u
#define TIME_ZONE_ID_STANDARD 1u
#define TIME_ZONE_ID_DAYLIGHT 2u
#define TIME_ZONE_ID_INVALID 0xFFFFFFFFu

void GetSystemTime(LPSYSTEMTIME systemTime);
void GetLocalTime(LPSYSTEMTIME localTime);
void GetSystemTimeAsFileTime(LPFILETIME fileTime);

// Both fail with ERROR_INVALID_PARAMETER on a time that does not exist (month 13, 30 February, hour 24, a
// FILETIME beyond 0x7FFFFFFFFFFFFFFF); wDayOfWeek is ignored on input and computed on output.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* first, const FILETIME* second);

// Bias, names and the yearly transitions of the TZ zone for the current year. TIME_ZONE_ID_UNKNOWN for a zone
// without daylight saving time, else whether daylight time is in force now.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info);

// MS-DOS date and time (2-second steps, years 1980-2107); no time zone conversion is made.
BOOL DosDateTimeToFileTime(WORD dosDate, WORD dosTime, LPFILETIME fileTime);
BOOL FileTimeToDosDateTime(const FILETIME* fileTime, LPWORD dosDate, LPWORD dosTime);

#define LOCALE_NOUSEROVERRIDE 0x80000000u

#define DATE_SHORTDATE 0x00000001u  // "M/d/yyyy"
#define DATE_LONGDATE 0x00000002u   // "dddd, MMMM dd, yyyy"
#define DATE_USE_ALT_CALENDAR 0x00000004u
#define DATE_YEARMONTH 0x00000008u  // "MMMM yyyy"
#define DATE_LTRREADING 0x00000010u
#define DATE_RTLREADING 0x00000020u

#define TIME_NOMINUTESORSECONDS 0x00000001u
#define TIME_NOSECONDS 0x00000002u
#define TIME_NOTIMEMARKER 0x00000004u
#define TIME_FORCE24HOURFORMAT 0x00000008u

// Date pictures d dd ddd dddd M MM MMM MMMM y yy yyyy g gg; time pictures h hh H HH m mm s ss t tt; text in
// single quotes is copied ('' is a quote). Without a picture: the short date, or "h:mm:ss tt". A null date or time
// means now (local). Returns the characters written including the NUL; with cchOut 0, the size needed.
// Errors: ERROR_INVALID_PARAMETER (invalid SYSTEMTIME, bad buffer), ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER.
int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int cchOut);
int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int cchOut);
inline int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out, int cch) {
    return GetDateFormat(locale, flags, date, format, out, cch);
}
inline int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int cch) {
    return GetTimeFormat(locale, flags, time, format, out, cch);
}

namespace plat {

// A test wall clock: while installed, "now" is the given UTC time plus the milliseconds tickCount64() has moved
// since, so advancing plat::TestClock also advances the wall clock. Install TestClock first when using both; then
// installing another time tells the test clock's listeners, as setting a device's clock would.
class TestWallClock {
public:
    static void install(const FILETIME& utcNow);
    static void install(const SYSTEMTIME& utcNow);
    static void uninstall();
    static bool installed();
};

// FILETIME of the current UTC time (follows TestWallClock).
uint64_t systemTimeNow();

}  // namespace plat
