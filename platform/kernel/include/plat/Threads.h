// Threads: creation with a suspended start, exit codes, priorities, Sleep, and the per-thread exit work
// (abandoned mutexes, exit hooks) that runs however a thread was started.
#pragma once

#include "plat/KernelObject.h"
#include "plat/Types.h"

#include <atomic>
#include <functional>

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STILL_ACTIVE 259

// The device's eight priority levels, highest first; CeSetThreadPriority levels 248-255 are the same eight.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// Thread stack sizes are the system's own; the size argument is accepted and ignored.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// Both return the previous suspend count, or 0xFFFFFFFF on failure. SuspendThread works only on a thread that
// has not started yet (created suspended, not resumed to zero); stopping a running thread at an arbitrary point
// cannot be done safely, so that fails with ERROR_NOT_SUPPORTED.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
[[noreturn]] void ExitThread(DWORD exitCode);
// Cannot stop the thread: its handle is signalled with exitCode at once and the thread is marked abandoned
// (plat::currentThreadAbandoned) while it runs on until it ends by itself. The caller closes whatever the thread
// blocks on so that it ends. A thread terminated before it started never runs.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// The pseudo-handle that stands for the calling thread in every call that takes a thread handle.
HANDLE GetCurrentThread();
// Priorities are remembered and reported back; Linux scheduling is left as it is.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL CeSetThreadPriority(HANDLE thread, int priority);
int CeGetThreadPriority(HANDLE thread);
// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);

namespace plat {

// Runs fn on every thread as it ends, however the thread was started (CreateThread, std::thread, the main thread
// at exit), once the thread has called into the layer (GetCurrentThreadId is enough). Hooks run in the order they
// were added, before the thread's mutexes are abandoned and before its handle is signalled. They must not rely
// on thread_local objects with destructors, which may be gone by then.
void addThreadExitHook(std::function<void()> fn);

// Runs work on a new thread that no one joins; throws std::system_error when no thread can be had, as std::thread
// does. The thread is created detached, not detached once started: the address sanitizer knows a thread as
// detached only from its creation, and keeps one detached later as an unjoined thread after it ends, under its
// system id. A new thread given that id again is then taken for the ended one, and the leak check skips its stack
// and thread-local storage.
void startDetachedThread(std::function<void()> work);

// True once TerminateThread was called on the calling thread; long-running calls give up when they see it.
bool currentThreadAbandoned();

// Called once per thread by GetCurrentThreadId: sets up the thread's exit work. Takes no lock.
void attachCurrentThread(DWORD threadId);

// Tests: the calling thread's next `count` CreateThread calls fail with ERROR_NOT_ENOUGH_MEMORY, as they do when
// the system has no thread left to give. Other threads' calls are not touched.
void failThreadCreationForTesting(unsigned count);

// The object behind a thread handle. Threads of this process are one kind; the main thread of a child process
// started suspended can be another, so that ResumeThread, priorities and GetExitCodeThread work on it too.
class ThreadHandleObject : public WaitableObject {
public:
    static constexpr int defaultCePriority = 248 + THREAD_PRIORITY_NORMAL;

    // Previous suspend count, or 0xFFFFFFFF with the last error set.
    virtual DWORD resume() = 0;
    virtual DWORD suspend() = 0;
    // STILL_ACTIVE while the thread runs.
    virtual DWORD exitCode() const = 0;

    int cePriority() const { return m_cePriority.load(); }
    void setCePriority(int priority) { m_cePriority.store(priority); }

private:
    std::atomic<int> m_cePriority{defaultCePriority};
};

}  // namespace plat
