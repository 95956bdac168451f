// Threads of the layer: CreateThread with its suspended start, exit codes, the "terminate" that only marks a
// thread abandoned, priorities, and the exit work every thread does however it was started.
#include "ThreadObject.h"

#include "plat/Errors.h"
#include "plat/LastError.h"

#include <openssl/crypto.h>
#include <pthread.h>

#include <chrono>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace plat {
namespace {

constexpr DWORD failedSuspendCount = 0xFFFFFFFF;
constexpr int lowestCePriority = 255;
constexpr int firstLevelCePriority = 248;

struct ExitHooks {
    std::mutex lock;
    std::vector<std::function<void()>> hooks;  // under lock
};

ExitHooks& exitHooks() {
    static ExitHooks* hooks = new ExitHooks;  // never destroyed: threads still running at exit may end late
    return *hooks;
}

void runExitHooks() {
    std::vector<std::function<void()>> hooks;
    {
        auto& all = exitHooks();
        std::lock_guard<std::mutex> g(all.lock);
        hooks = all.hooks;
    }
    for (auto& hook : hooks) {
        // A hook added by a library that was unloaded since has no code left to run.
        Dl_info where{};
        if (auto* plain = hook.target<void (*)()>(); plain && ::dladdr(reinterpret_cast<void*>(*plain), &where) == 0)
            continue;
        hook();
    }
}

// A thread's exit work. It lives in thread-local storage from the thread's first GetCurrentThreadId on, so its
// destructor runs as the thread ends: CreateThread threads, std::threads and the main thread alike.
class ThreadState {
public:
    explicit ThreadState(std::shared_ptr<ThreadObject> object) : m_object(std::move(object)) {}
    ~ThreadState();
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;

    const std::shared_ptr<ThreadObject> m_object;
    DWORD m_exitCode = 0;                              // this thread only
    std::vector<std::weak_ptr<KernelObject>> m_owned;  // under kernelMutex(); changed only by this thread
};

thread_local ThreadState* t_state = nullptr;            // null before attach and after the exit work
thread_local ThreadObject* t_startingObject = nullptr;  // the CreateThread object the new thread adopts
thread_local unsigned t_creationsToFail = 0;            // failThreadCreationForTesting

ThreadState::~ThreadState() {
    runExitHooks();
    // The crypto library frees a thread's state (its error queue) only in a later step of the thread's end: a waiter
    // told of the end could exit the process first, and the state would be reported as leaked.
    OPENSSL_thread_stop();
    std::vector<std::shared_ptr<KernelObject>> abandoned;  // let go of after the lock
    {
        std::lock_guard<std::mutex> g(kernelMutex());
        for (auto& owned : m_owned) {
            if (auto object = owned.lock()) {
                static_cast<OwnableObject&>(*object).ownerEnded();
                abandoned.push_back(std::move(object));
            }
        }
        m_owned.clear();
        m_object->finish(m_exitCode);
    }
    t_state = nullptr;
}

bool sameObject(const std::weak_ptr<KernelObject>& a, const std::weak_ptr<KernelObject>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

void runThread(ThreadObject& object, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    t_startingObject = &object;
    const DWORD id = GetCurrentThreadId();
    t_startingObject = nullptr;
    object.publishId(id);
    if (!object.waitForStart()) return;
    const DWORD code = start(parameter);
    if (t_state) t_state->m_exitCode = code;
}

HANDLE currentThreadPseudoHandle() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

// The thread object behind a real or pseudo thread handle; null with ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<ThreadHandleObject> lookupThread(HANDLE thread) {
    if (thread == currentThreadPseudoHandle()) return currentThreadObject();
    return lookupHandleAs<ThreadHandleObject>(thread);
}

}  // namespace

ThreadObject::ThreadObject(DWORD threadId, DWORD suspendCount)
    : m_id(threadId), m_suspendCount(suspendCount) {}

bool ThreadObject::isSignalledFor(DWORD) const {
    return m_finished;
}

WaitableObject::Take ThreadObject::takeFor(DWORD) {
    return Take::Acquired;
}

DWORD ThreadObject::resume() {
    std::lock_guard<std::mutex> g(kernelMutex());
    const DWORD previous = m_suspendCount;
    if (previous > 0 && --m_suspendCount == 0) m_startChanged.notify_all();
    return previous;
}

DWORD ThreadObject::suspend() {
    std::lock_guard<std::mutex> g(kernelMutex());
    if (m_suspendCount == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return failedSuspendCount;
    }
    return m_suspendCount++;
}

DWORD ThreadObject::exitCode() const {
    std::lock_guard<std::mutex> g(kernelMutex());
    return m_finished ? m_exitCode : STILL_ACTIVE;
}

void ThreadObject::publishId(DWORD threadId) {
    std::lock_guard<std::mutex> g(kernelMutex());
    m_id.store(threadId);
    m_startChanged.notify_all();
}

DWORD ThreadObject::waitForId() {
    std::unique_lock<std::mutex> lock(kernelMutex());
    m_startChanged.wait(lock, [&] { return m_id.load() != 0; });
    return m_id.load();
}

bool ThreadObject::waitForStart() {
    std::unique_lock<std::mutex> lock(kernelMutex());
    m_startChanged.wait(lock, [&] { return m_suspendCount == 0 || m_abandoned.load(); });
    return !m_abandoned.load();
}

void ThreadObject::terminate(DWORD exitCode) {
    std::lock_guard<std::mutex> g(kernelMutex());
    if (m_finished) return;
    m_abandoned.store(true);
    m_finished = true;
    m_exitCode = exitCode;
    stateChanged();
    m_startChanged.notify_all();
}

void ThreadObject::finish(DWORD exitCode) {
    if (!m_finished) {
        m_finished = true;
        m_exitCode = exitCode;
    }
    stateChanged();
}

void attachCurrentThread(DWORD threadId) {
    std::shared_ptr<ThreadObject> object;
    if (t_startingObject)
        object = std::static_pointer_cast<ThreadObject>(t_startingObject->shared_from_this());
    else
        object = std::make_shared<ThreadObject>(threadId, 0);
    thread_local ThreadState state(std::move(object));
    t_state = &state;
}

std::shared_ptr<ThreadObject> currentThreadObject() {
    GetCurrentThreadId();
    return t_state ? t_state->m_object : nullptr;
}

void noteOwnershipTaken(OwnableObject& object) {
    if (t_state) t_state->m_owned.push_back(object.weak_from_this());
}

void noteOwnershipReleased(OwnableObject& object) {
    if (!t_state) return;
    const std::weak_ptr<KernelObject> released = object.weak_from_this();
    std::erase_if(t_state->m_owned, [&](const std::weak_ptr<KernelObject>& owned) {
        return owned.expired() || sameObject(owned, released);
    });
}

void addThreadExitHook(std::function<void()> fn) {
    auto& all = exitHooks();
    std::lock_guard<std::mutex> g(all.lock);
    all.hooks.push_back(std::move(fn));
}

void startDetachedThread(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        if (error == 0) {
            error = pthread_create(
                &thread, &attributes,
                // Not noexcept: ExitThread ends a thread by unwinding its stack through here.
                [](void* parameter) -> void* {
                    const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(parameter));
                    (*run)();
                    return nullptr;
                },
                owned.get());
        }
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
    owned.release();
}

void failThreadCreationForTesting(unsigned count) {
    t_creationsToFail = count;
}

bool currentThreadAbandoned() {
    auto self = currentThreadObject();
    return self && self->abandoned();
}

}  // namespace plat

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!startAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (plat::t_creationsToFail > 0) {
        --plat::t_creationsToFail;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const DWORD suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;
    std::shared_ptr<plat::ThreadObject> object;
    try {
        object = std::make_shared<plat::ThreadObject>(0, suspendCount);
        // Detached: a thread still running at process exit must not hold up or crash the exit.
        plat::startDetachedThread(
            [object, startAddress, parameter] { plat::runThread(*object, startAddress, parameter); });
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const DWORD id = object->waitForId();
    if (threadId) *threadId = id;
    return plat::insertHandle(std::move(object));
}

DWORD ResumeThread(HANDLE thread) {
    auto object = plat::lookupThread(thread);
    return object ? object->resume() : plat::failedSuspendCount;
}

DWORD SuspendThread(HANDLE thread) {
    auto object = plat::lookupThread(thread);
    return object ? object->suspend() : plat::failedSuspendCount;
}

void ExitThread(DWORD exitCode) {
    plat::currentThreadObject();
    if (plat::t_state) plat::t_state->m_exitCode = exitCode;
    // Unwinds the thread's stack (destructors run), then its thread-local exit work publishes the code.
    pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
    auto object = plat::lookupThread(thread);
    if (!object) return FALSE;
    auto ours = std::dynamic_pointer_cast<plat::ThreadObject>(object);
    if (!ours) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (ours == plat::currentThreadObject()) ExitThread(exitCode);
    ours->terminate(exitCode);
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = plat::lookupThread(thread);
    if (!object) return FALSE;
    *exitCode = object->exitCode();
    return TRUE;
}

HANDLE GetCurrentThread() {
    return plat::currentThreadPseudoHandle();
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return CeSetThreadPriority(thread, plat::firstLevelCePriority + priority);
}

int GetThreadPriority(HANDLE thread) {
    const int cePriority = CeGetThreadPriority(thread);
    if (cePriority == THREAD_PRIORITY_ERROR_RETURN) return THREAD_PRIORITY_ERROR_RETURN;
    // A real-time priority above the eight levels still reads as the highest of them.
    return cePriority >= plat::firstLevelCePriority ? cePriority - plat::firstLevelCePriority
                                                     : THREAD_PRIORITY_TIME_CRITICAL;
}

BOOL CeSetThreadPriority(HANDLE thread, int priority) {
    if (priority < 0 || priority > plat::lowestCePriority) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = plat::lookupThread(thread);
    if (!object) return FALSE;
    object->setCePriority(priority);
    return TRUE;
}

int CeGetThreadPriority(HANDLE thread) {
    auto object = plat::lookupThread(thread);
    return object ? object->cePriority() : THREAD_PRIORITY_ERROR_RETURN;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
