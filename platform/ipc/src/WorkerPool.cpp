// Threads for the jobs of the window server and of calls to other processes, reused from one job to the next.
#include "WorkerPool.h"

#include "plat/Threads.h"

namespace plat::ipc {

void WorkerPool::submit(std::function<void()> job) {
    std::unique_lock<std::mutex> g(m_lock);
    m_jobs.push_back(std::move(job));
    // A job waits only for an idle thread that no earlier job has taken, or when the pool is full.
    if (m_jobs.size() <= m_idle || m_threads >= m_maxThreads) {
        m_jobCame.notify_one();
        return;
    }
    ++m_threads;
    g.unlock();
    // Pools live to the end of the program (their owners are never destroyed), so the thread may outlast main.
    plat::startDetachedThread([this] { work(); });
}

size_t WorkerPool::threads() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_threads;
}

void WorkerPool::work() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        if (m_jobs.empty()) {
            ++m_idle;
            const bool came = m_jobCame.wait_for(g, kIdleLife, [&] { return !m_jobs.empty(); });
            --m_idle;
            if (!came) break;
        }
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        g.unlock();
        job();
        job = nullptr;  // what the job holds goes before the next wait
        g.lock();
    }
    --m_threads;
}

}  // namespace plat::ipc
