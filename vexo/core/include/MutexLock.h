// CMutexLock: the lock of every shared list and object. Waiting for it keeps the waiting thread's window
// messages flowing, so the window thread never blocks on a worker that is sending to it.
#pragma once

#include "plat/Types.h"

#include <atomic>

class CMutexLock {
public:
    // Steps of the wait: after each time-out the thread's messages are dispatched.
    static constexpr DWORD kWaitStepMs = 50;
    // After this many steps the wait is reported once in the log; it goes on until the mutex is obtained.
    static constexpr int kStepsBeforeReport = 200;
    // Tests shorten the step so that the report comes without a ten-second wait; 0 restores kWaitStepMs.
    static void SetWaitStepForTesting(DWORD stepMs);

    CMutexLock();
    virtual ~CMutexLock();
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

    // Returns once the calling thread owns the lock; the owner may lock again. Never gives up: mutual
    // exclusion is not traded for progress.
    void Lock();
    // Matches one Lock of the calling thread. An unlock by a thread that does not hold the lock is ignored.
    void Unlock();

    // Lock calls that obtained the mutex and are not yet matched by Unlock.
    LONG GetLockCount() const { return m_nLockCount.load(); }

private:
    // The mutex itself, made by the first Lock: a list of thousands of downloads holds locks that most of them
    // never take. Closed in the destructor.
    HANDLE mutex();
    std::atomic<HANDLE> m_hMutex{nullptr};
    std::atomic<LONG> m_nLockCount{0};  // written only by the thread that holds the mutex
    std::atomic<DWORD> m_ownerThread{0};  // the thread that holds the mutex, 0 when none; written by that thread
};

// Holds a CMutexLock for a scope.
class CMutexLockGuard {
public:
    explicit CMutexLockGuard(CMutexLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CMutexLockGuard() { m_lock.Unlock(); }
    CMutexLockGuard(const CMutexLockGuard&) = delete;
    CMutexLockGuard& operator=(const CMutexLockGuard&) = delete;

private:
    CMutexLock& m_lock;
};
