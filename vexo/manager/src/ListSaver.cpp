// The manager's saver thread: gathers change requests and writes them as one.
#include "ListSaver.h"

#include "AppLog.h"
#include "WorkThread.h"

#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/Sync.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

namespace {

// The saver whose write the calling thread is running, if any.
thread_local const CListSaver* t_writingFor = nullptr;
// The calling thread's write was asked for at once by a confirmed change, in the middle of whatever else goes on.
thread_local bool t_writeAskedAtOnce = false;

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
    startThread();
}

// Under m_lock. Without a thread, nothing is lost: a flush writes on its caller, the next request tries again to
// start the thread, and the stop writes what is pending.
bool CListSaver::startThread() {
    if (m_thread) return true;
    m_thread = StartWorkThread([this] { run(); });
    if (m_thread) return true;
    AppLog().Log(LOG_ERROR, u"The saver's thread could not be started (error %u): changes wait for the next try",
                 GetLastError());
    return false;
}

void CListSaver::Stop() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_running) return;
        m_stopping = true;
        m_urgent = true;
    }
    m_wake.notify_all();
    std::unique_lock<std::mutex> hold(m_lock);
    HANDLE thread = std::exchange(m_thread, nullptr);
    if (thread) {
        hold.unlock();
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        hold.lock();
    }
    // A flush may still be writing on its own thread.
    m_written.wait(hold, [&] { return !m_writing; });
    // Without a thread, the stop's one try is the caller's.
    if (!thread && m_requested != m_writtenThrough) write(hold, false);
    m_running = false;
    m_save = nullptr;
    m_written.notify_all();
}

void CListSaver::SetRetryDelays(DWORD firstMs, DWORD mostMs) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_backoff.SetDelays(firstMs, mostMs);
}

void CListSaver::RetryNow() {
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_running || m_stopping || !m_failing) return;
        m_retryAt = Clock::now();
        wake = m_phase != Phase::Writing;
    }
    if (wake) m_wake.notify_one();
}

bool CListSaver::IsFailing() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_failing;
}

DWORD CListSaver::GetRetryWaitMs() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_failing ? m_retryWaitMs : 0;
}

bool CListSaver::IsInSaversWrite() { return t_writingFor == this; }

bool CListSaver::IsInWriteAskedAtOnce() { return t_writingFor == this && t_writeAskedAtOnce; }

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
        noteRequest();
        m_urgent = m_urgent || withoutGathering;
        if (!startThread()) return;
        wake = wakesSaver(withoutGathering);
    }
    if (wake) m_wake.notify_one();
}

BOOL CListSaver::Flush() {
    std::unique_lock<std::mutex> hold(m_lock);
    if (!m_running || m_stopping) return TRUE;
    const ULONGLONG target = noteRequest();
    // The caller waits for the write anyway: it writes itself rather than hand the write to the saver thread and
    // be woken again, unless a write is under way already.
    while (m_triedThrough < target && m_running) {
        if (m_writing) m_written.wait(hold);
        else write(hold, false);
    }
    return m_writtenThrough >= target ? TRUE : FALSE;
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

void CListSaver::MeasureWriteCpu(bool on) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_measureCpu = on;
}

void CListSaver::run() {
    std::unique_lock<std::mutex> hold(m_lock);
    const auto gather = std::chrono::milliseconds(m_dwGatherMs);
    bool triedAtStop = false;
    for (;;) {
        const bool pending = m_requested != m_writtenThrough;
        if (!pending && m_stopping) break;
        const auto now = Clock::now();
        if (m_writing) {
            m_phase = Phase::Timed;  // a flush writes: its end brings the saver back here
            m_written.wait(hold);
            continue;
        }
        if (m_stopping) {
            // One try: a disk that still fails keeps the files of the last write that worked.
            if (std::exchange(triedAtStop, true)) break;
            write(hold, true);
            continue;
        }
        if (pending) {
            // After a failure every change waits for the next try, unless someone waits for it.
            const auto writeAt = m_failing ? m_retryAt : m_firstPendingAt + gather;
            if (m_urgent || now >= writeAt) {
                write(hold, true);
                continue;
            }
            // Changes come in bursts (a download's end touches it several times): one write takes them all.
            m_phase = Phase::Timed;
            m_wake.wait_until(hold, writeAt);
            continue;
        }
        // After a write the saver stays on its timer as long again, so that the next burst's first request needs
        // no wake.
        const auto lingerEnd = m_lastWriteEnd + gather;
        if (now >= lingerEnd) {
            m_phase = Phase::Idle;
            m_wake.wait(hold);
            continue;
        }
        m_phase = Phase::Timed;
        m_wake.wait_until(hold, lingerEnd);
    }
}

void CListSaver::write(std::unique_lock<std::mutex>& hold, bool onSaverThread) {
    if (onSaverThread) m_phase = Phase::Writing;
    m_writing = true;
    // The stop's write is the last: it ends whatever burst there was.
    const bool askedAtOnce = onSaverThread && m_urgent && !m_stopping;
    m_urgent = false;
    const ULONGLONG covers = m_takenThrough = m_requested;
    const bool measureCpu = m_measureCpu;
    hold.unlock();
    const auto start = Clock::now();
    const double cpuStart = measureCpu ? threadCpuMs() : 0;
    // A flushing thread's own last error outlives the write it ran for the saver.
    const DWORD callerError = GetLastError();
    t_writingFor = this;
    t_writeAskedAtOnce = askedAtOnce;
    const BOOL result = m_save();
    t_writingFor = nullptr;
    t_writeAskedAtOnce = false;
    SetLastError(callerError);
    const double cpuMs = measureCpu ? threadCpuMs() - cpuStart : 0;
    const auto end = Clock::now();
    const double tookMs = std::chrono::duration<double, std::milli>(end - start).count();
    hold.lock();
    m_writing = false;
    m_lastWriteEnd = end;
    noteResult(result, covers, end);
    m_lastWriteMs = tookMs;
    m_lastWriteCpuMs = cpuMs;
    ++m_writes;
    hold.unlock();
    m_written.notify_all();
    hold.lock();
}

void CListSaver::noteResult(BOOL result, ULONGLONG covers, Clock::time_point end) {
    m_triedThrough = covers;
    if (result) {
        m_writtenThrough = covers;
        m_failing = false;
        m_backoff.Worked();
        return;
    }
    m_retryWaitMs = m_backoff.Failed();
    m_retryAt = end + std::chrono::milliseconds(m_retryWaitMs);
    m_failing = true;
}

ULONGLONG CListSaver::noteRequest() {
    if (m_requested == m_takenThrough) m_firstPendingAt = Clock::now();
    return ++m_requested;
}

bool CListSaver::wakesSaver(bool urgent) const {
    // A saver on its timer writes when the time comes unless the request is urgent; a writing one looks again
    // when it is done.
    return m_phase == Phase::Idle || (urgent && m_phase == Phase::Timed);
}
