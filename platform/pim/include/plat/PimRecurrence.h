// Writing the recurrence pattern of a recurring appointment: the little-endian pattern record of the published
// calendar object format, as the appointment database keeps it in its stream property. pimctl and the tests
// write series with it; the programs only read them.
#pragma once

#include "plat/PimStore.h"
#include "plat/Types.h"

#include <cstdint>
#include <vector>

namespace plat::pim {

inline constexpr CEPROPID kRecurrencePatternProp = 0x203F0064;

enum class RecurrenceKind { Daily, Weekly, MonthDay, MonthNth, YearDay, YearNth };

struct RecurrencePattern {
    RecurrenceKind kind = RecurrenceKind::Daily;
    // Daily: days between occurrences; weekly: weeks; monthly: months. Yearly patterns always use 12 months.
    uint32_t every = 1;
    uint32_t dayMask = 0;    // weekly and n-th weekday: bit 0 Sunday .. bit 6 Saturday
    uint32_t dayOfMonth = 0; // month and year day patterns
    uint32_t week = 0;       // n-th weekday patterns: 1 to 5 (5: the last)
    uint32_t month = 0;      // yearly patterns: 1 to 12
    uint64_t seriesStart = 0; // local FILETIME of the first occurrence
    uint64_t endDay = 0;      // local FILETIME of the day of the last occurrence (00:00); 0: no end
};

// The minutes since 1601 that mark a series without an end.
inline constexpr uint32_t kNoEndDateMinutes = 0x5AE980DF;

std::vector<BYTE> writeRecurrencePattern(const RecurrencePattern& pattern);

}  // namespace plat::pim
