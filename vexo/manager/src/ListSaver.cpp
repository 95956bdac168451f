// The manager's saver thread: gathers change requests and writes them as one.
#include "ListSaver.h"

#include <chrono>
#include <ctime>

namespace {

// The calling thread's processor time so far.
double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

void CListSaver::Start(SaveFunc save, DWORD gatherMs) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_running) return;
    m_save = std::move(save);
    m_dwGatherMs = gatherMs;
    m_running = true;
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void CListSaver::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_running) return;
        m_stopping = true;
        m_urgent = true;
    }
    m_wake.notify_all();
    m_thread.join();
    std::lock_guard<std::mutex> hold(m_lock);
    m_running = false;
    m_save = nullptr;
    m_written.notify_all();
}

bool CListSaver::IsSaverThread() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_running && m_thread.get_id() == std::this_thread::get_id();
}

ULONGLONG CListSaver::GetRequestCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requested;
}

BOOL CListSaver::IsRunning() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_running && !m_stopping;
}

void CListSaver::Request(bool withoutGathering) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_running || m_stopping) return;
        ++m_requested;
        m_urgent = m_urgent || withoutGathering;
        wake = wakesSaver(withoutGathering);
    }
    if (wake) m_wake.notify_one();
}

BOOL CListSaver::Flush() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_running || m_stopping) return TRUE;
    const ULONGLONG target = ++m_requested;
    m_urgent = true;
    const bool wake = wakesSaver(true);
    // Woken under the lock, the saver would only block on it again.
    hold.unlock();
    if (wake) m_wake.notify_one();
    hold.lock();
    m_written.wait(hold, [&] { return m_writtenThrough >= target || !m_running; });
    return m_writtenThrough >= target ? m_lastResult : FALSE;
}

ULONGLONG CListSaver::GetWriteCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_writes;
}

double CListSaver::GetLastWriteMs() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastWriteMs;
}

double CListSaver::GetLastWriteCpuMs() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastWriteCpuMs;
}

void CListSaver::run() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_phase = Phase::Idle;
        m_wake.wait(hold, [&] { return m_stopping || m_requested != m_writtenThrough; });
        if (m_requested == m_writtenThrough) break;  // stopping with nothing pending
        // Changes come in bursts (a download's end touches it several times): one write takes them all.
        m_phase = Phase::Gathering;
        m_wake.wait_for(hold, std::chrono::milliseconds(m_dwGatherMs), [&] { return m_urgent || m_stopping; });
        m_phase = Phase::Writing;
        m_urgent = false;
        const ULONGLONG covers = m_requested;
        hold.unlock();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        const BOOL result = m_save();
        const double cpuMs = threadCpuMs() - cpuStart;
        const double tookMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        hold.lock();
        m_writtenThrough = covers;
        m_lastResult = result;
        m_lastWriteMs = tookMs;
        m_lastWriteCpuMs = cpuMs;
        ++m_writes;
        hold.unlock();
        m_written.notify_all();
        hold.lock();
    }
}

bool CListSaver::wakesSaver(bool urgent) const {
    // A gathering saver waits for its time or an urgent request; a writing one looks again when it is done.
    return m_phase == Phase::Idle || (urgent && m_phase == Phase::Gathering);
}
