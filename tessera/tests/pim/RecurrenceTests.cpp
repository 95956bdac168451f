// Recurrence expansion against dates worked out by hand from a calendar: each pattern, period edges, month ends,
// leap years, end dates, and the streams it refuses.
#include "PimTestSupport.h"

#include "plat/PimRecurrence.h"
#include "tessera/Recurrence.h"

using namespace pimtest;
using namespace plat::pim;

namespace {

// Expands recurrence patterns and compares the start times with calendar dates. A test fills a
// RecurrencePattern, writeRecurrencePattern turns it into bytes, and ExpandRecurrence returns how
// many occurrences meet a window and, if given a vector, their starts. Two tests overwrite fields
// in those bytes to get refused streams or periods shorter than a day. The last one reads the
// pattern from a stored appointment instead. The day constants are bits of a mask and combine with
// |.
constexpr uint32_t kSun = 1, kMon = 2, kTue = 4, kThu = 16, kFri = 32;

// Sets what the kinds share. The caller adds the fields its kind needs, such as dayMask or
// dayOfMonth, and endDay where the series is to end.
RecurrencePattern pattern(RecurrenceKind kind, uint64_t start, uint32_t every = 1) {
    RecurrencePattern p;
    p.kind = kind;
    p.every = every;
    p.seriesStart = start;
    return p;
}

struct Case {
    const char* name;
    RecurrencePattern pattern;
    uint64_t windowStart, windowEnd;
    DWORD duration;
    std::vector<uint64_t> expected;
};

// Expands twice, with and without an output vector, so that each case also checks that a null
// output gives the same count.
std::vector<uint64_t> expand(const std::vector<BYTE>& blob, uint64_t from, uint64_t to, uint64_t start, DWORD minutes) {
    std::vector<uint64_t> found;
    DWORD count = ExpandRecurrence(blob.data(), blob.size(), from, to, start, minutes, &found);
    EXPECT_EQ(count, found.size());
    EXPECT_EQ(ExpandRecurrence(blob.data(), blob.size(), from, to, start, minutes, nullptr), count);
    return found;
}

TEST(Recurrence, EachPatternGivesTheCalendarDates) {
    // 4 January 2027 is a Monday; 1 February 2027 a Monday; 1 November 2027 a Monday; 1 November 2028 a Wednesday.
    auto t = [](WORD y, WORD m, WORD d, WORD h = 0, WORD mi = 0) { return localTime(y, m, d, h, mi); };
    auto weekly = [&](uint32_t mask, uint64_t start, uint32_t every = 1) {
        auto p = pattern(RecurrenceKind::Weekly, start, every);
        p.dayMask = mask;
        return p;
    };
    auto monthDay = [&](uint32_t day, uint64_t start, uint32_t every = 1) {
        auto p = pattern(RecurrenceKind::MonthDay, start, every);
        p.dayOfMonth = day;
        return p;
    };
    // Week 5 means the last such weekday: January 2027 has its Thursdays on the 7th, 14th, 21st
    // and 28th, so it yields the 28th.
    auto monthNth = [&](uint32_t week, uint32_t mask, uint64_t start) {
        auto p = pattern(RecurrenceKind::MonthNth, start);
        p.week = week, p.dayMask = mask;
        return p;
    };
    // The end day counts in full: with midnight of 6 January as endDay, the 9:00 occurrence of
    // that day is kept.
    auto until = [](RecurrencePattern p, uint64_t day) {
        p.endDay = day;
        return p;
    };
    auto yearDay = pattern(RecurrenceKind::YearDay, t(2027, 3, 10, 7));
    yearDay.month = 3, yearDay.dayOfMonth = 10;
    // November 2027 has its Thursdays on the 4th, 11th, 18th and 25th; in 2028 the month starts on
    // a Wednesday and the fourth Thursday is the 23rd.
    auto yearNth = pattern(RecurrenceKind::YearNth, t(2027, 11, 25, 12));
    yearNth.month = 11, yearNth.week = 4, yearNth.dayMask = kThu;

    // A one-hour occurrence at 9:00 is kept for a window from 9:30 and dropped for one from 10:01.
    // Day 31 falls back to the last day of a shorter month. A Monday series starting on Wednesday
    // 6 January first occurs on the 11th, as the 4th lies before its start.
    const Case cases[] = {
        {"every two days from a Monday", pattern(RecurrenceKind::Daily, t(2027, 1, 4, 9), 2), t(2027, 1, 5),
         t(2027, 1, 8, 23, 59), 30, {t(2027, 1, 6, 9), t(2027, 1, 8, 9)}},
        {"an occurrence still running at the window start", pattern(RecurrenceKind::Daily, t(2027, 1, 4, 9)),
         t(2027, 1, 4, 9, 30), t(2027, 1, 4, 23, 59), 60, {t(2027, 1, 4, 9)}},
        {"one that ended before the window start", pattern(RecurrenceKind::Daily, t(2027, 1, 4, 9)),
         t(2027, 1, 4, 10, 1), t(2027, 1, 4, 23, 59), 60, {}},
        {"Monday and Friday from a Wednesday window", weekly(kMon | kFri, t(2027, 1, 4, 9)), t(2027, 1, 6),
         t(2027, 1, 12, 23, 59), 30, {t(2027, 1, 8, 9), t(2027, 1, 11, 9)}},
        {"a mask day before the series' weekday", weekly(kMon, t(2027, 1, 6, 10)), t(2027, 1, 4), t(2027, 1, 17), 30,
         {t(2027, 1, 11, 10)}},
        {"every other week", weekly(kMon, t(2027, 1, 4, 8), 2), t(2027, 1, 1), t(2027, 1, 31), 30,
         {t(2027, 1, 4, 8), t(2027, 1, 18, 8)}},
        {"Sunday in a week that starts on it", weekly(kSun, t(2027, 1, 3, 8)), t(2027, 1, 9), t(2027, 1, 10, 23), 30,
         {t(2027, 1, 10, 8)}},
        {"day 31 in short months", monthDay(31, t(2027, 1, 31, 8)), t(2027, 2, 1), t(2027, 4, 30, 23, 59), 30,
         {t(2027, 2, 28, 8), t(2027, 3, 31, 8), t(2027, 4, 30, 8)}},
        {"day 31 in a leap February", monthDay(31, t(2028, 1, 31, 8)), t(2028, 2, 1), t(2028, 2, 29, 23), 30,
         {t(2028, 2, 29, 8)}},
        {"every second month", monthDay(15, t(2027, 1, 15, 8), 2), t(2027, 1, 1), t(2027, 6, 30), 30,
         {t(2027, 1, 15, 8), t(2027, 3, 15, 8), t(2027, 5, 15, 8)}},
        {"the fifth Thursday is the last one", monthNth(5, kThu, t(2027, 1, 28, 18)), t(2027, 1, 1), t(2027, 3, 31, 23),
         60, {t(2027, 1, 28, 18), t(2027, 2, 25, 18), t(2027, 3, 25, 18)}},
        {"second Tuesday and Thursday", monthNth(2, kTue | kThu, t(2027, 1, 12, 9)), t(2027, 1, 1), t(2027, 2, 28), 60,
         {t(2027, 1, 12, 9), t(2027, 1, 14, 9), t(2027, 2, 9, 9), t(2027, 2, 11, 9)}},
        {"yearly on 10 March", yearDay, t(2027, 1, 1), t(2028, 12, 31), 60, {t(2027, 3, 10, 7), t(2028, 3, 10, 7)}},
        {"yearly on the fourth Thursday of November", yearNth, t(2027, 1, 1), t(2028, 12, 31), 60,
         {t(2027, 11, 25, 12), t(2028, 11, 23, 12)}},
        {"the last day of the series is kept, later days are not",
         until(pattern(RecurrenceKind::Daily, t(2027, 1, 4, 9)), t(2027, 1, 6)), t(2027, 1, 4), t(2027, 1, 10), 30,
         {t(2027, 1, 4, 9), t(2027, 1, 5, 9), t(2027, 1, 6, 9)}},
        {"a series that ended before the window", until(pattern(RecurrenceKind::Daily, t(2027, 1, 4, 9)), t(2027, 1, 6)),
         t(2027, 1, 7), t(2027, 1, 10), 30, {}},
        {"a series that starts at the window end", pattern(RecurrenceKind::Daily, t(2027, 1, 10)), t(2027, 1, 4),
         t(2027, 1, 10), 30, {}},
    };
    for (const Case& c : cases) {
        auto blob = writeRecurrencePattern(c.pattern);
        EXPECT_EQ(expand(blob, c.windowStart, c.windowEnd, c.pattern.seriesStart, c.duration), c.expected) << c.name;
    }
}

TEST(Recurrence, ImpossiblePatternsGiveNoOccurrences) {
    const uint64_t start = localTime(2027, 1, 4, 9);
    const uint64_t from = localTime(2027, 1, 1), to = localTime(2027, 12, 31);
    // Takes the blob by value, so the base stream stays intact for the next row, and writes the
    // value low byte first.
    auto put32 = [](std::vector<BYTE> blob, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) blob.at(at + i) = static_cast<BYTE>(value >> (8 * i));
        return blob;
    };
    // 4 January 2027 is the first Monday of its month, so this one start fits all five patterns:
    // daily, weekly on Monday, day 4, the first Monday, and 4 January.
    auto daily = writeRecurrencePattern(pattern(RecurrenceKind::Daily, start));
    auto weekly = pattern(RecurrenceKind::Weekly, start);
    weekly.dayMask = kMon;
    auto monthly = pattern(RecurrenceKind::MonthDay, start);
    monthly.dayOfMonth = 4;
    auto nth = pattern(RecurrenceKind::MonthNth, start);
    nth.week = 1, nth.dayMask = kMon;
    auto yearly = pattern(RecurrenceKind::YearDay, start);
    yearly.month = 1, yearly.dayOfMonth = 4;
    auto weeklyBlob = writeRecurrencePattern(weekly), monthlyBlob = writeRecurrencePattern(monthly),
         nthBlob = writeRecurrencePattern(nth), yearlyBlob = writeRecurrencePattern(yearly);
    // The well-formed ones do give occurrences, so each refusal below is the change's doing.
    for (auto* blob : {&daily, &weeklyBlob, &monthlyBlob, &nthBlob, &yearlyBlob})
        ASSERT_GT(ExpandRecurrence(blob->data(), blob->size(), from, to, start, 30, nullptr), 0u);

    // Each row changes one 32-bit field of a stream just shown to work: offset 6 is the pattern
    // type and 14 the period, while 22 and 26 are the day of the month and the week in their own
    // kinds.
    struct Refusal {
        const char* name;
        std::vector<BYTE> blob;
    } refusals[] = {
        {"pattern type 4", put32(daily, 6, 4)},
        {"a daily period of zero", put32(daily, 14, 0)},
        {"a weekly period of zero", put32(weeklyBlob, 14, 0)},
        {"a monthly period of zero", put32(monthlyBlob, 14, 0)},
        {"day 0 of the month", put32(monthlyBlob, 22, 0)},
        {"day 32 of the month", put32(monthlyBlob, 22, 32)},
        {"week 0", put32(nthBlob, 26, 0)},
        {"week 6", put32(nthBlob, 26, 6)},
        {"a yearly month that is not in the table", put32(yearlyBlob, 10, 12345)},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(ExpandRecurrence(r.blob.data(), r.blob.size(), from, to, start, 30, nullptr), 0u) << r.name;

    // Every cut of a stream short of its end date is refused, down to nothing.
    for (auto* blob : {&daily, &weeklyBlob, &nthBlob})
        for (size_t cut = 0; cut < blob->size(); ++cut) {
            // A copy of exactly cut bytes, so the buffer ends where the size says and the rest of
            // the stream does not lie behind it.
            std::vector<BYTE> shorter(blob->begin(), blob->begin() + cut);
            EXPECT_EQ(ExpandRecurrence(shorter.data(), shorter.size(), from, to, start, 30, nullptr), 0u) << cut;
        }
    EXPECT_EQ(ExpandRecurrence(nullptr, 0, from, to, start, 30, nullptr), 0u);
    // The stream is well formed here; the window end, the largest 64-bit value, is what makes the
    // result zero.
    EXPECT_EQ(ExpandRecurrence(daily.data(), daily.size(), from, ~0ULL, start, 30, nullptr), 0u);
}

TEST(Recurrence, ADailyPeriodUnderADayStepsByItsMinutes) {
    auto t = [](WORD d, WORD h, WORD mi = 0) { return localTime(2027, 1, d, h, mi); };
    // A daily pattern's every counts days, but the stream holds the period in minutes at offset
    // 14. So this writes an ordinary daily stream and then puts the minutes in place. A lastDay of
    // 0 leaves endDay at its default.
    auto every = [](uint32_t minutes, uint64_t start, uint64_t lastDay = 0) {
        auto p = pattern(RecurrenceKind::Daily, start);
        if (lastDay) p.endDay = lastDay;
        std::vector<BYTE> blob = writeRecurrencePattern(p);
        for (int i = 0; i < 4; ++i) blob.at(14 + i) = static_cast<BYTE>(minutes >> (8 * i));
        return blob;
    };
    // Every 1439 minutes slips a minute a day: 9:00, 8:59, 8:58. The one-minute occurrence of 9:29
    // ends just as the window opens at 9:30 and still counts, as does the one starting at the
    // window end, 9:33. With the 4th as last day, 23:30 is kept and midnight is not, though the
    // window runs to 1:00.
    struct MinuteCase {
        const char* name;
        std::vector<BYTE> blob;
        uint64_t seriesStart, from, to;
        DWORD duration;
        std::vector<uint64_t> expected;
    } cases[] = {
        {"every minute, one still running at the window start", every(1, t(4, 9)), t(4, 9), t(5, 9, 30), t(5, 9, 33), 1,
         {t(5, 9, 29), t(5, 9, 30), t(5, 9, 31), t(5, 9, 32), t(5, 9, 33)}},
        {"every 1439 minutes", every(1439, t(4, 9)), t(4, 9), t(5, 0), t(6, 23, 59), 30, {t(5, 8, 59), t(6, 8, 58)}},
        {"every 20 minutes from a start inside the window", every(20, t(4, 23, 10)), t(4, 23, 10), t(4, 23), t(5, 0), 5,
         {t(4, 23, 10), t(4, 23, 30), t(4, 23, 50)}},
        {"every 30 minutes up to the series' last day", every(30, t(4, 23), t(4, 0)), t(4, 23), t(4, 22), t(5, 1), 10,
         {t(4, 23), t(4, 23, 30)}},
    };
    for (const MinuteCase& c : cases) EXPECT_EQ(expand(c.blob, c.from, c.to, c.seriesStart, c.duration), c.expected) << c.name;
}

TEST(Recurrence, ReadRecurrenceBlobHandsOverAtMostTheCapacity) {
    PimRoot pim;
    const uint64_t start = localTime(2027, 1, 4, 9);
    auto blob = writeRecurrencePattern(pattern(RecurrenceKind::Daily, start));
    CEOID daily = pim.addAppointment(u"daily", start, 30, {{kRecurrencePatternProp, blob}, {kApptRecurring, int64_t(1)}});
    CEOID single = pim.addAppointment(u"single", start, 30);
    CPimVolume volume;
    ASSERT_TRUE(volume.Mount());
    CAppointmentsDatabase db;
    ASSERT_TRUE(db.Open(volume, 3, nullptr));
    db.AddRecord(daily);
    db.AddRecord(single);

    uint64_t found[3] = {};
    // Goes in as the size of found and comes back as the number of times stored.
    DWORD capacity = 3;
    // The 9:00 occurrences of 4 to 23 January make 20, as the window ends at midnight before the
    // 24th's. The full count is returned though just 3 fit.
    EXPECT_EQ(ReadRecurrenceBlob(*db.Record(0), localTime(2027, 1, 4), localTime(2027, 1, 24), found, capacity), 20u);
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(found[2], localTime(2027, 1, 6, 9));
    // Set again before the next call, which brings it down to 0 for a record without a pattern.
    capacity = 3;
    EXPECT_EQ(ReadRecurrenceBlob(*db.Record(1), localTime(2027, 1, 4), localTime(2027, 1, 24), found, capacity), 0u);
    EXPECT_EQ(capacity, 0u);
    // The database closes before the volume it was opened on is unmounted.
    db.Close();
    volume.Unmount();
}

}  // namespace
