// The growing wait between the tries of a download.
#include "RetryWait.h"

#include <algorithm>

DWORD RetryWaitMs(DWORD userDelayMs, LONG failedTries) {
    if (failedTries <= 1) return userDelayMs;
    const DWORD ceiling = std::max(kLongestRetryWaitMs, userDelayMs);
    ULONGLONG wait = std::max(userDelayMs, kShortestGrowingWaitMs);
    for (LONG doubling = 1; doubling < failedTries && wait < ceiling; ++doubling) wait *= 2;
    return static_cast<DWORD>(std::min<ULONGLONG>(wait, ceiling));
}
