// Events, mutexes and semaphores on the shared wait mechanism, their process-wide names, and the wait functions.
#include "plat/Sync.h"

#include "ThreadObject.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace plat {
namespace {

// Waits go through two questions: isSignalledFor() says whether a thread may pass, takeFor() makes
// it pass. Both event kinds share one flag and differ in what a successful wait leaves behind.
class EventObject : public WaitableObject {
public:
    EventObject(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}

    bool isSignalledFor(DWORD) const override { return m_signalled; }
    // A manual-reset event stays signalled, so every waiter passes until reset(). An auto-reset
    // event is cleared by the thread that takes it, so one set() lets one wait through.
    Take takeFor(DWORD) override {
        if (!m_manualReset) m_signalled = false;
        return Take::Acquired;
    }

    // All three under kernelMutex().
    void set() {
        // The flag must be true before stateChanged() has waits look at the event again.
        m_signalled = true;
        stateChanged();
    }
    void reset() { m_signalled = false; }
    // Never sets m_signalled: pulseWaiters() deals with the threads waiting now, and the event
    // ends unsignalled even if it was set before. A later wait sees nothing of the pulse.
    void pulse() {
        pulseWaiters(m_manualReset);
        m_signalled = false;
    }

private:
    const bool m_manualReset;
    bool m_signalled;  // under kernelMutex()
};

// A free mutex has owner 0 and count 0; a held one has its owner's thread id and a count of at
// least 1.
class MutexObject : public OwnableObject {
public:
    // The owner sees its own mutex as signalled, so waiting on it again cannot block the thread on
    // itself.
    bool isSignalledFor(DWORD threadId) const override { return m_owner == noOwner || m_owner == threadId; }

    Take takeFor(DWORD threadId) override {
        // Taking it again only counts up. Two takes and two releases give counts 1, 2, 1, 0, and
        // only the last step frees the mutex for others.
        if (m_owner == threadId) {
            ++m_count;
            return Take::Acquired;
        }
        m_owner = threadId;
        m_count = 1;
        // Noted once per ownership, not per take, to pair with noteOwnershipReleased() when the
        // count returns to 0.
        noteOwnershipTaken(*this);
        if (!m_abandoned) return Take::Acquired;
        // The abandoned result goes to the first taker after the owner ended, who does own the
        // mutex; clearing the flag lets later takers get a plain Acquired.
        m_abandoned = false;
        return Take::Abandoned;
    }

    // Under kernelMutex(); false when the thread does not own the mutex.
    bool release(DWORD threadId) {
        // Also refuses a free mutex, since no thread id equals noOwner.
        if (m_owner != threadId) return false;
        if (--m_count == 0) {
            // The owner is cleared before stateChanged(), because isSignalledFor() judges by it.
            m_owner = noOwner;
            noteOwnershipReleased(*this);
            stateChanged();
        }
        return true;
    }

    // Drops all nested takes at once, as nobody is left to release them, and leaves the mark that
    // the next takeFor() reports.
    void ownerEnded() override {
        m_owner = noOwner;
        m_count = 0;
        m_abandoned = true;
        stateChanged();
    }

private:
    static constexpr DWORD noOwner = 0;  // thread ids are never 0
    DWORD m_owner = noOwner;             // under kernelMutex()
    DWORD m_count = 0;                   // under kernelMutex(): how often the owner took it
    bool m_abandoned = false;            // under kernelMutex(): the last owner ended holding it
};

// Keeps 0 <= m_count <= m_maximum. CreateSemaphore() checks the starting values, release() guards
// the upper bound.
class SemaphoreObject : public WaitableObject {
public:
    SemaphoreObject(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}

    bool isSignalledFor(DWORD) const override { return m_count > 0; }
    // Does not check the count itself: it must follow a true isSignalledFor() under the same hold
    // of kernelMutex(), or the count would drop below 0.
    Take takeFor(DWORD) override {
        --m_count;
        return Take::Acquired;
    }

    // Under kernelMutex(): ERROR_SUCCESS, or the error that leaves the count as it was.
    DWORD release(LONG releaseCount, LONG& previous) {
        if (releaseCount <= 0) return ERROR_INVALID_PARAMETER;
        // Compares with the room left instead of adding first, which could overflow LONG. With
        // maximum 5 and count 3 the room is 2, so releasing 3 fails whole and none is added.
        if (releaseCount > m_maximum - m_count) return ERROR_TOO_MANY_POSTS;
        previous = m_count;
        m_count += releaseCount;
        stateChanged();
        return ERROR_SUCCESS;
    }

private:
    LONG m_count;  // under kernelMutex()
    const LONG m_maximum;
};

// The one name space of named events, mutexes and semaphores. A name lives as long as its object.
struct NamedObjects {
    std::mutex lock;
    std::unordered_map<wstring, std::weak_ptr<WaitableObject>> byName;  // under lock
};

NamedObjects& namedObjects() {
    static NamedObjects* names = new NamedObjects;  // never destroyed: handles may close during exit
    return *names;
}

// An entry whose object is gone counts as not found. The returned pointer keeps a found object
// alive after the lock is dropped.
std::shared_ptr<WaitableObject> findNamed(const wstring& name) {
    auto& names = namedObjects();
    std::lock_guard<std::mutex> g(names.lock);
    auto found = names.byName.find(name);
    return found == names.byName.end() ? nullptr : found->second.lock();
}

// Creates the object, or opens the one that has the name already. makeNew runs under the names lock, so two
// threads creating one name get one object.
template <class T, class MakeNew>
HANDLE createNamed(LPCWSTR name, MakeNew makeNew) {
    // Nameless objects skip the map, so nothing but their handle can reach them.
    if (!name) {
        HANDLE handle = insertHandle(makeNew());
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    const wstring key(view(name));
    if (key.size() > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::shared_ptr<WaitableObject> object;
    bool existed = false;
    {
        auto& names = namedObjects();
        std::lock_guard<std::mutex> g(names.lock);
        auto found = names.byName.find(key);
        // lock() tests and holds the object in one step, so it cannot die between being found and
        // getting its handle.
        if (found != names.byName.end()) object = found->second.lock();
        existed = object != nullptr;
        if (!existed) {
            // Dead names are swept out here, whenever a new named object is made, which keeps the
            // map from growing without end.
            std::erase_if(names.byName, [](const auto& entry) { return entry.second.expired(); });
            // CreateMutex's makeNew takes kernelMutex() while the names lock is held, so code
            // holding kernelMutex() must not take the names lock.
            object = makeNew();
            names.byName[key] = object;
        }
    }
    // All kinds share one name space: asking for a mutex under a living event's name fails here.
    if (existed && !std::dynamic_pointer_cast<T>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HANDLE handle = insertHandle(std::move(object));
    // Both outcomes return a valid handle; the last error alone tells the caller that the object
    // was there before and that its creation arguments were ignored.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

std::shared_ptr<WaitableObject> lookupWaitable(HANDLE handle) {
    // The current-thread pseudo handle stands for whichever thread uses it, so it is resolved here
    // and not through the handle lookup.
    if (handle == GetCurrentThread()) return currentThreadObject();
    return lookupHandleAs<WaitableObject>(handle);
}

}  // namespace plat

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return plat::createNamed<plat::EventObject>(name, [&] {
        return std::make_shared<plat::EventObject>(manualReset != FALSE, initialState != FALSE);
    });
}

HANDLE OpenEvent(DWORD, BOOL, LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Opens only; unlike createNamed() it never makes an object for an unknown name.
    auto object = plat::findNamed(plat::wstring(plat::view(name)));
    if (!object) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    if (!std::dynamic_pointer_cast<plat::EventObject>(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return plat::insertHandle(std::move(object));
}

BOOL EventModify(HANDLE event, DWORD function) {
    // Declared before the guard, so it is released after kernelMutex() is unlocked, and it keeps
    // the event alive if the handle is closed meanwhile.
    auto object = plat::lookupHandleAs<plat::EventObject>(event);
    if (!object) return FALSE;
    std::lock_guard<std::mutex> g(plat::kernelMutex());
    switch (function) {
        case EVENT_SET: object->set(); return TRUE;
        case EVENT_RESET: object->reset(); return TRUE;
        case EVENT_PULSE: object->pulse(); return TRUE;
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

BOOL SetEvent(HANDLE event) {
    return EventModify(event, EVENT_SET);
}

BOOL ResetEvent(HANDLE event) {
    return EventModify(event, EVENT_RESET);
}

BOOL PulseEvent(HANDLE event) {
    return EventModify(event, EVENT_PULSE);
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    const DWORD self = GetCurrentThreadId();  // before any lock: the first call sets up the thread
    return plat::createNamed<plat::MutexObject>(name, [&] {
        auto mutex = std::make_shared<plat::MutexObject>();
        // Runs for a new mutex only, which is free, so the take always succeeds. If the name
        // existed, the caller does not own the mutex despite initialOwner and has to wait for it.
        if (initialOwner) {
            std::lock_guard<std::mutex> g(plat::kernelMutex());
            mutex->takeFor(self);
        }
        return mutex;
    });
}

BOOL ReleaseMutex(HANDLE mutex) {
    const DWORD self = GetCurrentThreadId();
    auto object = plat::lookupHandleAs<plat::MutexObject>(mutex);
    if (!object) return FALSE;
    std::lock_guard<std::mutex> g(plat::kernelMutex());
    if (!object->release(self)) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    // Establishes the range that SemaphoreObject relies on; a count of 0 is allowed, a maximum of
    // 0 is not.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return plat::createNamed<plat::SemaphoreObject>(name, [&] {
        return std::make_shared<plat::SemaphoreObject>(initialCount, maximumCount);
    });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto object = plat::lookupHandleAs<plat::SemaphoreObject>(semaphore);
    if (!object) return FALSE;
    LONG previous = 0;
    DWORD error;
    {
        std::lock_guard<std::mutex> g(plat::kernelMutex());
        error = object->release(releaseCount, previous);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    // Written only on success; a caller that does not need the old count passes null.
    if (previousCount) *previousCount = previous;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = plat::lookupWaitable(handle);
    if (!object) return WAIT_FAILED;
    return plat::waitForObjects({&object, 1}, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // These references keep the objects alive through the wait, even if another thread closes a
    // handle.
    std::vector<std::shared_ptr<plat::WaitableObject>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = plat::lookupWaitable(handles[i]);
        // One bad handle fails the whole call before any object is waited on or taken.
        if (!object) return WAIT_FAILED;
        objects.push_back(std::move(object));
    }
    if (waitAll) {
        // One object twice in a wait for all would be taken twice at once.
        auto sorted = objects;
        // Sorts a copy by address, so equal objects become neighbours (A, B, A gives A, A, B)
        // while the caller's order stays for the wait. Two different handles to one object are
        // caught too.
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    return plat::waitForObjects(objects, waitAll != FALSE, milliseconds);
}
