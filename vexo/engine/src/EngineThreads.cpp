// Reused threads for the engine's jobs and workers: idle threads wait for work for a while, then end.
#include "EngineThreads.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Threads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

namespace {

// An idle thread ends when no work came for this long; a queue of downloads starts the next well within it.
constexpr auto kIdleThreadLife = std::chrono::seconds(10);

struct Work {
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
};

class EngineThreadPool {
public:
    bool run(const Work& work);
    int idleCount();

private:
    static DWORD WINAPI threadProc(LPVOID first);
    // Queues work for an idle thread, if there is one.
    bool handOver(const Work& work);
    // Runs work, then whatever is handed to the thread while it waits idle, until it waits in vain.
    void serve(Work work);

    std::mutex m_lock;
    std::condition_variable m_wake;
    // Under m_lock. Each piece of work in the queue was handed to an idle thread, which m_idle no longer counts:
    // m_idle is the idle threads less the queued work, so no work ever waits for another's end.
    std::deque<Work> m_handedOver;
    int m_idle = 0;
};

// This thread serves the pool; it is in its routine's last steps (CEngineThreadEndScope); the work it takes next.
thread_local bool t_servesPool = false;
thread_local bool t_ending = false;
thread_local bool t_hasNext = false;
thread_local Work t_next{};

// Never destroyed: its threads may still wait at the process's exit.
EngineThreadPool& pool() {
    static auto* threads = new EngineThreadPool;
    return *threads;
}

bool EngineThreadPool::run(const Work& work) {
    if (t_ending && !t_hasNext) {
        t_next = work;
        t_hasNext = true;
        return true;
    }
    if (handOver(work)) {
        // Woken once the lock is free (the pool outlives every thread): the idle thread takes its work at once
        // instead of waking only to wait for the lock this thread still holds.
        m_wake.notify_one();
        return true;
    }
    auto* first = new (std::nothrow) Work(work);
    if (!first) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, &EngineThreadPool::threadProc, first, 0, nullptr);
    if (!thread) {
        delete first;
        return false;
    }
    CloseHandle(thread);
    return true;
}

bool EngineThreadPool::handOver(const Work& work) {
    std::lock_guard hold(m_lock);
    if (m_idle == 0) return false;
    --m_idle;
    m_handedOver.push_back(work);
    return true;
}

int EngineThreadPool::idleCount() {
    std::lock_guard hold(m_lock);
    return m_idle;
}

DWORD WINAPI EngineThreadPool::threadProc(LPVOID first) {
    const Work work = *static_cast<Work*>(first);
    delete static_cast<Work*>(first);
    pool().serve(work);
    return 0;
}

void EngineThreadPool::serve(Work work) {
    t_servesPool = true;
    for (;;) {
        work.routine(work.parameter);
        if (std::exchange(t_hasNext, false)) {
            work = t_next;
            continue;
        }
        std::unique_lock hold(m_lock);
        ++m_idle;
        if (!m_wake.wait_for(hold, kIdleThreadLife, [this] { return !m_handedOver.empty(); })) {
            --m_idle;
            return;
        }
        work = m_handedOver.front();
        m_handedOver.pop_front();
    }
}

}  // namespace

bool RunOnEngineThread(LPTHREAD_START_ROUTINE routine, LPVOID parameter) { return pool().run({routine, parameter}); }

int IdleEngineThreadCount() { return pool().idleCount(); }

CEngineThreadEndScope::CEngineThreadEndScope() : m_previous(t_ending) { t_ending = t_servesPool; }

CEngineThreadEndScope::~CEngineThreadEndScope() { t_ending = m_previous; }
