// CMutexLock: a recursive mutex whose wait dispatches the waiting thread's messages between steps.
#include "MutexLock.h"

#include "AppLog.h"
#include "MessagePump.h"
#include "OutOfMemory.h"

#include "plat/Sync.h"
#include "plat/Threads.h"

#include <atomic>

namespace {

std::atomic<DWORD> g_waitStepMs{CMutexLock::kWaitStepMs};  // changed only by tests

}  // namespace

void CMutexLock::SetWaitStepForTesting(DWORD stepMs) {
    g_waitStepMs.store(stepMs ? stepMs : kWaitStepMs);
}

CMutexLock::CMutexLock() = default;

CMutexLock::~CMutexLock() {
    if (HANDLE made = m_hMutex.load()) CloseHandle(made);
}

HANDLE CMutexLock::mutex() {
    if (HANDLE made = m_hMutex.load(std::memory_order_acquire)) return made;
    // Creation fails only when the process is out of resources; a lock that locks nothing is no lock.
    HANDLE created = nullptr;
    while (!(created = CreateMutex(nullptr, FALSE, nullptr))) OutOfMemoryPrompt();
    // Two first lockers may race: the one whose mutex was stored first wins, the other closes its own.
    HANDLE expected = nullptr;
    if (m_hMutex.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) return created;
    CloseHandle(created);
    return expected;
}

void CMutexLock::Lock() {
    // A hold of this thread's own is only counted: nested locks (a list's walk under its lock) cost no wait.
    if (m_ownerThread.load() == GetCurrentThreadId()) {
        m_nLockCount.fetch_add(1);
        return;
    }
    const DWORD stepMs = g_waitStepMs.load();
    HANDLE lock = mutex();
    bool reportedSlow = false;
    bool reportedFailure = false;
    int steps = 0;
    for (;;) {
        DWORD result = WaitForSingleObject(lock, stepMs);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            // An abandoned mutex is owned now; what its last owner left half done is for the caller's data
            // checks, but the lock itself is held.
            if (result == WAIT_ABANDONED) AppLog().Log(LOG_ERROR, u"Lock: taken over from a thread that ended in it");
            m_ownerThread.store(GetCurrentThreadId());
            // The holds of a thread that ended in the lock ended with it.
            m_nLockCount.store(1);
            return;
        }
        if (result == WAIT_FAILED) {
            if (!reportedFailure) {
                AppLog().Log(LOG_ERROR, u"Lock: wait failed (error %u), waiting on", GetLastError());
                reportedFailure = true;
            }
            Sleep(stepMs);
        }
        if (!reportedSlow && ++steps >= kStepsBeforeReport) {
            AppLog().Log(LOG_ERROR, u"Lock: still waiting after %u ms", stepMs * kStepsBeforeReport);
            reportedSlow = true;
        }
        DispatchPendingMessages();
    }
}

void CMutexLock::Unlock() {
    if (m_ownerThread.load() != GetCurrentThreadId() || m_nLockCount.load() <= 0) return;
    // Only the outermost hold owns the mutex itself.
    if (m_nLockCount.fetch_sub(1) != 1) return;
    m_ownerThread.store(0);
    ReleaseMutex(m_hMutex.load());
}
