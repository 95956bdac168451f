// How long a download waits before its next try: the user's retry delay after a first failure, then a wait that
// doubles with every further failure in a row, up to a ceiling, so that a server that fails every try is asked a
// few times a minute and not in a tight loop.
#pragma once

#include "plat/Types.h"

// The wait never grows beyond this (unless the user's own delay is longer).
constexpr DWORD kLongestRetryWaitMs = 60000;
// A delay of 0 still grows from this once failures repeat.
constexpr DWORD kShortestGrowingWaitMs = 1000;

// The wait before the next try after failedTries failures in a row (1 for the first failure).
DWORD RetryWaitMs(DWORD userDelayMs, LONG failedTries);
