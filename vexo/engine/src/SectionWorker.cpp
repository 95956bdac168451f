// The worker thread of one section: it reads the section's connection into an adaptive buffer, hands the bytes
// to the write path, keeps with the other sections to the download's speed limit, reconnects after errors (rolling
// back only what an error may have damaged), and ends in a state that the job acts on.
#include "DownloadEngine.h"

#include "AppLog.h"
#include "EngineEvents.h"
#include "EngineThreads.h"
#include "Transport.h"

#include "plat/LastError.h"
#include "plat/Threads.h"
#include "plat/Tick.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace {

// A read returns what has arrived, so a large read costs nothing on a slow link and saves calls on a fast one.
constexpr DWORD kLargestReadSize = 65536;
// Zero-byte reads in a row that the worker waits out (5 ms apart) before it calls the connection stalled.
constexpr int kZeroReadsTolerated = 100;
constexpr DWORD kZeroReadPauseMs = 5;
// A read window, over which the section's speed is measured, closes after this long; while everything is paused
// it closes with its one byte.
constexpr DWORD kReadWindowMs = 1000;
// While everything is paused a window moves one byte and the next starts this long after it began.
constexpr DWORD kPausedWindowSpacingMs = 3000;
// How often a worker waiting for its turn to reconnect, or sleeping, looks at the stop flag.
constexpr DWORD kStopPollMs = 100;
// A read that would leave fewer bytes than this takes the whole tail instead.
constexpr ULONGLONG kSmallestTail = 100;
// Reads with no room in a section's write buffer land in their thread's room, made once for the thread: a block
// taken from the heap for each download and given back would grow the heap and fault fresh pages in for every
// small file.
constexpr DWORD kThreadReadBytes = kLargestReadSize;
BYTE* threadReadRoom() {
    thread_local std::unique_ptr<BYTE[]> room;
    if (!room) room = std::make_unique_for_overwrite<BYTE[]>(kThreadReadBytes);
    return room.get();
}
// A text-mode FTP transfer may deliver more than the size the server reported.
constexpr ULONGLONG kTextModeSlack = 100;
// The rollback after a read error takes back at most this share of what the failed connection brought, so that
// every connection that delivered data leaves progress, however early the server cuts it.
constexpr ULONGLONG kRollbackShareDivisor = 2;

// A cut, a reset, a time-out or a stall only ends the stream: every byte before it arrived whole. Other read
// failures (a reply that stopped making sense) may have delivered bytes that are not the file's.
bool mayHaveDamagedData(InetResult result) {
    switch (result) {
    case INET_TIMEOUT:
    case INET_CONNECTION_LOST:
    case INET_CONNECTION_LOST_STOP:
    case INET_ABORTED:
        return false;
    default:
        return true;
    }
}

}  // namespace

class CDownloadEngine::SectionWorker {
public:
    SectionWorker(CDownloadEngine& engine, SectionInfo& section)
        : m_engine(engine), m_section(section), m_index(section.index) {}

    // Runs the worker until it ends: true. False when handOff wanted it elsewhere before a read; Run then goes
    // on where it left, on whichever thread calls it next.
    bool Run(const HandOff* handOff = nullptr);
    CDownloadEngine& engine() const { return m_engine; }

private:
    enum class Next { Read, Request, Recover, Complete, End };

    Next begin();
    Next step(Next next);
    Next readOnce();
    // Waits while the download's speed limit is in debt, or until a stop.
    void waitForAllowance();
    Next onZeroRead();
    // The running reply brought every byte it carries, short of the section's end: the next request goes out.
    Next requestMore();
    Next onData(const BYTE* data, DWORD count);
    Next recover();
    Next reconnectAfterStall();
    Next reconnect(bool afterFailedTry);
    // Ends a reconnection that gave up (or was stopped), with its log line; refused: a failure no retry mends.
    Next endReconnecting(bool refused);
    // The download's wait before its next try, announced; a stop ends it early.
    void waitRetryDelay();
    Next complete();
    void finish();

    void setUp();
    void closeWindow(DWORD elapsed, DWORD limit);
    void rollBack();
    // Read with the size of the next read; Request when the reply has brought all it carries; Complete when the
    // section has nothing left to read.
    Next sizeNextRead(ULONGLONG& toRead);
    // Where the next read goes: the write buffer's free room while it has some and keeps its size (the read then
    // takes no more than fits, saving the copy), else the read buffer.
    BYTE* readTarget(ULONGLONG& toRead);
    // The reads of a window that begins without a measured speed: an eighth of the section's share.
    void sizeReadsByShare();

    bool stopping();
    bool reachedEnd();
    bool silentTooLong();
    void setState(DWORD state);
    DWORD state();
    void setLastResult(InetResult result);
    InetResult lastResult();
    // Marks the section as waiting in a read (since now) or not: the engine cuts a stall by it.
    void markReading(bool reading);
    // Whether the engine cut the connection for a stall, clearing the mark.
    bool takeStallCut();
    void setSpeed(DWORD speed);
    DWORD speedShare();
    ULONGLONG resumeOffset();
    // At the cut of a split still opening, waits until the split takes the bytes after it or gives them back (or a
    // stop): its connection has asked for them, and asking here too would have the server send them twice. True
    // when the split took them: the section has reached its end.
    bool waitForOpeningSplit();
    // The end of the next request from offset, kept in the section before the request goes out so that no split
    // cuts into it.
    ULONGLONG reserveRequest(ULONGLONG offset);
    // No request runs: splits may cut anywhere past what the section holds.
    void releaseRequest();
    // Takes a connection opened for the bytes from offset up to bound.
    void adoptTransport(CTransport* transport, ULONGLONG offset, ULONGLONG bound);
    // What the connection's reply carries, read once it is the worker's.
    void takeReplyEnd(ULONGLONG offset);
    void dropTransport();
    void endWithStateFor(bool stop, DWORD failedState, InetResult failure);
    // Sleeps up to ms in steps, ending early when the worker must stop.
    void sleepUnlessStopped(DWORD ms);
    // The same for a long wait: sleeps until a stop is asked, without looking every kStopPollMs.
    void waitUnlessStopped(DWORD ms);
    int raise(DWORD code) { return m_engine.RaiseEvent(code, static_cast<DWORD_PTR>(m_index)); }

    CDownloadEngine& m_engine;
    SectionInfo& m_section;  // the record in the engine's list; its fields under the engine's section lock
    const LONG m_index;
    CTransport* m_transport = nullptr;  // the worker's copy of m_section.transport
    DWORD m_sourceProtocol = PROTOCOL_HTTP;

    DWORD m_readSize = 1;
    SectionWriteBuffer m_writeBuffer;

    CTickTimer m_windowStart;
    CTickTimer m_now;
    DWORD m_windowBytes = 0;
    ULONGLONG m_connectionBytes = 0;  // what the current connection has delivered
    // One past the last byte the connection's reply carries; kUnknownBytes when it runs to the section's end.
    ULONGLONG m_replyEnd = kUnknownBytes;
    // The running request: its first byte, its length and since when it runs, which size the next.
    ULONGLONG m_requestFrom = 0;
    ULONGLONG m_requestLength = kFirstRequestBytes;
    CTickTimer m_requestSince;
    int m_zeroReads = 0;
    // Since when the section has received nothing; a run of silence ends with the first data.
    CTickTimer m_silentSince;
    bool m_silent = false;
    IvxSpeed m_detector;
    bool m_begun = false;
    // The next open starts from the address the user gave (its redirect's target failed a request).
    bool m_openFromOrigin = false;
    Next m_next = Next::End;  // the step Run takes next, once begun
};

namespace {

// The engine whose lone section this thread keeps for itself (KeepLoneSectionScope), and the section it kept.
thread_local const CDownloadEngine* t_keepingEngine = nullptr;
thread_local SectionInfo* t_keptSection = nullptr;

}  // namespace

DWORD WINAPI CDownloadEngine::SectionThreadProc(LPVOID parameter) {
    auto* section = static_cast<SectionInfo*>(parameter);
    OwnThreadScope own(*section->engine);
    SectionWorker worker(*section->engine, *section);
    worker.Run();
    return 0;
}

CDownloadEngine::KeepLoneSectionScope::KeepLoneSectionScope(const CDownloadEngine& engine)
    : m_previous(t_keepingEngine) {
    t_keepingEngine = &engine;
}

CDownloadEngine::KeepLoneSectionScope::~KeepLoneSectionScope() { t_keepingEngine = m_previous; }

bool CDownloadEngine::KeepLoneSection(SectionInfo* section) {
    // A section that may be split needs the job's loop beside it from its first read.
    if (t_keepingEngine != this || t_keptSection || GetSectionCount() != 1 ||
        !IsTooSmallToSplit(GetLargestRemaining()))
        return false;
    t_keptSection = section;
    return true;
}

bool CDownloadEngine::RunKeptSection(const HandOff* handOff) {
    if (!t_keptSection || t_keptSection->engine != this) return false;
    auto worker = std::make_unique<SectionWorker>(*this, *std::exchange(t_keptSection, nullptr));
    if (worker->Run(handOff)) return true;
    if (RunOnEngineThread(&CDownloadEngine::HandedOffWorkerProc, worker.get())) {
        worker.release();
        return true;
    }
    // No thread to hand it to: it ends here.
    worker->Run();
    return true;
}

DWORD WINAPI CDownloadEngine::HandedOffWorkerProc(LPVOID parameter) {
    const std::unique_ptr<SectionWorker> worker(static_cast<SectionWorker*>(parameter));
    OwnThreadScope own(worker->engine());
    worker->Run();
    return 0;
}

bool CDownloadEngine::SectionWorker::Run(const HandOff* handOff) {
    if (!m_begun) {
        m_begun = true;
        m_next = begin();
    }
    while (m_next != Next::End) {
        if (m_next == Next::Read && handOff && handOff->wanted(handOff->context)) return false;
        m_next = step(m_next);
    }
    finish();
    return true;
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::begin() {
    setUp();
    if (stopping()) {
        setState(SECTION_STATE_IDLE);
        return Next::End;
    }
    if (m_transport) {
        AppLog().Log(LOG_DEBUG, u"Section %i: prepairing dl...", m_index);
        m_transport->SetCallback(&CDownloadEngine::OnTransportProgress, &m_engine, static_cast<DWORD>(m_index));
        setState(SECTION_STATE_TRANSFERRING);
        raise(SECTION_DOWNLOADING);
        AppLog().Log(LOG_DEBUG, u"Section %i: 0-size", m_index);
        DWORD ignored = 0;
        BYTE none = 0;
        m_transport->Read(&none, 0, &ignored);
    }
    m_engine.DistributeSpeedLimit();
    sizeReadsByShare();
    return reachedEnd() ? Next::Complete : Next::Read;
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::step(Next next) {
    switch (next) {
    case Next::Read: return readOnce();
    case Next::Request: return requestMore();
    case Next::Recover: return recover();
    case Next::Complete: return complete();
    case Next::End: break;
    }
    return Next::End;
}

void CDownloadEngine::SectionWorker::setUp() {
    SectionInfo start;
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        m_section.unflushed = 0;
        // A cut meant for the worker of an earlier start is no news for this one.
        m_section.stallCut = false;
        m_transport = m_section.transport;
        start = m_section;
    }
    if (m_transport) {
        m_requestLength = start.askedEnd != kUnknownBytes && start.askedEnd > start.current
                              ? start.askedEnd - start.current
                              : kFirstRequestBytes;
        takeReplyEnd(start.current + start.unflushed);
    }
    AppLog().Log(LOG_DEBUG, u"Section %i:", m_index);
    AppLog().Log(LOG_DEBUG, u"Section %i: section info", m_index);
    AppLog().Log(LOG_DEBUG, u"Section %i: start = %I64u", m_index, start.start);
    AppLog().Log(LOG_DEBUG, u"Section %i: current = %I64u", m_index, start.current);
    AppLog().Log(LOG_DEBUG, u"Section %i: end = %I64u", m_index, start.end);

    m_sourceProtocol = m_engine.GetSectionSource(m_index).dwProtocol;

    // The slow-connection rule is the primary source's, whichever source the section reads.
    const SourceInfo primary = m_engine.GetSourceRecord(kPrimarySource);
    if (primary.dwSourceFlags & kSourceSlowRestart) {
        m_detector.SetLimit(static_cast<LONG>(primary.wSlowMinutes) * 60);
        m_detector.SetRatio(primary.wSlowRatio);
    } else {
        m_detector.SetLimit(IvxSpeed::kNoLimit);
    }
    m_windowStart.Restart();
    m_now.Restart();
    m_zeroReads = 0;
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::readOnce() {
    waitForAllowance();
    if (stopping()) {
        setState(SECTION_STATE_IDLE);
        return Next::End;
    }
    ULONGLONG toRead = 0;
    if (const Next next = sizeNextRead(toRead); next != Next::Read) return next;
    toRead = std::min<ULONGLONG>(toRead, m_engine.m_limiter.ReadAllowance());

    InetResult result = INET_SUCCESS;
    DWORD count = 0;
    const BYTE* into = nullptr;
    if (m_transport) {
        BYTE* const target = readTarget(toRead);
        into = target;
        markReading(true);
        result = m_transport->Read(target, static_cast<DWORD>(toRead), &count);
        markReading(false);
        setLastResult(result);
    } else {
        result = lastResult();
        AppLog().Log(LOG_DEBUG, u"Section %i: read error: %s", m_index, GetResultText(result));
        if (result == INET_SUCCESS || result == INET_CANCELLED) result = INET_OTHER_ERROR;
        setLastResult(result);
    }
    if (result == INET_SUCCESS && count == 0) return onZeroRead();
    m_engine.m_limiter.Take(count, CSpeedLimiter::NowMs());
    m_zeroReads = 0;
    if (result != INET_SUCCESS) return Next::Recover;
    return onData(into, count);
}

void CDownloadEngine::SectionWorker::waitForAllowance() {
    for (DWORD wait; (wait = m_engine.m_limiter.WaitBeforeRead(CSpeedLimiter::NowMs())) != 0 && !stopping();)
        sleepUnlessStopped(wait);
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::sizeNextRead(ULONGLONG& toRead) {
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        ULONGLONG received = m_section.current + m_section.unflushed;
        if (m_section.end != kUnknownBytes && received >= m_section.end) return Next::Complete;
        if (m_transport && received >= m_replyEnd) return Next::Request;
        // A reply that carries less than the section's end is read to its own end.
        const bool toReplyEnd = m_replyEnd < m_section.end;
        ULONGLONG left = (toReplyEnd ? m_replyEnd : m_section.end) - received;
        toRead = m_readSize;
        if (left <= m_readSize) {
            toRead = left;
            if (!toReplyEnd && m_sourceProtocol == PROTOCOL_FTP && m_transport &&
                m_transport->GetFtpTransferType() == 1 &&
                static_cast<ULONGLONG>(m_transport->GetSize()) == m_section.end) {
                m_section.end += kTextModeSlack;
                left = m_section.end - received;
            }
        }
        if (left - toRead < kSmallestTail) toRead = left;
    }
    if (toRead > m_readSize) m_readSize = static_cast<DWORD>(toRead);
    return Next::Read;
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::onZeroRead() {
    AppLog().Log(LOG_DEBUG, u"Section %i: 0 read. count is %i", m_index, m_zeroReads);
    AppLog().Log(LOG_DEBUG, u"Section %i: to read is %lu", m_index, m_readSize);
    if (!m_silent) {
        m_silentSince.Restart();
        m_silent = true;
    } else if (silentTooLong()) {
        AppLog().Log(LOG_DEBUG, u"Section %i: 0 read", m_index);
        dropTransport();
        setLastResult(INET_UNKNOWN);
        setState(SECTION_STATE_DROPPED);
        return Next::End;
    }
    if (m_zeroReads <= kZeroReadsTolerated) {
        ++m_zeroReads;
        Sleep(kZeroReadPauseMs);
        return Next::Read;
    }
    m_zeroReads = 0;
    ULONGLONG end;
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        end = m_section.end;
    }
    // A stream without a size ends by going quiet; a text-mode FTP transfer may stop short of its slack.
    if (end == kUnknownBytes) return Next::Complete;
    if (m_sourceProtocol == PROTOCOL_FTP && m_transport && m_transport->GetFtpTransferType() == 1 &&
        end >= static_cast<ULONGLONG>(m_transport->GetSize()))
        return Next::Complete;
    AppLog().Log(LOG_DEBUG, u"Section %i:0 read .....", m_index);
    setLastResult(INET_CONNECTION_LOST);
    return Next::Recover;
}

// Not a reconnection: the reply ended where it was meant to, and the next request goes out at once on the same
// connection, with no failed try and nothing taken back. It waits for no other open of the download.
CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::requestMore() {
    if (stopping()) {
        setState(SECTION_STATE_IDLE);
        return Next::End;
    }
    if (waitForOpeningSplit()) return Next::Complete;
    if (stopping()) {
        setState(SECTION_STATE_IDLE);
        return Next::End;
    }
    const ULONGLONG offset = resumeOffset();
    CTickTimer now;
    m_requestLength = NextRequestLength(m_requestLength, offset - m_requestFrom, now.Since(m_requestSince));
    const ULONGLONG bound = reserveRequest(offset);
    InetResult result = m_transport->RequestMore(static_cast<LONGLONG>(offset),
                                                 bound == kUnknownBytes ? kUnknownSize
                                                                        : static_cast<LONGLONG>(bound - offset));
    if (result == INET_SUCCESS && !m_engine.IsSameFileVersion(*m_transport, m_engine.SectionMirror(m_section)))
        result = INET_FILE_CHANGED;
    setLastResult(result);
    if (result == INET_SUCCESS) {
        {
            CCritSecGuard hold(m_engine.m_sectionLock);
            m_section.askedEnd = AskedEnd(*m_transport, bound);
        }
        takeReplyEnd(offset);
        return Next::Read;
    }
    m_engine.NoteRetryAfter(result, *m_transport);
    dropTransport();
    if (stopping()) {
        setState(SECTION_STATE_IDLE);
        return Next::End;
    }
    // A failed request, as a failed open of a reconnection.
    setState(SECTION_STATE_FAILED);
    raise(SECTION_CONNECT_FAILED);
    m_engine.DistributeSpeedLimit();
    // The address a redirect gave failed: the one the user gave is asked again first.
    if (result != INET_FILE_CHANGED && m_engine.ReadsRedirectTarget(m_index)) {
        m_openFromOrigin = true;
        return reconnect(false);
    }
    if (m_engine.EndsAtOnce(result)) m_engine.NoteFinalFailure(result);
    if (result == INET_RANGE_NOT_AVAILABLE || result == INET_CONNECTION_LOST_STOP || m_engine.EndsAtOnce(result)) {
        AppLog().Log(LOG_DEBUG, u"Section %i: failed to reconnect ..", m_index);
        setState(SECTION_STATE_DROPPED);
        return Next::End;
    }
    m_engine.CountFailedTry(result);
    return reconnect(true);
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::onData(const BYTE* data, DWORD count) {
    m_silent = false;
    m_connectionBytes += count;
    if (!m_engine.WriteSectionData(&m_section, data, count, m_writeBuffer)) {
        endWithStateFor(stopping(), SECTION_STATE_WRITE_FAILED, static_cast<InetResult>(GetLastError()));
        return Next::End;
    }
    m_engine.m_speedMeter.AddBytes(count);
    m_windowBytes += count;
    m_now.Restart();

    // The limiter paces the sections; outside a pause the window only measures.
    const DWORD limit = GetGlobalPause() ? 1 : kNoSpeedLimit;
    const DWORD elapsed = m_now.Since(m_windowStart);
    if (elapsed < kReadWindowMs && m_windowBytes < limit) return Next::Read;
    closeWindow(elapsed, limit);
    return reachedEnd() ? Next::Complete : Next::Read;
}

// Ends a read window: measures the section's speed, feeds the slow-connection detector, spaces the windows of a
// pause and sizes the reads of the next window.
void CDownloadEngine::SectionWorker::closeWindow(DWORD elapsed, DWORD limit) {
    DWORD speed;
    if (elapsed < kReadWindowMs) {
        speed = m_windowBytes;
        m_detector.Reset();
    } else {
        speed = static_cast<DWORD>(static_cast<double>(m_windowBytes) / (elapsed * 0.001));
        m_detector.AddSample(speed);
        if (m_detector.IsSlow()) {
            raise(SECTION_TOO_SLOW);
            dropTransport();
        }
    }
    setSpeed(speed);
    m_windowBytes = 0;

    // A window that ended early (a pause's one byte) waits for the rest of its spacing.
    const DWORD spacing = GetGlobalPause() ? kPausedWindowSpacingMs : kReadWindowMs;
    m_now.Restart();
    const DWORD sinceStart = m_now.Since(m_windowStart);
    DWORD nextReadSize;
    if (sinceStart < spacing) {
        nextReadSize = limit / 8;
        sleepUnlessStopped(spacing - sinceStart);
    } else {
        nextReadSize = speed / 8;
    }
    m_readSize = std::clamp<DWORD>(nextReadSize, 1, kLargestReadSize);
    m_windowStart.Restart();
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::recover() {
    m_engine.m_speedMeter.Reset();
    setSpeed(0);
    m_detector.Reset();
    // A stop (the user's, or the job's for a download that receives nothing) closes the connection: no read
    // error, and what arrived is kept.
    if (stopping()) {
        setState(SECTION_STATE_IDLE);
        return Next::End;
    }
    if (takeStallCut()) return reconnectAfterStall();
    const bool hadTransport = m_transport != nullptr;
    if (hadTransport) {
        if (mayHaveDamagedData(lastResult())) rollBack();
        // A connection that got the download further than ever before begins the count of failures again.
        m_engine.ClearFailedTriesOnProgress();
    }
    setState(SECTION_STATE_FAILED);
    if (hadTransport) raise(SECTION_ERROR);
    AppLog().Log(LOG_DEBUG, u"Section %i: del file", m_index);
    dropTransport();
    m_engine.DistributeSpeedLimit();
    // A body the server breaks (a bad chunk) comes broken on every connection: the download ends with why.
    if (hadTransport && IsPermanentFailure(lastResult())) {
        m_engine.NotePermanentFailure(lastResult());
        m_engine.CountFailedTry(lastResult());
        setState(SECTION_STATE_DROPPED);
        return Next::End;
    }
    if (!m_silent) {
        m_silentSince.Restart();
        m_silent = true;
    } else if (silentTooLong()) {
        // Connections that open but never deliver: the section is dropped rather than retried for ever.
        AppLog().Log(LOG_DEBUG, u"Section %i: 0 read", m_index);
        setLastResult(INET_UNKNOWN);
        setState(SECTION_STATE_DROPPED);
        return Next::End;
    }
    // A connection that failed or was cut short is a try like a failed open, and the next waits as after one.
    if (hadTransport) m_engine.CountFailedTry(lastResult());
    return reconnect(hadTransport);
}

// Drops what the failed connection may have delivered wrongly: up to the source's rollback and never more than a
// share of what this connection brought, taken from the unwritten buffer first and then from the file's offsets,
// so that it is fetched again.
void CDownloadEngine::SectionWorker::rollBack() {
    AppLog().Log(LOG_DEBUG, u"Section %i: performing rollback", m_index);
    const ULONGLONG rollback = m_engine.GetSectionSource(m_index).wRollback;
    CCritSecGuard hold(m_engine.m_sectionLock);
    SectionInfo& s = m_section;
    ULONGLONG amount = std::min({rollback, m_connectionBytes / kRollbackShareDivisor, s.current - s.start + s.unflushed,
                                 s.savedCurrent - s.savedStart + s.unflushed});
    const ULONGLONG fromBuffer = std::min<ULONGLONG>(amount, s.unflushed);
    s.unflushed -= static_cast<DWORD>(fromBuffer);
    m_engine.m_qwUnflushed -= fromBuffer;
    amount -= fromBuffer;
    s.current -= amount;
    s.savedCurrent -= amount;
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::reconnect(bool afterFailedTry) {
    if (waitForOpeningSplit()) return Next::Complete;
    // One worker of a download reconnects at a time.
    for (;;) {
        if (stopping()) {
            setState(SECTION_STATE_IDLE);
            return Next::End;
        }
        LONG idle = 0;
        if (m_engine.m_bReconnecting.compare_exchange_strong(idle, 1)) break;
        Sleep(kStopPollMs);
    }
    setState(SECTION_STATE_RECONNECTING);
    AppLog().Log(LOG_DEBUG, u"Section %i: reconnection...", m_index);
    bool waitFirst = afterFailedTry;
    for (;;) {
        if (!stopping() && m_engine.MayTryAgain() && waitFirst) waitRetryDelay();
        if (!m_engine.MayTryAgain() || stopping()) return endReconnecting(false);
        raise(SECTION_CONNECTING);
        CTransport* transport = nullptr;
        LONG mirror = kPrimarySource;
        const ULONGLONG offset = resumeOffset();
        const ULONGLONG bound = reserveRequest(offset);
        const DWORD openFlags = std::exchange(m_openFromOrigin, false) ? kOpenFromOrigin : 0;
        const InetResult result = m_engine.OpenUrl(offset, &transport, m_index, &mirror, TRUE, 0, bound, openFlags);
        setLastResult(result);
        if (result == INET_SUCCESS) {
            adoptTransport(transport, offset, bound);
            break;
        }
        releaseRequest();
        raise(SECTION_CONNECT_FAILED);
        if (m_engine.EndsAtOnce(result)) m_engine.NoteFinalFailure(result);
        if (result == INET_RANGE_NOT_AVAILABLE || result == INET_CONNECTION_LOST_STOP || m_engine.EndsAtOnce(result))
            return endReconnecting(true);
        m_engine.CountFailedTry(result);
        waitFirst = true;
    }
    AppLog().Log(LOG_DEBUG, u"Section %i: connected ok.", m_index);
    m_engine.m_bReconnecting = 0;
    if (stopping()) {
        setState(SECTION_STATE_IDLE);
        return Next::End;
    }
    m_sourceProtocol = m_engine.GetSectionSource(m_index).dwProtocol;
    setState(SECTION_STATE_TRANSFERRING);
    raise(SECTION_CONNECTED);
    raise(SECTION_DOWNLOADING);
    m_engine.DistributeSpeedLimit();
    sizeReadsByShare();
    m_windowStart.Restart();
    m_now.Restart();
    m_windowBytes = 0;
    return Next::Read;
}

// The engine closed a connection that stalled while nothing else was left to fetch: every byte before the stall
// arrived whole, and the server did not fail a try. The section reconnects at once from what it holds.
CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::reconnectAfterStall() {
    setLastResult(INET_TIMEOUT);
    setState(SECTION_STATE_FAILED);
    raise(SECTION_ERROR);
    dropTransport();
    m_engine.DistributeSpeedLimit();
    return reconnect(false);
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::endReconnecting(bool refused) {
    setState(stopping() ? SECTION_STATE_IDLE : SECTION_STATE_DROPPED);
    m_engine.m_bReconnecting = 0;
    if (refused) AppLog().Log(LOG_DEBUG, u"Section %i: failed to reconnect ..", m_index);
    else AppLog().Log(LOG_DEBUG, u"Section %i: failed to reconnect", m_index);
    return Next::End;
}

void CDownloadEngine::SectionWorker::waitRetryDelay() {
    const DWORD wait = m_engine.GetRetryWait();
    if (wait == 0) return;
    raise(SECTION_RETRY_WAIT);
    waitUnlessStopped(wait);
}

CDownloadEngine::SectionWorker::Next CDownloadEngine::SectionWorker::complete() {
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        if (m_section.end == kUnknownBytes) {
            m_section.end = m_section.current + m_section.unflushed;
            m_engine.m_qwTotalSize = m_section.savedCurrent + m_section.unflushed;
            m_section.savedEnd = m_engine.m_qwTotalSize;
        }
    }
    if (!m_engine.WriteSectionData(&m_section, nullptr, 0, m_writeBuffer)) {
        endWithStateFor(stopping(), SECTION_STATE_WRITE_FAILED, static_cast<InetResult>(GetLastError()));
        return Next::End;
    }
    // A section usually ends before the server's transfer does: the transfer is ended, not dropped.
    if (m_transport) m_transport->EndTransfer();
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        m_section.current = m_section.end;
        m_section.savedCurrent = std::min(m_section.savedCurrent, m_section.savedEnd);
    }
    m_engine.ClearFailedTries();
    setState(SECTION_STATE_FINISHED);
    m_engine.EndUnwantedSplitOpen();
    return Next::End;
}

void CDownloadEngine::SectionWorker::finish() {
    AppLog().Log(LOG_DEBUG, u"Section %i: del file ..", m_index);
    dropTransport();

    DWORD unflushed;
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        unflushed = m_section.unflushed;
    }
    if (unflushed) {
        m_engine.WriteSectionData(&m_section, nullptr, 0, m_writeBuffer);
        // What could not be written is not counted anywhere: the next start fetches it again.
        CCritSecGuard hold(m_engine.m_sectionLock);
        m_engine.m_qwUnflushed -= m_section.unflushed;
        m_section.unflushed = 0;
    }
    m_writeBuffer = {};

    {
        CCritSecGuard threadHold(m_engine.m_threadLock);
        --m_engine.m_nRunningThreads;
        switch (state()) {
        case SECTION_STATE_WRITE_FAILED:
            raise(SECTION_WRITE_FAILED);
            [[fallthrough]];
        case SECTION_STATE_IDLE:
        case SECTION_STATE_DROPPED:
            setState(SECTION_STATE_IDLE);
            raise(SECTION_STOPPED);
            break;
        case SECTION_STATE_FINISHED: {
            m_engine.EnableMirrorOfSection(m_index);
            {
                CCritSecGuard hold(m_engine.m_sectionLock);
                if (m_section.savedEnd == kUnknownBytes || m_section.end == kUnknownBytes) {
                    m_section.end = m_section.current;
                    m_section.savedEnd = m_section.savedCurrent;
                }
            }
            raise(SECTION_DONE);
            break;
        }
        default:
            break;
        }
        if (m_engine.m_nRunningThreads == 0) {
            m_engine.m_speedMeter.Reset();
            {
                CCritSecGuard hold(m_engine.m_sectionLock);
                m_engine.m_qwUnflushed = 0;
            }
            m_engine.RaiseEvent(ALL_SECTIONS_ENDED, 0);
        }
        m_engine.DistributeSpeedLimit();
    }
    AppLog().Log(LOG_DEBUG, u"Section %i: exit.", m_index);
    // The worker's events are all out: the job may report its own end or begin a new attempt. The last touch of
    // the engine: its destructor may go on once the counts are down.
    m_engine.m_idle.NotifyAfter([this] {
        --m_engine.m_nLiveWorkers;
        --m_engine.m_nBusy;
    });
}

void CDownloadEngine::SectionWorker::endWithStateFor(bool stop, DWORD failedState, InetResult failure) {
    if (stop) {
        setState(SECTION_STATE_IDLE);
        return;
    }
    setLastResult(failure);
    setState(failedState);
}

bool CDownloadEngine::SectionWorker::stopping() {
    return m_engine.m_bStop != 0 || state() == SECTION_STATE_STOP_REQUESTED;
}

bool CDownloadEngine::SectionWorker::reachedEnd() {
    CCritSecGuard hold(m_engine.m_sectionLock);
    return m_section.end != kUnknownBytes && m_section.current + m_section.unflushed >= m_section.end;
}

bool CDownloadEngine::SectionWorker::silentTooLong() {
    CTickTimer now;
    return now.Since(m_silentSince) > m_engine.m_dwSilenceLimitMs;
}

void CDownloadEngine::SectionWorker::setState(DWORD state) { m_engine.SetSectionState(m_section, state); }

DWORD CDownloadEngine::SectionWorker::state() {
    CCritSecGuard hold(m_engine.m_sectionLock);
    return m_section.state;
}

void CDownloadEngine::SectionWorker::setLastResult(InetResult result) {
    CCritSecGuard hold(m_engine.m_sectionLock);
    m_section.lastResult = result;
}

InetResult CDownloadEngine::SectionWorker::lastResult() {
    CCritSecGuard hold(m_engine.m_sectionLock);
    return m_section.lastResult;
}

void CDownloadEngine::SectionWorker::markReading(bool reading) {
    CCritSecGuard hold(m_engine.m_sectionLock);
    m_section.reading = reading;
    if (reading) m_section.readSince = GetTickCount();
}

bool CDownloadEngine::SectionWorker::takeStallCut() {
    CCritSecGuard hold(m_engine.m_sectionLock);
    return std::exchange(m_section.stallCut, false);
}

void CDownloadEngine::SectionWorker::setSpeed(DWORD speed) {
    CCritSecGuard hold(m_engine.m_sectionLock);
    m_section.speed = speed;
}

DWORD CDownloadEngine::SectionWorker::speedShare() {
    CCritSecGuard hold(m_engine.m_sectionLock);
    return m_section.speedShare;
}

ULONGLONG CDownloadEngine::SectionWorker::reserveRequest(ULONGLONG offset) {
    const LONG target = m_engine.m_nSectionTarget;
    const int unfinished = m_engine.GetSectionCount() - m_engine.CountSectionsInState(SECTION_STATE_FINISHED);
    CCritSecGuard hold(m_engine.m_sectionLock);
    // A split still opening when the section gets to its cut does not hold the section up: the split gives way.
    const ULONGLONG end = m_section.cutAt > offset ? std::min(m_section.end, m_section.cutAt) : m_section.end;
    // While the download has fewer sections than it aims at, a request leaves the splits their shares: a fast
    // connection (or one a server caps) never claims bytes the other connections could fetch at the same time.
    ULONGLONG length = m_requestLength;
    if (end != kUnknownBytes && end > offset && target > unfinished)
        length = std::min(length, std::max(kFirstRequestBytes, m_engine.SplitShare(end - offset, unfinished)));
    const ULONGLONG bound = RequestEnd(offset, length, end);
    m_section.askedEnd = bound;
    return bound;
}

bool CDownloadEngine::SectionWorker::waitForOpeningSplit() {
    const ULONGLONG offset = resumeOffset();
    bool waited = false, overtaken = false;
    const CTickTimer began;
    for (;;) {
        bool atCut;
        {
            CCritSecGuard hold(m_engine.m_sectionLock);
            atCut = m_section.cutAt != kUnknownBytes && m_section.cutAt <= offset;
            m_section.waitsAtCut = atCut;
        }
        if (!atCut) break;
        waited = true;
        if (stopping()) break;
        const CTickTimer now;
        const DWORD patience = m_engine.m_dwSplitOpenPatienceMs;
        if (!overtaken && patience != INFINITE && now.Since(began) >= patience) {
            // The open ends, the split gives the cut back and this section goes on past it.
            overtaken = true;
            m_engine.m_bSplitOvertaken = 1;
            m_engine.EndUnwantedSplitOpen();
        }
        m_engine.m_cutSettled.Wait(kStopPollMs);
    }
    if (!waited) return false;
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        m_section.waitsAtCut = false;
    }
    return !stopping() && reachedEnd();
}

void CDownloadEngine::SectionWorker::releaseRequest() {
    CCritSecGuard hold(m_engine.m_sectionLock);
    m_section.askedEnd = kUnknownBytes;
}

ULONGLONG CDownloadEngine::SectionWorker::resumeOffset() {
    CCritSecGuard hold(m_engine.m_sectionLock);
    return m_section.current + m_section.unflushed;
}

void CDownloadEngine::SectionWorker::adoptTransport(CTransport* transport, ULONGLONG offset, ULONGLONG bound) {
    m_connectionBytes = 0;
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        m_section.transport = transport;
        m_transport = transport;
        m_section.askedEnd = AskedEnd(*transport, bound);
    }
    takeReplyEnd(offset);
}

void CDownloadEngine::SectionWorker::takeReplyEnd(ULONGLONG offset) {
    const LONGLONG replyEnd = m_transport->GetReplyEnd();
    m_replyEnd = replyEnd < 0 ? kUnknownBytes : static_cast<ULONGLONG>(replyEnd);
    m_requestFrom = offset;
    m_requestSince.Restart();
}

// Only the worker frees its connection; other threads may close it (under the section lock) but never free it.
void CDownloadEngine::SectionWorker::dropTransport() {
    CTransport* transport;
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        transport = m_section.transport;
        m_section.transport = nullptr;
        m_transport = nullptr;
        // What its request asked for and did not bring is asked for again or split off.
        m_section.askedEnd = kUnknownBytes;
    }
    delete transport;
}

void CDownloadEngine::SectionWorker::sizeReadsByShare() {
    m_readSize = GetGlobalPause() ? 1 : std::clamp<DWORD>(speedShare() / 8, 1, kLargestReadSize);
    AppLog().Log(LOG_DEBUG, u"Section %i: buf size is %lu", m_index, m_readSize);
}

BYTE* CDownloadEngine::SectionWorker::readTarget(ULONGLONG& toRead) {
    DWORD buffered;
    {
        CCritSecGuard hold(m_engine.m_sectionLock);
        buffered = m_section.unflushed;
    }
    SectionWriteBuffer& buffer = m_writeBuffer;
    if (buffer.data && buffered < buffer.capacity && m_engine.DesiredSectionBufferSize() >= buffer.capacity) {
        toRead = std::min<ULONGLONG>(toRead, buffer.capacity - buffered);
        buffer.Prepare(buffered + static_cast<DWORD>(toRead));
        return buffer.data + buffered;
    }
    // Written out before this thread reads again: the thread's room serves every section it runs.
    toRead = std::min<ULONGLONG>(toRead, kThreadReadBytes);
    return threadReadRoom();
}

void CDownloadEngine::SectionWorker::sleepUnlessStopped(DWORD ms) {
    while (ms > 0 && !stopping()) {
        const DWORD step = std::min(ms, kStopPollMs);
        Sleep(step);
        ms -= step;
    }
}

void CDownloadEngine::SectionWorker::waitUnlessStopped(DWORD ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Read before the look at the stop, so that a stop between the two ends the wait at once.
        const ULONGLONG asked = m_engine.m_nStopsAsked;
        if (stopping()) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        // Another section's stop wakes this wait too; the loop looks whether it was this one's.
        m_engine.m_stopAsked.WaitFor([&] { return m_engine.m_nStopsAsked != asked; }, static_cast<DWORD>(left));
    }
}
