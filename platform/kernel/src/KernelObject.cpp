// The handle table and the shared wait mechanism.
#include "plat/KernelObject.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <unordered_map>

namespace plat {
namespace {

struct HandleEntry {
    std::shared_ptr<KernelObject> object;
};

struct HandleTable {
    std::mutex lock;  // guards entries, openCount and nextValue
    std::unordered_map<uintptr_t, HandleEntry> entries;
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
    std::condition_variable wake;
    bool signalled = false;  // under kernelMutex()
};

HANDLE insertHandle(std::shared_ptr<KernelObject> object) {
    if (!object) return nullptr;
    auto& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    uintptr_t value = t.nextValue;
    t.nextValue += 4;
    ++t.openCount[object.get()];
    t.entries.emplace(value, HandleEntry{std::move(object)});
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookupHandle(HANDLE handle) {
    auto& t = table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it != t.entries.end()) return it->second.object;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

std::mutex& kernelMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

void WaitableObject::stateChanged() {
    for (Waiter* w : m_waiters) {
        w->signalled = true;
        w->wake.notify_one();
    }
}

namespace {

// Under kernelMutex(): takes the objects if the wait is satisfied, and returns the result code, or WAIT_TIMEOUT.
DWORD tryTake(std::span<const std::shared_ptr<WaitableObject>> objects, bool waitAll, DWORD tid) {
    if (waitAll) {
        for (auto& o : objects)
            if (!o->isSignalledFor(tid)) return WAIT_TIMEOUT;
        bool abandoned = false;
        for (auto& o : objects) abandoned |= o->takeFor(tid) == WaitableObject::Take::Abandoned;
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->isSignalledFor(tid)) {
            auto taken = objects[i]->takeFor(tid);
            return static_cast<DWORD>(i) + (taken == WaitableObject::Take::Abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
        }
    }
    return WAIT_TIMEOUT;
}

}  // namespace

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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(kernelMutex());
    DWORD result = tryTake(objects, waitAll, tid);
    if (result != WAIT_TIMEOUT || timeoutMs == 0) return result;

    Waiter waiter;
    for (auto& o : objects) o->m_waiters.push_back(&waiter);
    for (;;) {
        waiter.signalled = false;
        if (timeoutMs == INFINITE) {
            waiter.wake.wait(lock, [&] { return waiter.signalled; });
        } else if (!waiter.wake.wait_until(lock, deadline, [&] { return waiter.signalled; })) {
            result = tryTake(objects, waitAll, tid);
            break;
        }
        result = tryTake(objects, waitAll, tid);
        if (result != WAIT_TIMEOUT) break;
    }
    for (auto& o : objects) std::erase(o->m_waiters, &waiter);
    return result;
}

}  // namespace plat

DWORD GetCurrentThreadId() {
    static std::atomic<DWORD> nextId{0x100};
    thread_local DWORD id = nextId.fetch_add(4);
    return id;
}

BOOL CloseHandle(HANDLE handle) {
    auto& t = plat::table();
    std::shared_ptr<plat::KernelObject> object;
    bool last = false;
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it == t.entries.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object = std::move(it->second.object);
        t.entries.erase(it);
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
