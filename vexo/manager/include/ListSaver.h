// CListSaver: writes the manager's files on its own thread soon after a change, so that a crash loses at most the
// last moment and the window thread never waits for the disk. A burst of changes is one write; a caller that must
// know its change is on disk (a download about to write its first byte, the exit) flushes. A write that fails
// (a full disk) is never counted as written: the saver tries again on a timer that backs off, at once when asked
// (another write worked again), and with every flush.
#pragma once

#include "RetryBackoff.h"

#include "plat/Types.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// How long the saver lets changes gather before it writes them.
constexpr DWORD kSaveGatherMs = 200;
// After a failed write the next try waits this long, twice as long after each further failure up to the most:
// space that comes back is used within seconds, and a disk that stays full is not hammered.
constexpr DWORD kSaveRetryFirstMs = 1000;
constexpr DWORD kSaveRetryMostMs = 4000;

class CListSaver {
public:
    using SaveFunc = std::function<BOOL()>;

    CListSaver() = default;
    ~CListSaver() { Stop(); }
    CListSaver(const CListSaver&) = delete;
    CListSaver& operator=(const CListSaver&) = delete;

    // Starts the thread that calls save for every gathered set of changes.
    void Start(SaveFunc save, DWORD gatherMs = kSaveGatherMs);
    // Writes what is pending (one try), then ends the thread. Requests after it are ignored.
    void Stop();
    // Tests choose how long the tries after a failed write wait.
    void SetRetryDelays(DWORD firstMs, DWORD mostMs);
    // Any thread: a write elsewhere worked again; a failed write is tried again now, not when its timer runs out.
    void RetryNow();
    BOOL IsRunning();
    // Whether the caller is running a write it was asked for: on the saver's own thread, or a flush's write on
    // the flushing thread.
    bool IsInSaversWrite();
    // Whether the caller runs a saver's-thread write that a confirmed change asked for without gathering: changes
    // may still be coming, as in a flush's write.
    bool IsInWriteAskedAtOnce();
    // The requests and flushes so far: unchanged means nothing asked for a write.
    ULONGLONG GetRequestCount();

    // A change to keep: a write follows soon. A change the user just confirmed is written without gathering.
    void Request(bool withoutGathering = false);
    // Waits until a write begun after this call has ended, and gives its result: the caller's own thread does the
    // write unless one is under way. TRUE at once when the saver is not running (nothing would write).
    BOOL Flush();
    // Whether the last write failed: what it was to write waits for a try that works.
    bool IsFailing();
    // How long after the end of the last write, a failed one, its next try comes unless asked earlier; 0 when the
    // last write worked.
    DWORD GetRetryWaitMs();

    // The writes done so far, and the time the last one took: on the clock and in the writing thread's processor
    // time (its work, without the waits for the disk), the latter 0 until MeasureWriteCpu turns it on (each look at
    // a thread's processor time is a system call). For the benchmark.
    ULONGLONG GetWriteCount();
    double GetLastWriteMs();
    double GetLastWriteCpuMs();
    void MeasureWriteCpu(bool on);

private:
    using Clock = std::chrono::steady_clock;
    // What the saver thread is doing, so that a request wakes it only when it would act on the request: asleep
    // with nothing to write, waiting on its timer (a gather, the same time after a write) or for a flush's write
    // to end, or writing.
    enum class Phase { Idle, Timed, Writing };

    void run();
    bool startThread();
    // Under m_lock (given), with no write under way: one write of everything requested so far, on the calling
    // thread (the saver's, or a flushing one).
    void write(std::unique_lock<std::mutex>& hold, bool onSaverThread);
    // Under m_lock: counts the write's outcome; a failed one sets the time of the next try.
    void noteResult(BOOL result, ULONGLONG covers, Clock::time_point end);
    // Under m_lock: counts a request and gives its number; the first after the last write began starts a gather.
    ULONGLONG noteRequest();
    // Under m_lock: whether a request (an urgent one: a flush, a confirmed change) must wake the saver.
    bool wakesSaver(bool urgent) const;

    std::mutex m_lock;  // guards everything below
    std::condition_variable m_wake;     // a request, a flush or the stop
    std::condition_variable m_written;  // a write ended
    HANDLE m_thread = nullptr;  // null while no thread could be had
    SaveFunc m_save;
    DWORD m_dwGatherMs = kSaveGatherMs;
    bool m_running = false;
    bool m_stopping = false;
    bool m_urgent = false;          // a flush waits: no gathering
    Phase m_phase = Phase::Writing; // Writing until the thread first waits: it looks for requests then
    bool m_writing = false;         // a write is under way, on the saver's thread or a flushing one
    Clock::time_point m_lastWriteEnd{};
    ULONGLONG m_requested = 0;      // the number of the newest request
    ULONGLONG m_writtenThrough = 0; // the newest request a write that worked covered
    ULONGLONG m_triedThrough = 0;   // the newest request the last ended write covered, worked or not
    ULONGLONG m_takenThrough = 0;   // the newest request the last begun write covers
    bool m_failing = false;         // the last write failed: the next waits for m_retryAt unless urgent
    Clock::time_point m_retryAt{};
    DWORD m_retryWaitMs = 0;        // the wait that set m_retryAt
    CRetryBackoff m_backoff{kSaveRetryFirstMs, kSaveRetryMostMs};
    Clock::time_point m_firstPendingAt{};  // when the first request no write has taken came
    ULONGLONG m_writes = 0;
    double m_lastWriteMs = 0;
    double m_lastWriteCpuMs = 0;
    bool m_measureCpu = false;
};
