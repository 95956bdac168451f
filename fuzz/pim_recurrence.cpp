// Any bytes as the recurrence pattern stream of a recurring appointment, expanded over a window of up to two
// years that the first bytes place around the series start.
#include "tessera/Recurrence.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint16_t windowOffsetDays, windowDays;
    uint32_t duration;
    std::memcpy(&windowOffsetDays, data, 2);
    std::memcpy(&windowDays, data + 2, 2);
    std::memcpy(&duration, data + 4, 4);
    // 1 January 2026, 09:00 local.
    const uint64_t seriesStart = 134116992000000000ULL + 9 * 36000000000ULL;
    const uint64_t windowStart = seriesStart + (windowOffsetDays % 800) * tessera::kDay - 400 * tessera::kDay;
    const uint64_t windowEnd = windowStart + (windowDays % 731) * tessera::kDay;
    std::vector<uint64_t> found;
    DWORD count = ExpandRecurrence(data + 8, size - 8, windowStart, windowEnd, seriesStart, duration, &found);
    if (count != found.size()) __builtin_trap();
    for (uint64_t at : found)
        if (at < seriesStart || at > windowEnd) __builtin_trap();
    return 0;
}
