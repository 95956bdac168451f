// LIST replies in the two styles servers send: Unix "ls -l" lines and MS-DOS (IIS) lines.
#include "plat/Ftp.h"

#include "plat/FileTimeMath.h"
#include "plat/Text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace plat {
namespace {

// Lines longer than this are no listing lines; they are skipped whole.
constexpr size_t kMaxLineLength = 8192;
// File times count in 100-nanosecond ticks, hence ten million to the second.
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr uint64_t kTicksPerDay = 86400ull * kTicksPerSecond;

// Fields parsed from text may hold -1 or out-of-range values until validDate has passed them.
struct Date {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// At most 19 digits are taken: the largest such number, 9999999999999999999, still fits in 64
// bits, so the loop cannot overflow. On failure value keeps what it had.
bool toNumber(std::string_view text, uint64_t& value) {
    if (!allDigits(text) || text.size() > 19) return false;
    value = 0;
    for (char c : text) value = value * 10 + static_cast<uint64_t>(c - '0');
    return true;
}

// Returns -1 for anything that is not a plain number below 100000. Callers need no separate check
// where a later range test, such as validDate, refuses negatives.
int smallNumber(std::string_view text) {
    uint64_t value = 0;
    return toNumber(text, value) && value < 100000 ? static_cast<int>(value) : -1;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; validDate tests it before calling here.
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// The years are those that both a file time (from 1601) and a SYSTEMTIME (to 30827) can express. A
// leap second, :60, is refused.
bool validDate(const Date& d) {
    return d.year >= 1601 && d.year <= 30827 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= daysInMonth(d.year, d.month) && d.hour >= 0 && d.hour < 24 && d.minute >= 0 && d.minute < 60 &&
           d.second >= 0 && d.second < 60;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int year, int month, int day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end. For 2000-03-01 the era is 5 and the day of era 0, giving 5 *
    // 146097 - 719468 = 11017.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Takes the date as UTC and expects one that validDate accepted.
uint64_t toFileTimeValue(const Date& d) {
    int64_t seconds = daysFromCivil(d.year, d.month, d.day) * 86400 + d.hour * 3600 + d.minute * 60 + d.second;
    return toU64(fileTimeFromUnix(seconds, 0));
}

int yearOf(uint64_t fileTime) {
    int64_t days = (static_cast<int64_t>(fileTime) - kUnixEpochInFileTime) / static_cast<int64_t>(kTicksPerDay);
    // civil_from_days, year only.
    days += 719468;
    // Subtracting 146096 first makes the division round down for negative day counts too.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    // Month indexes start at March, so 10 and 11 are January and February of the next calendar
    // year. For 2000-01-01 the sums give year 1999 and index 10, hence 2000.
    return static_cast<int>(yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0));
}

// Knows English abbreviations in any letter case; 0 means the word is no month.
int monthNumber(std::string_view name) {
    static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
    if (name.size() != 3) return 0;
    char lower[3];
    for (int i = 0; i < 3; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (std::memcmp(lower, kMonths[i], 3) == 0) return static_cast<int>(i) + 1;
    }
    return 0;
}

// "HH:MM" or "HH:MM:SS".
bool parseClock(std::string_view text, Date& d) {
    // The length test also guarantees that the fixed offsets below exist. "9:05" fails here, as
    // the hour needs two digits; upper limits are left to the callers' checks.
    if (text.size() != 5 && text.size() != 8) return false;
    if (text[2] != ':' || (text.size() == 8 && text[5] != ':')) return false;
    d.hour = smallNumber(text.substr(0, 2));
    d.minute = smallNumber(text.substr(3, 2));
    d.second = text.size() == 8 ? smallNumber(text.substr(6, 2)) : 0;
    return d.hour >= 0 && d.minute >= 0 && d.second >= 0;
}

// The text is a view into the line, so tokens must not outlive it.
struct Token {
    std::string_view text;
    size_t end;  // offset just past the token in the line
};

// Stops after maxTokens and leaves the rest of the line unsplit. File names may contain blanks, so
// callers cut them from the line at a token's end offset instead of using tokens.
std::vector<Token> tokenize(std::string_view line, size_t maxTokens) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size() && tokens.size() < maxTokens) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave an empty run here, which must not become a token.
        if (i > start) tokens.push_back(Token{line.substr(start, i - start), i});
    }
    return tokens;
}

// Valid when decoding and encoding again gives the same bytes back.
bool validUtf8(std::string_view bytes) { return toUtf8(fromUtf8(bytes)) == bytes; }

wstring decodeName(std::string_view bytes) { return validUtf8(bytes) ? fromUtf8(bytes) : fromAnsi(bytes); }

// The "." and ".." entries are no files of the listing, and a NUL would cut the name short in a
// zero-terminated buffer such as cFileName.
bool acceptableName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('\0') == std::string_view::npos;
}

// Only the first ten characters are checked, so a mark after them, as in "-rw-r--r--+", does no
// harm.
bool unixPermissions(std::string_view text) {
    if (text.size() < 10) return false;
    if (std::string_view("-dlbcps").find(text[0]) == std::string_view::npos) return false;
    for (size_t i = 1; i < 10; ++i) {
        if (std::string_view("rwxsStTl-").find(text[i]) == std::string_view::npos) return false;
    }
    return true;
}

// The year of a "Mon DD HH:MM" line: the latest year in which that date is not more than a day ahead of now.
bool inferYear(Date& d, uint64_t nowUtc) {
    int year = yearOf(nowUtc);
    // With now at 10 March 2024, "Dec 25 10:00" lies ahead in 2024 and becomes 2023. Going back
    // four years matters for "Feb 29": on 10 January 2024 that date is still ahead, 2023 to 2021
    // do not have it, and 2020 is taken.
    for (int candidate : {year, year - 1, year - 2, year - 3, year - 4}) {
        d.year = candidate;
        // validDate must come first, because it turns down days that a candidate year lacks. The
        // extra day keeps a fresh file in the current year when its listed time runs ahead of UTC.
        if (validDate(d) && toFileTimeValue(d) <= nowUtc + kTicksPerDay) return true;
    }
    return false;
}

// Six tokens are the least that can work: permissions, size, three for the date, and a name. The
// limit of 12 bounds the search for the date, not the length of the name.
bool parseUnixLine(std::string_view line, uint64_t nowUtc, FtpListEntry& entry) {
    std::vector<Token> tokens = tokenize(line, 12);
    if (tokens.size() < 6 || !unixPermissions(tokens[0].text)) return false;
    // The date is the first "Mon DD time-or-year" after the permissions with a size just before it; owner and
    // group columns vary between servers.
    for (size_t m = 2; m + 2 < tokens.size(); ++m) {
        Date d;
        d.month = monthNumber(tokens[m].text);
        d.day = smallNumber(tokens[m + 1].text);
        uint64_t size = 0;
        // A mismatch moves on to the next column instead of failing the line. In "-rw-r--r-- 1 may
        // 512 Jan 05 2021 a.txt" the group "may" looks like a month, but 512 is no day and "Jan"
        // no year, so the search reaches "Jan" with size 512.
        if (!d.month || d.day < 1 || !toNumber(tokens[m - 1].text, size)) continue;
        std::string_view when = tokens[m + 2].text;
        if (when.find(':') != std::string_view::npos) {
            if (!parseClock(when, d) || !inferYear(d, nowUtc)) continue;
        } else {
            // A line with a year has no time of day, so the hour, minute and second stay 0.
            d.year = when.size() == 4 ? smallNumber(when) : -1;
            if (!validDate(d)) continue;
        }
        // Just one separator is skipped; further blanks belong to the name. A line that stops at
        // the date fails the next test.
        size_t nameStart = tokens[m + 2].end + 1;
        if (nameStart > line.size()) return false;
        std::string_view name = line.substr(nameStart);
        char type = tokens[0].text[0];
        if (type == 'l') {
            if (size_t arrow = name.find(" -> "); arrow != std::string_view::npos) {
                entry.linkTarget = decodeName(name.substr(arrow + 4));
                name = name.substr(0, arrow);
            }
        }
        if (!acceptableName(name)) return false;
        entry.name = decodeName(name);
        entry.size = type == 'd' ? 0 : size;
        entry.attributes = type == 'd' ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        entry.lastWrite = toFileTime(toFileTimeValue(d));
        return true;
    }
    return false;
}

// "MM-DD-YY" or "MM-DD-YYYY"; two-digit years below 70 are 20xx.
bool parseDosDate(std::string_view text, Date& d) {
    if (text.size() != 8 && text.size() != 10) return false;
    if (text[2] != '-' || text[5] != '-') return false;
    d.month = smallNumber(text.substr(0, 2));
    d.day = smallNumber(text.substr(3, 2));
    d.year = smallNumber(text.substr(6));
    // This must precede the century: -1 from a malformed two-digit year would otherwise become
    // 1999 and pass as valid.
    if (d.year < 0) return false;
    if (text.size() == 8) d.year += d.year < 70 ? 2000 : 1900;
    return true;
}

// "HH:MM" with an optional "AM"/"PM" glued on.
bool parseDosClock(std::string_view text, Date& d) {
    bool pm = false, twelveHour = false;
    if (text.size() > 2) {
        std::string_view suffix = text.substr(text.size() - 2);
        if (suffix == "AM" || suffix == "am" || suffix == "PM" || suffix == "pm") {
            twelveHour = true;
            pm = suffix[0] == 'P' || suffix[0] == 'p';
            text.remove_suffix(2);
        }
    }
    if (!parseClock(text, d)) return false;
    if (twelveHour) {
        // A twelve-hour clock has no hour 0 or 13, so the range is tested before converting. Then
        // 12 AM becomes 0, 12 PM stays 12 and 03 PM becomes 15.
        if (d.hour < 1 || d.hour > 12) return false;
        d.hour = d.hour % 12 + (pm ? 12 : 0);
    }
    return true;
}

// Three tokens are split off and the rest is the name: "01-05-21  03:15PM  1,234 my file.txt"
// gives 5 January 2021 15:15, size 1234 and "my file.txt".
bool parseDosLine(std::string_view line, FtpListEntry& entry) {
    std::vector<Token> tokens = tokenize(line, 3);
    if (tokens.size() < 3) return false;
    Date d;
    if (!parseDosDate(tokens[0].text, d) || !parseDosClock(tokens[1].text, d) || !validDate(d)) return false;
    bool directory = tokens[2].text == "<DIR>";
    uint64_t size = 0;
    if (!directory) {
        std::string digits(tokens[2].text);
        std::erase(digits, ',');
        if (!toNumber(digits, size)) return false;
    }
    // Unlike in a Unix line, all blanks before the name are skipped.
    size_t nameStart = tokens[2].end;
    while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t')) ++nameStart;
    std::string_view name = line.substr(std::min(nameStart, line.size()));
    if (!acceptableName(name)) return false;
    entry.name = decodeName(name);
    entry.size = size;
    entry.attributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    entry.lastWrite = toFileTime(toFileTimeValue(d));
    return true;
}

}  // namespace

bool parseFtpListLine(std::string_view line, uint64_t nowUtc, FtpListEntry& entry) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty() || line.size() > kMaxLineLength) return false;
    // Parsing goes into a local entry because a parser can fail after filling part of it, such as
    // the link target; the caller's entry changes only on success.
    FtpListEntry parsed;
    // A leading digit means an MS-DOS date. Everything else, including a "total 12" line, goes to
    // the Unix parser, which refuses lines without permissions.
    bool ok = isDigit(line[0]) ? parseDosLine(line, parsed) : parseUnixLine(line, nowUtc, parsed);
    if (ok) entry = std::move(parsed);
    return ok;
}

std::vector<FtpListEntry> parseFtpListing(std::string_view listing, uint64_t nowUtc) {
    std::vector<FtpListEntry> entries;
    while (!listing.empty()) {
        size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        // A last line without LF is still parsed; the whole remainder is then removed, which ends
        // the loop.
        listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
        FtpListEntry entry;
        if (parseFtpListLine(line, nowUtc, entry)) entries.push_back(std::move(entry));
    }
    return entries;
}

bool toFindData(const FtpListEntry& entry, WIN32_FIND_DATAW& data) {
    // A name must leave room for its terminating NUL, which the zeroed structure supplies. On
    // refusal data is untouched.
    if (entry.name.size() >= MAX_PATH) return false;
    data = WIN32_FIND_DATAW{};
    data.dwFileAttributes = entry.attributes;
    data.ftCreationTime = entry.lastWrite;
    data.ftLastAccessTime = entry.lastWrite;
    data.ftLastWriteTime = entry.lastWrite;
    // The size is split into halves: 5368709120 bytes become high 1 and low 1073741824.
    data.nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(entry.size);
    std::copy(entry.name.begin(), entry.name.end(), data.cFileName);
    return true;
}

}  // namespace plat
