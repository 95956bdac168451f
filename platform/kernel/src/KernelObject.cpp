// The handle table and the shared wait mechanism.
#include "plat/KernelObject.h"

#include "HandleMap.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <unordered_map>

namespace plat {
namespace {

struct HandleTable {
    std::mutex lock;  // guards entries, openCount and nextValue
    HandleMap entries;
    std::unordered_map<KernelObject*, int> openCount;
    // Handles are multiples of 4 from 0x1000 on, so null, INVALID_HANDLE_VALUE and small made-up values never match.
    uintptr_t nextValue = 0x1000;
};

HandleTable& table() {
    static HandleTable* t = new HandleTable;  // lives to the end, so handles closed by static destructors still work
    return *t;
}

}  // namespace

struct Waiter {
    // Shared, so that a wake sent after the kernel lock is let go never reaches a condition whose wait has ended.
    std::shared_ptr<std::condition_variable> wake = std::make_shared<std::condition_variable>();
    bool signalled = false;  // under kernelMutex()
    DWORD threadId = 0;
    std::span<const std::shared_ptr<WaitableObject>> objects;
    bool waitAll = false;
    std::vector<const WaitableObject*> pulsed;  // under kernelMutex(): pulses the next look may use
};

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    auto& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t value = t.nextValue;
    t.nextValue += 4;
    ++t.openCount[object.get()];
    t.entries.insert(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
    auto& t = table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        if (const auto* object = t.entries.find(reinterpret_cast<uintptr_t>(handle))) return *object;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

std::mutex& kernelMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

namespace {

// Where the calling thread's KernelLock collects the wakes of its change; null outside one.
thread_local std::vector<std::shared_ptr<std::condition_variable>>* t_pendingWakes = nullptr;

// Under kernelMutex(), after setting w's signal.
void wake(Waiter& w) {
    if (t_pendingWakes) t_pendingWakes->push_back(w.wake);
    else w.wake->notify_one();
}

}  // namespace

KernelLock::KernelLock() : m_hold(kernelMutex()) { t_pendingWakes = &m_wakes; }

KernelLock::~KernelLock() {
    t_pendingWakes = nullptr;
    m_hold.unlock();
    for (auto& condition : m_wakes) condition->notify_one();
}

void WaitableObject::stateChanged() {
    for (Waiter* w : m_waiters) {
        w->signalled = true;
        wake(*w);
    }
}

namespace {

bool isReady(const WaitableObject& o, DWORD tid, const std::vector<const WaitableObject*>& pulsed) {
    return o.isSignalledFor(tid) || std::find(pulsed.begin(), pulsed.end(), &o) != pulsed.end();
}

// Under kernelMutex(): takes the objects if the wait is satisfied, and returns the result code, or WAIT_TIMEOUT.
DWORD tryTake(std::span<const std::shared_ptr<WaitableObject>> objects, bool waitAll, DWORD tid,
              const std::vector<const WaitableObject*>& pulsed = {}) {
    if (waitAll) {
        for (auto& o : objects)
            if (!isReady(*o, tid, pulsed)) return WAIT_TIMEOUT;
        bool abandoned = false;
        for (auto& o : objects) abandoned |= o->takeFor(tid) == WaitableObject::Take::Abandoned;
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (isReady(*objects[i], tid, pulsed)) {
            auto taken = objects[i]->takeFor(tid);
            return static_cast<DWORD>(i) + (taken == WaitableObject::Take::Abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
        }
    }
    return WAIT_TIMEOUT;
}

}  // namespace

void WaitableObject::pulseWaiters(bool all) {
    for (Waiter* w : m_waiters) {
        if (!all && w->waitAll) {
            auto readyWithPulse = [&](const std::shared_ptr<WaitableObject>& o) {
                return o.get() == this || isReady(*o, w->threadId, w->pulsed);
            };
            if (!std::all_of(w->objects.begin(), w->objects.end(), readyWithPulse)) continue;
        }
        w->pulsed.push_back(this);
        w->signalled = true;
        wake(*w);
        if (!all) return;
    }
}

DWORD waitForObjects(std::span<const std::shared_ptr<WaitableObject>> objects, bool waitAll, DWORD timeoutMs) {
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (auto& o : objects) {
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    const DWORD tid = GetCurrentThreadId();
    std::unique_lock<std::mutex> lock(kernelMutex());
    DWORD result = tryTake(objects, waitAll, tid);
    if (result != WAIT_TIMEOUT || timeoutMs == 0) return result;
    // Read the clock only for a wait that blocks: most waits are satisfied at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

    Waiter waiter;
    waiter.threadId = tid;
    waiter.objects = objects;
    waiter.waitAll = waitAll;
    for (auto& o : objects) o->m_waiters.push_back(&waiter);
    for (;;) {
        waiter.signalled = false;
        if (timeoutMs == INFINITE) {
            waiter.wake->wait(lock, [&] { return waiter.signalled; });
        } else if (!waiter.wake->wait_until(lock, deadline, [&] { return waiter.signalled; })) {
            result = tryTake(objects, waitAll, tid, waiter.pulsed);
            break;
        }
        result = tryTake(objects, waitAll, tid, waiter.pulsed);
        waiter.pulsed.clear();
        if (result != WAIT_TIMEOUT) break;
    }
    for (auto& o : objects) std::erase(o->m_waiters, &waiter);
    return result;
}

}  // namespace plat

DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> nextId{0x100};
    thread_local DWORD id = nextId.fetch_add(4);
    // Sets up the thread's exit work (abandoned mutexes, exit hooks, its handle) for threads started any way.
    thread_local bool attached = (plat::attachCurrentThread(id), true);
    (void)attached;
    return id;
}

BOOL CloseHandle(HANDLE handle) {
    auto& t = plat::table();
    std::shared_ptr<plat::KernelObject> object;
    bool last = false;
    {
        std::lock_guard<std::mutex> g(t.lock);
        object = t.entries.erase(reinterpret_cast<uintptr_t>(handle));
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        auto count = t.openCount.find(object.get());
        if (--count->second == 0) {
            t.openCount.erase(count);
            last = true;
        }
    }
    object->onHandleClosed(last);
    return TRUE;  // the object itself goes when its last owner lets go, outside the table lock
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL, DWORD) {
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = plat::lookupHandle(source);
    if (!object) return FALSE;
    *target = plat::insertHandle(std::move(object));
    return TRUE;
}
