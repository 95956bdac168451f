// Recurrence expansion. It walks only the window, one step of the series (a day, a week, a month, or the minutes
// of a daily period under a day) at a time, with 64-bit FILETIME arithmetic in the stream's own units. Every field is read within the stream's length.
#include "tessera/Recurrence.h"

#include "plat/FileTimeMath.h"
#include "plat/Time.h"

#include <algorithm>
#include <cstdlib>

using namespace tessera;

namespace {

constexpr uint16_t kFrequencyYearly = 0x200D;
constexpr uint64_t kWeek = 7 * kDay;
// FileTimeToSystemTime accepts nothing larger. ExpandRecurrence turns larger inputs away before it
// does arithmetic on them.
constexpr uint64_t kLargestFileTime = 0x7FFFFFFFFFFFFFFFULL;
// Minutes from the start of a 365-day year to the first of each month, indexed by month less one:
// February is 31 * 1440 = 44640.
constexpr uint32_t kYearlyMonthMinutes[12] = {0,      44640,  84960,  129600, 172800, 217440,
                                              260640, 305280, 349920, 393120, 437760, 480960};

enum PatternType : uint32_t { kDaily = 0, kWeekly = 1, kMonthDay = 2, kMonthNth = 3 };

// Put together byte by byte, lowest first, because the fields stand at offsets such as 6 and 10
// that need not be aligned.
uint32_t u32(const BYTE* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t u16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The decoded stream. The meaning of word1 and word2 depends on type, and they stay 0 for a type
// that lacks them.
struct Pattern {
    uint16_t frequency = 0;
    uint32_t type = 0;
    uint32_t firstDateTime = 0;
    uint32_t period = 0;
    uint32_t word1 = 0;  // day mask, or day of the month
    uint32_t word2 = 0;  // n-th week
    uint64_t endDay = 0; // local FILETIME of the last day at 00:00
};

// The offsets of the fields each pattern type has; false for a stream that does not hold them all.
bool parse(const BYTE* s, size_t length, Pattern& p) {
    if (!s || length < 22) return false;
    p.frequency = u16(s + 4);
    p.type = u32(s + 6);
    p.firstDateTime = u32(s + 10);
    p.period = u32(s + 14);
    // Where the type's own fields end. The end day stands 24 bytes further on: for a weekly stream
    // at offset 50, so 54 bytes are needed.
    size_t end = 0;
    switch (p.type) {
    case kDaily:
        end = 22;
        break;
    case kWeekly:
    case kMonthDay:
        end = 26;
        break;
    case kMonthNth:
        end = 30;
        break;
    default:
        return false;
    }
    if (length < end + 28) return false;
    if (end >= 26) p.word1 = u32(s + 22);
    if (end >= 30) p.word2 = u32(s + 26);
    p.endDay = static_cast<uint64_t>(u32(s + end + 24)) * kMinute;
    return true;
}

uint64_t midnight(uint64_t t) { return t - t % kDay; }

bool toSystem(uint64_t t, SYSTEMTIME& st) {
    FILETIME ft = plat::toFileTime(t);
    return FileTimeToSystemTime(&ft, &st) != FALSE;
}

// The FILETIME of a date, or nothing when the date does not exist (30 February, day 0).
bool dateExists(SYSTEMTIME st, uint64_t& out) {
    // The date is converted back and compared, so one that would roll over into the next month is
    // refused too. The weekday in st plays no part.
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft)) return false;
    SYSTEMTIME back{};
    FileTimeToSystemTime(&ft, &back);
    if (back.wYear != st.wYear || back.wMonth != st.wMonth || back.wDay != st.wDay) return false;
    out = plat::toU64(ft);
    return true;
}

// Walks one series over one window. Each walker proposes candidates and offer decides. It keeps a
// reference to the pattern, which has to outlive it.
class Expansion {
public:
    Expansion(const Pattern& p, uint64_t lower, uint64_t windowEnd, uint64_t seriesStart, std::vector<uint64_t>* list)
        : m_p(p), m_lower(lower), m_end(windowEnd), m_start(seriesStart), m_list(list) {}

    DWORD run() {
        switch (m_p.type) {
        case kDaily:
            daily();
            break;
        case kWeekly:
            weekly();
            break;
        default:
            monthly();
            break;
        }
        return m_count;
    }

private:
    // The single gate for walked candidates: inside the window with both ends included, not before
    // the series start, and on or before the end day at whatever time. The walkers may therefore
    // overshoot.
    void offer(uint64_t candidate) {
        if (candidate < m_lower || candidate > m_end || candidate < m_start) return;
        if (midnight(candidate) > m_p.endDay) return;
        ++m_count;
        if (m_list) m_list->push_back(candidate);
    }

    void daily() {
        if (m_p.period == 0) return;
        if (m_p.period < 1440) return everyFewMinutes();
        // The period is in minutes, so 2880 means every second day.
        const uint64_t step = m_p.period / 1440;
        for (uint64_t day = midnight(m_lower); day <= m_end; day += kDay) {
            // Whole days from the series start to this day, rounded up.
            uint64_t k = day <= m_start ? 0 : (day - m_start + kDay - 1) / kDay;
            // With a start on Monday 9:00, Wednesday 00:00 lies 39 hours later and gives k = 2,
            // which is Wednesday 9:00; a step of 2 accepts it.
            if (k % step == 0) offer(m_start + k * kDay);
        }
    }

    // A period under a day steps by its minutes from the series start (the lower bound is never before it). A
    // count alone is worked out, not walked: a window of days holds thousands of such occurrences.
    void everyFewMinutes() {
        const uint64_t step = static_cast<uint64_t>(m_p.period) * kMinute;
        // The first step at or after the lower bound, rounded up: 50 minutes past the start with a
        // 30-minute step gives 2, the occurrence at 60 minutes.
        const uint64_t first = (m_lower - m_start + step - 1) / step;
        if (m_list) {
            for (uint64_t at = m_start + first * step; at <= m_end; at += step) offer(at);
            return;
        }
        const uint64_t last = std::min(m_end, m_p.endDay + kDay - 1);
        // Keeps the unsigned subtraction below from wrapping when the end day lies before the
        // start.
        if (last < m_start) return;
        const uint64_t steps = (last - m_start) / step;
        // Both ends count: with first = 2 and a last moment 130 minutes after the start, 30-minute
        // steps give 4 - 2 + 1 = 3, at 60, 90 and 120.
        if (steps >= first) m_count += static_cast<DWORD>(std::min<uint64_t>(steps - first + 1, 0xFFFFFFFFu));
    }

    void weekly() {
        if (m_p.period == 0) return;
        SYSTEMTIME st{};
        if (!toSystem(m_start, st)) return;
        const int64_t s = st.wDayOfWeek;
        // The Sunday at 00:00 of the series' first week anchors the week numbers.
        const uint64_t sunday = midnight(m_start) >= static_cast<uint64_t>(s) * kDay ? midnight(m_start) - s * kDay : 0;
        // A bound before the anchor Sunday gives week 0 instead of wrapping below zero.
        const uint64_t firstWeek = (m_lower - std::min(m_lower, sunday)) / kWeek;
        const uint64_t lastWeek = (m_end - std::min(m_end, sunday)) / kWeek;
        for (uint64_t b = firstWeek; b <= lastWeek; ++b) {
            // Weeks are counted from the anchor week, so a period of 2 takes weeks 0, 2, 4 and so
            // on.
            if (b % m_p.period != 0) continue;
            for (int64_t w = 0; w < 7; ++w) {
                if (!(m_p.word1 & (1u << w))) continue;
                // Days from the series start. For a Wednesday start (s = 3), Monday (w = 1) of
                // week 2 is 14 - 2 = 12 days later. In week 0 the weekdays before the start come
                // out negative and are skipped.
                int64_t days = static_cast<int64_t>(7 * b) + (w - s);
                if (days < 0) continue;
                offer(m_start + static_cast<uint64_t>(days) * kDay);
            }
        }
    }

    void monthly() {
        // The period is a divisor below, so 0 yields no occurrences.
        if (m_p.period == 0) return;
        if (m_p.type == kMonthDay && (m_p.word1 < 1 || m_p.word1 > 31)) return;
        if (m_p.type == kMonthNth && (m_p.word2 < 1 || m_p.word2 > 5)) return;
        int yearlyMonth = 0;
        if (m_p.frequency == kFrequencyYearly) {
            // A yearly pattern gets its month by an exact match in the table; a value that is not
            // there yields no occurrences.
            auto found = std::find(std::begin(kYearlyMonthMinutes), std::end(kYearlyMonthMinutes), m_p.firstDateTime);
            if (found == std::end(kYearlyMonthMinutes)) return;
            yearlyMonth = static_cast<int>(found - std::begin(kYearlyMonthMinutes)) + 1;
        }
        SYSTEMTIME start{}, from{}, to{};
        if (!toSystem(m_start, start) || !toSystem(m_lower, from) || !toSystem(m_end, to)) return;
        for (int y = from.wYear, m = from.wMonth; y < to.wYear || (y == to.wYear && m <= to.wMonth);) {
            int64_t d = (static_cast<int64_t>(y) - start.wYear) * 12 - start.wMonth + m;
            int month = m;
            if (yearlyMonth) {
                // With a period of 12 only the pattern's own month passes, since two month numbers
                // differ by 11 at most.
                d = std::abs(yearlyMonth - m);
                month = yearlyMonth;
            }
            if (d >= 0 && d % m_p.period == 0) candidatesIn(y, month, start);
            if (++m > 12) m = 1, ++y;
        }
    }

    void candidatesIn(int year, int month, const SYSTEMTIME& start) {
        // The copy carries the start's time of day into each candidate; only the date is replaced.
        SYSTEMTIME st = start;
        st.wYear = static_cast<WORD>(year);
        st.wMonth = static_cast<WORD>(month);
        uint64_t at = 0;
        if (m_p.type == kMonthDay) {
            // Steps back to the last day the month has: day 31 gives 30 April and 28 or 29
            // February.
            for (int day = static_cast<int>(m_p.word1); day >= 1; --day) {
                st.wDay = static_cast<WORD>(day);
                if (dateExists(st, at)) return offer(at);
            }
            return;
        }
        SYSTEMTIME first = st;
        first.wDay = 1;
        // Converting the first of the month there and back fills in its weekday, which the copied
        // start does not have right.
        if (!dateExists(first, at) || !toSystem(at, first)) return;
        for (int w = 0; w < 7; ++w) {
            if (!(m_p.word1 & (1u << w))) continue;
            // If the first is a Friday (5), the second Tuesday (w = 2) is 1 + 4 + 7 = 12.
            int day = 1 + (w - first.wDayOfWeek + 7) % 7 + 7 * (static_cast<int>(m_p.word2) - 1);
            // A fifth weekday the month lacks falls back a week, so 5 means the last one.
            for (; day >= 1; day -= 7) {
                st.wDay = static_cast<WORD>(day);
                if (dateExists(st, at)) {
                    offer(at);
                    break;
                }
            }
        }
    }

    const Pattern& m_p;
    const uint64_t m_lower;
    const uint64_t m_end;
    const uint64_t m_start;
    // Null when only the count is wanted.
    std::vector<uint64_t>* const m_list;
    DWORD m_count = 0;
};

}  // namespace

// Counts the occurrences that touch the window and, given a list, appends their starts to it. A
// stream that does not parse yields 0.
DWORD ExpandRecurrence(const BYTE* stream, size_t length, uint64_t windowStart, uint64_t windowEnd,
                       uint64_t seriesStart, DWORD durationMinutes, std::vector<uint64_t>* occurrences) {
    Pattern p;
    if (!parse(stream, length, p)) return 0;
    if (windowStart > kLargestFileTime || windowEnd > kLargestFileTime || seriesStart > kLargestFileTime) return 0;
    const uint64_t duration = static_cast<uint64_t>(durationMinutes) * kMinute;
    // Moved back by the duration so that an occurrence still running counts: with 60 minutes and a
    // window from 10:30, starts from 9:30 on qualify.
    uint64_t lower = windowStart > duration ? windowStart - duration : 0;
    // The walkers rely on this: everyFewMinutes subtracts the start from the lower bound.
    if (lower < seriesStart) lower = seriesStart;
    if (seriesStart >= windowEnd) return 0;
    // The series ended on a day before the lower bound's.
    if (midnight(lower) > p.endDay) return 0;
    return Expansion(p, lower, windowEnd, seriesStart, occurrences).run();
}

// Reads the pattern of the record the handle stands on; the result is empty when the stream cannot
// be opened or read.
std::vector<BYTE> ReadRecurrenceStream(HANDLE database) {
    std::vector<BYTE> bytes;
    HANDLE stream = CeOpenStream(database, kPropRecurrencePattern, GENERIC_READ);
    if (stream == INVALID_HANDLE_VALUE) return bytes;
    DWORD length = 0, at = 0, got = 0;
    // The seek to the end yields the length, and the second one goes back so that the read starts
    // at the first byte.
    if (CeStreamSeek(stream, 0, STREAM_SEEK_END, &length) && CeStreamSeek(stream, 0, STREAM_SEEK_SET, &at)) {
        bytes.resize(length);
        if (!CeStreamRead(stream, bytes.data(), length, &got)) got = 0;
        // Cut to what was really read, so that parse checks its offsets against true data.
        bytes.resize(got);
    }
    CloseHandle(stream);
    return bytes;
}

// capacity goes in as the room in occurrences and comes back as the number copied, while the
// result is the number found. Room for 4 with 10 found gives 4 and 10; a null array gives 0 and
// 10.
DWORD ReadRecurrenceBlob(const CAppointmentRecord& record, uint64_t windowStart, uint64_t windowEnd,
                         uint64_t* occurrences, DWORD& capacity) {
    const DWORD room = capacity;
    // Cleared first, so each early return reports nothing copied.
    capacity = 0;
    if (!ReadAppointmentRecord(record)) return 0;
    std::vector<BYTE> bytes = ReadRecurrenceStream(record.m_database);
    if (bytes.empty()) return 0;

    uint64_t start = 0;
    DWORD duration = 0;
    std::vector<uint64_t> found;
    if (ReadAppointmentStart(record, start) && ReadAppointmentDuration(record, duration))
        ExpandRecurrence(bytes.data(), bytes.size(), windowStart, windowEnd, start, duration, &found);
    const DWORD copied = static_cast<DWORD>(std::min<size_t>(found.size(), room));
    if (occurrences) std::copy_n(found.begin(), copied, occurrences);
    capacity = occurrences ? copied : 0;
    return static_cast<DWORD>(found.size());
}
