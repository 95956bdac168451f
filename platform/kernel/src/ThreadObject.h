// Inside the kernel library: the object behind a thread of this process, and the link between a thread and the
// mutexes it owns, shared by Threads.cpp and Sync.cpp.
#pragma once

#include "plat/Threads.h"

#include <condition_variable>
#include <memory>

namespace plat {

// A thread of this process, started by CreateThread or met when it first called GetCurrentThreadId.
class ThreadObject : public ThreadHandleObject {
public:
    ThreadObject(DWORD threadId, DWORD suspendCount);

    DWORD id() const { return m_id.load(); }
    bool abandoned() const { return m_abandoned.load(); }

    bool isSignalledFor(DWORD threadId) const override;
    Take takeFor(DWORD threadId) override;
    DWORD resume() override;
    DWORD suspend() override;
    DWORD exitCode() const override;

    // Called by the started thread itself: publishes its id, then blocks until its suspend count reaches zero.
    // False when the thread was terminated before it could start.
    void publishId(DWORD threadId);
    bool waitForStart();
    // Called by CreateThread: the id of the new thread, once it published it.
    DWORD waitForId();

    void terminate(DWORD exitCode);
    // Under kernelMutex(): the real thread ended; keeps the code of an earlier terminate.
    void finish(DWORD exitCode);

private:
    std::atomic<DWORD> m_id;                 // 0 until the thread published it
    std::atomic<bool> m_abandoned{false};    // set by terminate
    // Under kernelMutex(). Once it reaches zero the thread runs, and it can never be suspended again.
    DWORD m_suspendCount;
    bool m_finished = false;                 // under kernelMutex()
    DWORD m_exitCode = STILL_ACTIVE;         // under kernelMutex()
    std::condition_variable m_startChanged;  // with kernelMutex(): id published, resumed or terminated
};

// A waitable object a thread owns while it holds it: a mutex.
class OwnableObject : public WaitableObject {
public:
    // Under kernelMutex(): the owning thread ended while it still held the object.
    virtual void ownerEnded() = 0;
};

// The calling thread's object; null only while the thread is being torn down.
std::shared_ptr<ThreadObject> currentThreadObject();

// Under kernelMutex(), on the thread that took or let go of the object: keeps the list of what the thread
// must abandon when it ends.
void noteOwnershipTaken(OwnableObject& object);
void noteOwnershipReleased(OwnableObject& object);

}  // namespace plat
