// The recurrence pattern record as the appointment database stores it.
#include "plat/PimRecurrence.h"

namespace plat::pim {
namespace {

// Turns a RecurrencePattern into the byte record kept as an appointment property. A switch first
// maps the kind to a frequency, pattern type and period, then Writer appends the fields in their
// fixed order. The length follows the pattern type: 50 bytes for daily, 54 for weekly or a day of
// the month, 58 for the nth-weekday kinds.
constexpr uint16_t kFormatVersion = 0x3004;
constexpr uint16_t kFrequencyDaily = 0x200A;
constexpr uint16_t kFrequencyWeekly = 0x200B;
constexpr uint16_t kFrequencyMonthly = 0x200C;
constexpr uint16_t kFrequencyYearly = 0x200D;
constexpr uint32_t kEndAfterDate = 0x2021;
constexpr uint32_t kNeverEnd = 0x2023;
constexpr uint64_t kMinute = 600000000ULL;
constexpr uint64_t kDay = 1440 * kMinute;
// Minutes from 1 January to the first of each month in a year of 365 days.
constexpr uint32_t kMonthStartMinutes[12] = {0,      44640,  84960,  129600, 172800, 217440,
                                             260640, 305280, 349920, 393120, 437760, 480960};

class Writer {
public:
    // Low byte first, whatever the machine's own order: 0x3004 becomes 04 30.
    void u16(uint16_t v) {
        m_bytes.push_back(static_cast<BYTE>(v));
        m_bytes.push_back(static_cast<BYTE>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    std::vector<BYTE> take() { return std::move(m_bytes); }

private:
    std::vector<BYTE> m_bytes;
};

uint32_t minutes(uint64_t fileTime) { return static_cast<uint32_t>(fileTime / kMinute); }

}  // namespace

std::vector<BYTE> writeRecurrencePattern(const RecurrencePattern& p) {
    uint16_t frequency = kFrequencyDaily;
    uint16_t patternType = 0;
    uint32_t period = p.every;
    uint32_t firstDateTime = 0;
    switch (p.kind) {
    case RecurrenceKind::Daily:
        // Daily periods count in minutes, so every 2 days gives 2880; weekly and monthly ones keep
        // p.every as it is.
        period = p.every * 1440;
        break;
    case RecurrenceKind::Weekly:
        frequency = kFrequencyWeekly;
        patternType = 1;
        break;
    case RecurrenceKind::MonthDay:
    case RecurrenceKind::MonthNth:
        frequency = kFrequencyMonthly;
        patternType = p.kind == RecurrenceKind::MonthDay ? 2 : 3;
        break;
    case RecurrenceKind::YearDay:
    case RecurrenceKind::YearNth:
        frequency = kFrequencyYearly;
        patternType = p.kind == RecurrenceKind::YearDay ? 2 : 3;
        period = 12;
        // March gives 84960, which is 59 days of 1440 minutes. A month outside 1 to 12 must not
        // index the table.
        firstDateTime = p.month >= 1 && p.month <= 12 ? kMonthStartMinutes[p.month - 1] : 0xFFFFFFFFu;
        break;
    }
    Writer w;
    w.u16(kFormatVersion);
    w.u16(kFormatVersion);
    w.u16(frequency);
    w.u16(patternType);
    w.u16(0);  // Gregorian calendar
    w.u32(firstDateTime);
    w.u32(period);
    w.u32(0);  // not sliding
    // Readers find these fields by pattern type alone, so the nth kinds need the mask before the
    // week.
    if (patternType == 1 || patternType == 3) w.u32(p.dayMask);
    if (patternType == 2) w.u32(p.dayOfMonth);
    if (patternType == 3) w.u32(p.week);
    w.u32(p.endDay ? kEndAfterDate : kNeverEnd);
    w.u32(0);  // occurrence count: the end date says it
    w.u32(0);  // the week starts on Sunday
    w.u32(0);  // deleted occurrences
    w.u32(0);  // modified occurrences
    // Cut to midnight: a series starting at 09:00 is stored with 00:00 of that day.
    w.u32(minutes(p.seriesStart - p.seriesStart % kDay));
    w.u32(p.endDay ? minutes(p.endDay) : kNoEndDateMinutes);
    return w.take();
}

}  // namespace plat::pim
