// CMutexLock: the lock of every shared list and object. Waiting for it keeps the waiting thread's window
// messages flowing, so the window thread never blocks on a worker that is sending to it. A thread that ends while
// it holds the lock leaves it to the next thread that waits, as a mutex of the system is left.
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
    friend class CHeldLocks;

    // Takes the lock when no thread holds it.
    bool tryTake(DWORD self);
    void waitToTake(DWORD self);
    // Gives the lock up (the caller's holds are already counted down); the last touch of the object.
    void release();

    // The holder's thread id in the low half, the number of waiting threads in the high half: one word, so that a
    // release reads whether anyone waits in the same step that frees the lock, and never touches the object after.
    // A list holds thousands of these locks: no kernel object stands behind one.
    std::atomic<ULONGLONG> m_state{0};
    std::atomic<LONG> m_nLockCount{0};  // written only by the thread that holds the lock
    std::atomic<bool> m_abandoned{false};  // its last holder ended in it; written before the release that frees it
    CMutexLock* m_nextHeld = nullptr;   // the holder's next outermost hold; only the holder touches it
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
