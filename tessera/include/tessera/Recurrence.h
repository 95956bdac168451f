// The occurrences of a recurring appointment inside a time window, computed from the recurrence pattern stream
// of its record (daily, weekly, monthly on a day, monthly on the n-th weekday, and the yearly forms of the last
// two).
#pragma once

#include "tessera/PimDatabase.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The number of occurrences that start between the window start less the duration and the window end (both
// included), never before the series start nor after the series' last day; they are appended to the list when
// one is given. All times are local FILETIMEs. A daily period under a day steps by its minutes. A stream too short
// for the fields its pattern needs, a period of zero, a day of the month outside 1-31, a week outside 1-5, a yearly month
// that is not a month, an unknown pattern type and times beyond the FILETIME range all give no occurrences.
DWORD ExpandRecurrence(const BYTE* stream, size_t length, uint64_t windowStart, uint64_t windowEnd,
                       uint64_t seriesStart, DWORD durationMinutes, std::vector<uint64_t>* occurrences);

// The whole recurrence pattern stream of the record the database is positioned on; empty when it has none.
std::vector<BYTE> ReadRecurrenceStream(HANDLE database);

// Reads the record's pattern stream, start and duration and expands them for the window. Copies at most capacity
// occurrences, in the order found, into the buffer and writes how many it copied into capacity; returns the
// number found. Without a readable, non-empty stream it copies nothing and writes 0.
DWORD ReadRecurrenceBlob(const CAppointmentRecord& record, uint64_t windowStart, uint64_t windowEnd,
                         uint64_t* occurrences, DWORD& capacity);
