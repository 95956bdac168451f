// RequestStopAndWait: the stop handshake with a worker thread that polls a stop flag and clears it when it ends.
#pragma once

#include "plat/Types.h"

#include <atomic>
#include <functional>

// How long an exit waits for a worker before it goes on without it.
constexpr DWORD kStopWaitLimitMs = 30000;

// Sets the flag to 1, then waits in steps of 5 ms, dispatching the calling thread's messages, until the worker
// has set it back to 0. TRUE when it did; FALSE (and a log line) when the time limit ran out first.
BOOL RequestStopAndWait(std::atomic<LONG>& stopFlag, DWORD timeoutMs = kStopWaitLimitMs);
// The same for a worker that sleeps until woken: wake() runs once the flag is set, never before, so the worker can
// neither miss the request nor clear the flag before it was set.
BOOL RequestStopAndWait(std::atomic<LONG>& stopFlag, const std::function<void()>& wake,
                        DWORD timeoutMs = kStopWaitLimitMs);
BOOL RequestStopAndWait(volatile LONG* stopFlag, DWORD timeoutMs = kStopWaitLimitMs);
