// Kernel objects behind HANDLEs, the handle table, and the one wait mechanism every waitable object shares.
#pragma once

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Types.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

DWORD GetCurrentThreadId();
BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target, DWORD access,
                     BOOL inherit, DWORD options);
#define DUPLICATE_SAME_ACCESS 0x00000002

namespace plat {

// Anything a HANDLE can stand for. The object lives while a handle or another owner holds it.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
    virtual ~KernelObject() = default;
    // A handle to this object was closed; lastHandle says no other handle remains.
    // Objects whose calls block (sockets, sessions) wake their blocked callers here.
    virtual void onHandleClosed(bool lastHandle) {}
};

// Puts the object in the handle table and returns its new handle.
HANDLE insertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null (last error ERROR_INVALID_HANDLE) when the handle is not open.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);
// The same, also null with ERROR_INVALID_HANDLE when the object is not a T: a handle of the wrong kind is as
// unusable to the caller as a closed one.
template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
    auto object = lookupHandle(handle);
    if (!object) return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(std::move(object));
    if (!typed) SetLastError(ERROR_INVALID_HANDLE);
    return typed;
}

// The lock under which every waitable object's signal state is read and changed. One lock for all objects
// keeps multi-object waits atomic and free of lock-order problems.
std::mutex& kernelMutex();

struct Waiter;

// Holds kernelMutex() for a change that other threads wait for (a post, a reply): the threads it wakes are woken
// once the lock is let go, so that none of them wakes only to block on the lock at once.
class KernelLock {
public:
    KernelLock();
    ~KernelLock();
    KernelLock(const KernelLock&) = delete;
    KernelLock& operator=(const KernelLock&) = delete;

private:
    std::unique_lock<std::mutex> m_hold;
    std::vector<std::shared_ptr<std::condition_variable>> m_wakes;  // the conditions of the threads to wake
};

// A kernel object that threads can wait on. Subclasses keep their state under kernelMutex() and call
// stateChanged() (still under the lock) whenever the object may have become signalled.
class WaitableObject : public KernelObject {
public:
    enum class Take { Acquired, Abandoned };

    // Under kernelMutex(): could the thread's wait be satisfied now?
    virtual bool isSignalledFor(DWORD threadId) const = 0;
    // Under kernelMutex(): the wait of the thread was satisfied; consume the signal (auto-reset, count, ownership).
    virtual Take takeFor(DWORD threadId) = 0;

    // Under kernelMutex(): wakes the threads waiting on this object so that they look again (under a KernelLock,
    // once it is let go).
    void stateChanged();

protected:
    // Under kernelMutex(): the PulseEvent rule. Threads waiting on this object right now see it signalled at their
    // next look only, its state unchanged: all of them, or just the first whose wait that completes.
    void pulseWaiters(bool all);

private:
    friend DWORD waitForObjects(std::span<const std::shared_ptr<WaitableObject>>, bool, DWORD);
    std::vector<Waiter*> m_waiters;  // under kernelMutex()
};

// The core of WaitForSingleObject/WaitForMultipleObjects: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT
// or WAIT_FAILED. With waitAll every object is taken at once or none is.
DWORD waitForObjects(std::span<const std::shared_ptr<WaitableObject>> objects, bool waitAll, DWORD timeoutMs);

}  // namespace plat
