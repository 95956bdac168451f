// FILETIME arithmetic: 100-nanosecond steps since 1601-01-01, and the bridge to Unix time.
#pragma once

#include "plat/Types.h"

namespace plat {

// 100-ns steps between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

constexpr uint64_t toU64(const FILETIME& ft) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME toFileTime(uint64_t value) {
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}
constexpr FILETIME fileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    // Nanoseconds below a full 100 are dropped: 250 adds 2 steps.
    return toFileTime(static_cast<uint64_t>(seconds * 10000000LL + nanoseconds / 100 + kUnixEpochInFileTime));
}
constexpr void unixFromFileTime(const FILETIME& ft, int64_t& seconds, int64_t& nanoseconds) {
    int64_t since = static_cast<int64_t>(toU64(ft)) - kUnixEpochInFileTime;
    seconds = since / 10000000LL;
    int64_t rest = since % 10000000LL;
    // Division truncates toward zero, so times before 1970 need a borrow to keep nanoseconds
    // non-negative. One step before 1970 gives 0 seconds and rest -1, which becomes -1 seconds and
    // 999999900 nanoseconds.
    if (rest < 0) {
        rest += 10000000LL;
        --seconds;
    }
    nanoseconds = rest * 100;
}

}  // namespace plat
