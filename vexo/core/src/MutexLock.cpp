// CMutexLock: a recursive lock whose wait dispatches the waiting thread's messages between steps. Taking a free lock
// is one atomic step; only a wait parks the thread, on a condition shared by the locks whose addresses meet in it.
#include "MutexLock.h"

#include "AppLog.h"
#include "MessagePump.h"

#include "plat/Threads.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace {

std::atomic<DWORD> g_waitStepMs{CMutexLock::kWaitStepMs};  // changed only by tests

constexpr ULONGLONG kHolderBits = 0xFFFFFFFFull;
constexpr ULONGLONG kOneWaiter = 1ull << 32;

DWORD holderOf(ULONGLONG state) { return static_cast<DWORD>(state & kHolderBits); }

// Where waiting threads sleep: a lock's waiters use the place its address picks, and a release wakes that place.
struct ParkingPlace {
    std::mutex lock;
    std::condition_variable wake;
};
constexpr size_t kParkingPlaces = 64;

ParkingPlace& parkingPlaceOf(const void* address) {
    static std::array<ParkingPlace, kParkingPlaces> places;
    return places[(reinterpret_cast<std::uintptr_t>(address) >> 4) % kParkingPlaces];
}

}  // namespace

// The outermost holds of the calling thread, so that a thread that ends in its locks leaves them to their waiters.
class CHeldLocks {
public:
    static void add(CMutexLock* lock) {
        watchThreadEnds();
        lock->m_nextHeld = t_first;
        t_first = lock;
    }
    static void remove(CMutexLock* lock) {
        for (CMutexLock** at = &t_first; *at; at = &(*at)->m_nextHeld)
            if (*at == lock) {
                *at = lock->m_nextHeld;
                lock->m_nextHeld = nullptr;
                return;
            }
    }

private:
    static void watchThreadEnds() {
        static const bool watching = (plat::addThreadExitHook(&leaveHeldLocks), true);
        (void)watching;
    }
    // Runs as a thread ends: what it still holds goes to the next thread that waits, which is told.
    static void leaveHeldLocks() {
        while (CMutexLock* lock = t_first) {
            t_first = lock->m_nextHeld;
            lock->m_nextHeld = nullptr;
            lock->m_nLockCount.store(0);
            lock->m_abandoned.store(true);
            lock->release();
        }
    }

    // Plain pointers: the exit hooks run when thread-local objects with destructors may be gone.
    static thread_local CMutexLock* t_first;
};

thread_local CMutexLock* CHeldLocks::t_first = nullptr;

void CMutexLock::SetWaitStepForTesting(DWORD stepMs) {
    g_waitStepMs.store(stepMs ? stepMs : kWaitStepMs);
}

CMutexLock::CMutexLock() = default;

CMutexLock::~CMutexLock() {
    // A lock that goes while its own thread holds it leaves that thread's holds with it.
    if (holderOf(m_state.load(std::memory_order_relaxed)) == GetCurrentThreadId()) CHeldLocks::remove(this);
}

bool CMutexLock::tryTake(DWORD self) {
    ULONGLONG state = m_state.load(std::memory_order_relaxed);
    do {
        if (holderOf(state) != 0) return false;
    } while (!m_state.compare_exchange_weak(state, state | self, std::memory_order_acquire, std::memory_order_relaxed));
    m_nLockCount.store(1);
    CHeldLocks::add(this);
    // What the ended holder left half done is for the caller's data checks; the lock itself is held.
    if (m_abandoned.exchange(false)) AppLog().Log(LOG_ERROR, u"Lock: taken over from a thread that ended in it");
    return true;
}

void CMutexLock::waitToTake(DWORD self) {
    const DWORD stepMs = g_waitStepMs.load();
    ParkingPlace& place = parkingPlaceOf(this);
    bool reportedSlow = false;
    int steps = 0;
    for (;;) {
        bool timedOut = false;
        {
            std::unique_lock<std::mutex> parked(place.lock);
            // Counted as waiting before the holder is looked at: a release after this look wakes the place.
            if (holderOf(m_state.fetch_add(kOneWaiter)) != 0)
                timedOut = place.wake.wait_for(parked, std::chrono::milliseconds(stepMs)) == std::cv_status::timeout;
            m_state.fetch_sub(kOneWaiter);
        }
        if (tryTake(self)) return;
        if (timedOut && !reportedSlow && ++steps >= kStepsBeforeReport) {
            AppLog().Log(LOG_ERROR, u"Lock: still waiting after %u ms", stepMs * kStepsBeforeReport);
            reportedSlow = true;
        }
        DispatchMessagesWhileWaiting();
    }
}

void CMutexLock::Lock() {
    const DWORD self = GetCurrentThreadId();
    // A hold of this thread's own is only counted: nested locks (a list's walk under its lock) cost no wait.
    if (holderOf(m_state.load(std::memory_order_relaxed)) == self) {
        m_nLockCount.fetch_add(1);
        return;
    }
    if (!tryTake(self)) waitToTake(self);
}

void CMutexLock::Unlock() {
    if (holderOf(m_state.load(std::memory_order_relaxed)) != GetCurrentThreadId() || m_nLockCount.load() <= 0) return;
    // Only the outermost hold owns the lock itself.
    if (m_nLockCount.fetch_sub(1) != 1) return;
    CHeldLocks::remove(this);
    release();
}

void CMutexLock::release() {
    // The address picks the parking place; the object itself may belong to the next holder from here on.
    ParkingPlace& place = parkingPlaceOf(this);
    if ((m_state.fetch_and(~kHolderBits, std::memory_order_release) >> 32) == 0) return;
    std::lock_guard<std::mutex> parked(place.lock);
    place.wake.notify_all();
}
