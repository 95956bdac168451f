// The stop handshake with a worker thread.
#include "StopRequest.h"

#include "AppLog.h"
#include "MessagePump.h"

#include "plat/Interlocked.h"
#include "plat/Threads.h"
#include "plat/Tick.h"

#include <functional>

namespace {

constexpr DWORD kPollMs = 5;

BOOL waitForAcknowledge(const std::function<bool()>& acknowledged, DWORD timeoutMs) {
    uint64_t start = plat::tickCount64();
    while (!acknowledged()) {
        if (plat::tickCount64() - start >= timeoutMs) {
            AppLog().Log(LOG_ERROR, u"Stop: the worker did not end within %u ms", timeoutMs);
            return FALSE;
        }
        // The worker may be sending to this thread before it looks at its flag again.
        DispatchMessagesWhileWaiting();
        Sleep(kPollMs);
    }
    return TRUE;
}

}  // namespace

BOOL RequestStopAndWait(std::atomic<LONG>& stopFlag, DWORD timeoutMs) {
    stopFlag.store(1);
    return waitForAcknowledge([&stopFlag] { return stopFlag.load() == 0; }, timeoutMs);
}

BOOL RequestStopAndWait(std::atomic<LONG>& stopFlag, const std::function<void()>& wake, DWORD timeoutMs) {
    stopFlag.store(1);
    wake();
    return waitForAcknowledge([&stopFlag] { return stopFlag.load() == 0; }, timeoutMs);
}

BOOL RequestStopAndWait(volatile LONG* stopFlag, DWORD timeoutMs) {
    InterlockedExchange(stopFlag, 1);
    return waitForAcknowledge([stopFlag] { return InterlockedCompareExchange(stopFlag, 0, 0) == 0; }, timeoutMs);
}
