// The download job: the job thread that drives the engine through its attempts, the controls the rest of the
// program calls through the download handle, the answers to the engine's events, and the job's timers (the
// first split, the rule for a download that receives nothing, the mirror re-check).
#include "TextIds.h"
#include "vxD.h"

#include "AppLog.h"
#include "EngineEvents.h"
#include "EngineThreads.h"
#include "Helpers.h"
#include "MessagePump.h"
#include "OutOfMemory.h"

#include "plat/Files.h"
#include "plat/Threads.h"
#include "plat/Tick.h"
#include "plat/WinInet.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

// The first split comes this long after an attempt started.
constexpr DWORD kFirstSplitDelayMs = 1200;
// The job loop's longest wait (its timers' cadence); a flag set for the job or the completion ends it at once.
constexpr DWORD kJobPollMs = 100;
constexpr DWORD kMsPerMinute = 60000;

// The file-hosting service that takes its log-in as a cookie, and only on its own hosts.
constexpr LPCWSTR kLoginCookieServiceHost = u"filehost.example";

}  // namespace

void InstallDownloadJobFactory() {
    SetDownloadJobFactory([]() -> IDownloadJob* { return new vxD(); });
}

// Control ----------------------------------------------------------------------------------------------------------

int vxD::Start() {
    const CDownloadEngine* built = m_engine.IfBuilt();
    if ((built && built->IsThreadRunning()) || m_engine.IsComplete() || (m_dwFlags & kJobQueryingSize)) return 1;
    DWORD idle = 0;
    if (!m_bJobThread.compare_exchange_strong(idle, 1)) return 1;
    ++m_nJobThreads;
    m_bStopRequested = 0;
    engine().ClearFailures();
    m_dwFailure = 0;
    m_dwFlags = kJobStartRequested;
    if (!RunOnEngineThread(&vxD::ThreadProc, this)) {
        m_dwFlags = 0;
        m_bJobThread = 0;
        --m_nJobThreads;
        return 1;
    }
    return 0;
}

void vxD::Stop() {
    m_bStopRequested = 1;
    if (!IsRunning()) return;
    setFlags(kJobStopRequested);
    engine().StopAll();
}

int vxD::Restart() {
    if (Reset() != 0) return 1;
    return Start();
}

int vxD::RequestSection() {
    if (engine().IsAnySourceBusy()) return 1;
    setFlags(kJobSectionRequested);
    return 0;
}

void vxD::RemoveSection() {
    if (!IsRunning()) return;
    if (engine().GetRunningThreadCount() == 1) Stop();
    else engine().RemoveSection();
}

void vxD::ApplyOptions() {
    engine().SetConnectTimeout(m_options.dwTimeOut);
    engine().SetRetryDelay(static_cast<LONG>(m_options.dwRetryDelay));
    engine().SetMaxTries(m_options.dwMaxTries);
    engine().SetMinSectionSize(m_options.dwSectMinSize);
    engine().SetSectionTarget(m_options.nMaxSections);
    engine().SetNoRestartWithoutResume((m_options.dwFlags & kOptionNoRestartWithoutResume) != 0);
    engine().SetStopOnLoginError(m_options.dwRetryDenied == 0);
    engine().SetStopOnNotFound(m_options.dwRetryNotFound == 0);
    engine().SetSpeedLimit(m_options.bFullSpeed ? -1 : m_options.dwSpeedLimit);
    AddHostLoginCookie();
    if (m_dwFlags & kJobTransferring) setFlags(kJobAddSection);
}

InetResult vxD::QueryInfo(BOOL refuseWhenBusy) {
    if (refuseWhenBusy && (IsRunning() || (m_dwFlags & kJobQueryingSize))) return INET_CANCELLED;
    setFlags(kJobQueryingSize);
    ApplyOptions();
    const InetResult result = engine().QueryFileInfo();
    clearFlags(kJobQueryingSize);
    return result;
}

void vxD::CancelQuery() {
    if (m_dwFlags & kJobQueryingSize) engine().StopAll();
}

InetResult vxD::SearchMirrors() {
    ApplyOptions();
    return engine().SearchMirrors();
}

void vxD::MeasureMirrors() {
    addLine(LINE_NORMAL, IDS_ESTIMATING_MIRRORS);
    engine().MeasureMirrors();
    {
        std::lock_guard hold(m_timerLock);
        m_mirrorCheckTimer.Restart();
    }
    addLine(LINE_SUCCESS, IDS_MIRROR_SPEED_DETECTED);
}

InetResult vxD::SetUrl(LPCWSTR text, BOOL allowFolder) {
    CString address(text);
    address.Replace(u"&lt;", u"<");
    address.Replace(u"&gt;", u">");
    address.Replace(u"&amp;", u"&");
    address.Replace(u"&quot;", u"\"");
    // Made aside and swapped in under the lock that running workers read the source with.
    SourceInfo source = engine().GetSourceRecord(kPrimarySource);
    source.FreeAll();
    const InetResult parsed = source.InitFromUrl(address);
    const CString path = source.strPath.ToCString();
    const DWORD protocol = source.dwProtocol;
    engine().UpdateSourceRecord(kPrimarySource, [&](SourceInfo& primary) {
        primary = std::move(source);
        return INET_SUCCESS;
    });
    if (parsed != INET_SUCCESS) return parsed;
    if (!path.IsEmpty() && path[path.GetLength() - 1] != u'\\' && path[path.GetLength() - 1] != u'/')
        return INET_SUCCESS;
    if (allowFolder && (protocol == PROTOCOL_HTTP || protocol == PROTOCOL_HTTPS))
        return INET_SUCCESS;
    return INET_BAD_URL;
}

void vxD::ResetForNewSource() {
    if (IsRunning()) return;
    engine().ClearMirrors();
    engine().StopAndClear();
    engine().ForgetResumeSupport();
    // Nor its size: the old file's (a metalink document's) must not stand for the new one until it is opened.
    engine().SetServerSize(0);
    engine().SetTotalSize(0);
    m_dwFileState.fetch_or(kFileNotPrepared);
}

void vxD::AddSection(BOOL whenWanted) {
    AppLog().LogText(LOG_DEBUG, u"Entering vxD AddSection...");
    const bool tried = !engine().IsAnySourceBusy() && (!whenWanted || WantMoreSections()) &&
                       engine().GetLargestRemaining() > m_options.dwSectMinSize;
    if (tried) {
        addLine(LINE_NORMAL, IDS_NEW_SECTION);
        const InetResult result = engine().AddSection(whenWanted);
        m_lastResult = result;
        // A declined add (nothing left worth a section, a limit, a split under way) is no news for the user.
        if (result != INET_SUCCESS && result != INET_CANCELLED) addLine(LINE_ERROR, GetResultText(result));
    }
    AppLog().LogText(LOG_DEBUG, u"Exit vxD AddSection...");
}

bool vxD::WantMoreSections() {
    if (engine().IsReconnecting() || (m_dwFlags & kJobStopRequested) || !(m_dwFlags & kJobTransferring)) return false;
    if (!engine().HasNoFailedSection()) return false;
    const int unfinished = engine().GetSectionCount() - engine().CountFinishedSections();
    return unfinished < m_options.nMaxSections;
}

void vxD::SetMirrorCheckInterval(DWORD minutes) { m_dwMirrorCheckMinutes = minutes; }

bool vxD::IsComplete() { return m_engine.IsComplete(); }

DWORD vxD::GetOptionFlags() { return m_options.dwFlags; }

bool vxD::IsOwnThread() {
    const CDownloadEngine* built = m_engine.IfBuilt();
    return built && built->IsOwnThread();
}

CString vxD::GetServerMessage() const {
    std::lock_guard hold(m_messageLock);
    return m_serverMessage ? *m_serverMessage : CString();
}

// The job thread -----------------------------------------------------------------------------------------------

DWORD WINAPI vxD::ThreadProc(LPVOID self) {
    static_cast<vxD*>(self)->RunJob();
    return 0;
}

void vxD::RunJob() {
    {
        CDownloadEngine::OwnThreadScope own(engine());
        leaveUserOfflineState();
        m_bJobThread = 1;
        if (raiseEvent(DOWNLOAD_JOB_STATE, JOB_THREAD_STARTING) == 0) {
            m_bFatal = 1;
            raiseEvent(DOWNLOAD_JOB_STATE, JOB_FAILED);
        } else {
            RunAttempts();
            WaitForWorkers();
            forgetLostFile();
            if (m_options.dwFlags & kOptionServerDate) StampLastWriteWithCreationTime();
            CloseLocalFile();
        }
        m_bJobThread = 0;
        // Its owner often starts the next download from this event: that job runs on this thread, which is done.
        CEngineThreadEndScope ending;
        raiseEvent(DOWNLOAD_JOB_STATE, JOB_THREAD_ENDED);
    }
    // The last touch of the download: its destructor may go on once the count is down.
    m_threadEnded.NotifyAfter([this] { --m_nJobThreads; });
}

// The job loop: attempts while a start is requested, the first split, the rule for a download that receives
// nothing, the section requests and the mirror re-check, until the download completes, stops or fails.
void vxD::RunAttempts() {
    bool firstSplitArmed = false;
    while (!(m_dwFlags & kJobComplete)) {
        if (m_dwFlags & kJobStartRequested) {
            restartNoDataTimer();
            clearFlags(kJobStartRequested);
            firstSplitArmed = true;
            // The workers of the attempt before (whose last stop may have asked for this one) end first; the last
            // of them may have completed the download meanwhile, and then there is nothing to start.
            WaitForWorkers();
            if (m_dwFlags & kJobComplete) continue;
            if (m_bRestartFromFirstByte.exchange(0)) RestartFromFirstByte();
            RunAttemptLoop();
            if (!(m_dwFlags & (kJobTransferring | kJobStopRequested | kJobComplete)) &&
                m_lastResult != INET_CANCELLED) {
                addLine(LINE_ERROR, IDS_STOPPED);
                raiseEvent(DOWNLOAD_JOB_STATE, JOB_FAILED);
                m_bFatal = 1;
                m_dwFlags = 0;
                return;
            }
        }
        if (m_dwFlags & kJobStopRequested) {
            StopAndWait();
            m_dwFlags = 0;
            // A failure has said why already; "Stopped" after it would read as the user's stop.
            if (!m_bFatal) addLine(LINE_SUCCESS, IDS_STOPPED);
            return;
        }
        if (m_dwFlags & kJobTransferring) {
            CTickTimer now;
            if (firstSplitArmed && now.Since(m_startTimer) > kFirstSplitDelayMs) {
                AddSection(TRUE);
                firstSplitArmed = false;
            }
            if (engine().GetSpeed() != 0 || engine().CountRunningSections() == 0) {
                restartNoDataTimer();
            } else if (noDataMs() > m_dwNoDataLimitMs) {
                m_bRestartRequested = 1;
                StopAndWait();
                restartNoDataTimer();
                continue;
            }
            engine().CutStalledTail();
        }
        if (m_dwFlags & kJobAddSection) {
            clearFlags(kJobAddSection);
            AddSection(TRUE);
        }
        if (m_dwFlags & kJobSectionRequested) {
            clearFlags(kJobSectionRequested);
            if (engine().CountIdleSections() > 0) engine().StartIdleSection();
            else AddSection(FALSE);
        }
        if (m_dwFlags & kJobResumeFromFile) {
            clearFlags(kJobResumeFromFile);
            setFlags(kJobStartRequested);
        }
        CheckMirrorTimer();
        if (!RunKeptSection()) m_jobWake.Wait(kJobPollMs);
    }
}

bool vxD::RunKeptSection() {
    m_keptSectionTimer.Restart();
    const CDownloadEngine::HandOff handOff{&vxD::loopWantsThread, this};
    return engine().RunKeptSection(&handOff);
}

bool vxD::loopWantsThread(void* self) {
    auto* job = static_cast<vxD*>(self);
    if (CTickTimer().Since(job->m_keptSectionTimer) >= kJobPollMs) return true;
    // A stop ends the section by itself; anything else the loop does needs its thread.
    const DWORD flags = job->m_dwFlags;
    if (flags & kJobWakingFlags & ~kJobStopRequested) return true;
    return (flags & kJobAddSection) && !job->engine().IsTooSmallToSplit(job->engine().GetLargestRemaining());
}

void vxD::RunAttemptLoop() {
    engine().SetMaxTries(m_options.dwMaxTries);
    while (engine().MayTryAgain()) {
        const InetResult result = ExecuteDownload();
        m_lastResult = result;
        if ((m_dwFlags & kJobStopRequested) || result == INET_CANCELLED || result == INET_RANGE_NOT_AVAILABLE ||
            result == INET_CONNECTION_LOST_STOP)
            return;
        if (result == INET_SUCCESS) {
            // A small file may already be complete, and its flags word stays exactly "complete".
            DWORD flags = m_dwFlags.load();
            while (!(flags & kJobComplete) && !m_dwFlags.compare_exchange_weak(flags, flags | kJobTransferring)) {
            }
            return;
        }
        engine().CountFailedTry(result);
        if (!engine().MayTryAgain() || EndOnLongServerWait()) return;
        const DWORD wait = engine().GetRetryWait();
        if (wait != 0) {
            CString text;
            CString format;
            format.LoadString(IDS_RETRY_IN);
            text.Format(format.GetString(), static_cast<int>(wait / 1000));
            addLine(LINE_NORMAL, text);
            if (!WaitRetryDelay(wait)) return;
        }
    }
}

InetResult vxD::ExecuteDownload() {
    addLine(LINE_NORMAL, IDS_EXECUTE_DOWNLOAD);
    m_bFatal = 0;
    ApplyOptions();
    InetResult result;
    {
        // A read on the job thread holds the loop's restart of a download that receives nothing until the read
        // times out: the thread runs the section itself only when its reads give up before that limit.
        std::optional<CDownloadEngine::KeepLoneSectionScope> keep;
        if (m_options.dwTimeOut != 0 && m_options.dwTimeOut < m_dwNoDataLimitMs.load()) keep.emplace(engine());
        result = engine().Start(m_qwResumeOffset);
    }
    if (result != INET_SUCCESS && result != INET_SERVER_ERROR) {
        if (result != INET_CANCELLED) {
            addLine(LINE_ERROR, GetResultText(result));
            const bool loginFailure =
                result == INET_LOGIN_FAILURE || result == INET_WRONG_PASSWORD || result == INET_WRONG_USER;
            if (IsPermanentFailure(result)) engine().NotePermanentFailure(result);
            if ((loginFailure && m_options.dwRetryDenied == 0) ||
                (result == INET_NOT_FOUND && m_options.dwRetryNotFound == 0) || IsPermanentFailure(result)) {
                engine().CountFailedTry(result);
                result = INET_CANCELLED;
                failJob();
            }
        }
        if (result == INET_CANCELLED && !engine().IsThreadRunning() && !(m_dwFlags & kJobResumeFromFile))
            setFlags(kJobStopRequested);
    }
    m_startTimer.Restart();
    return result;
}

DWORD vxD::GetRetryWaitLeft() {
    if (!m_bWaitingToRetry) return 0;
    const LONG left = static_cast<LONG>(m_dwRetryAt.load() - GetTickCount());
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

bool vxD::EndOnLongServerWait() {
    const DWORD asked = engine().GetRetryAfter();
    if (asked == kNoRetryAfter || asked <= kLongestRetryAfterSeconds) return false;
    const CString status = engine().GetRetryAfterStatus();
    DWORD code = 0;
    for (int i = 0; i < status.GetLength() && status[i] >= u'0' && status[i] <= u'9' && code < 1000; ++i)
        code = code * 10 + static_cast<DWORD>(status[i] - u'0');
    m_dwFailure = MakeFailure(FAILURE_SERVER_WAIT, MakeServerWaitCode(code, asked));
    CString text;
    text.Format(u"%s (%u s): %s", GetFailureReason(m_dwFailure).GetString(), static_cast<unsigned>(asked),
                status.GetString());
    addLine(LINE_ERROR, text);
    failJob();
    return true;
}

bool vxD::WaitRetryDelay(DWORD milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Its slot goes to a queued download meanwhile: a few servers that fail every try never hold up the queue.
    m_dwRetryAt = GetTickCount() + milliseconds;
    m_bWaitingToRetry = true;
    raiseEvent(DOWNLOAD_JOB_STATE, JOB_RETRY_WAIT);
    const struct Waited {
        std::atomic<bool>& flag;
        ~Waited() { flag = false; }
    } waited{m_bWaitingToRetry};
    while (!(m_dwFlags & kJobStopRequested)) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return true;
        // A stop notifies the wake: the wait needs no cadence of its own.
        m_jobWake.Wait(static_cast<DWORD>(left));
    }
    return false;
}

void vxD::StopAndWait() {
    engine().StopAll();
    WaitForWorkers();
}

void vxD::WaitForWorkers() { engine().WaitForLiveWorkers(); }

void vxD::OnSectionsStopped() {
    if (engine().IsThreadRunning()) return;
    clearFlags(kJobTransferring);
    if ((m_bRestartRequested == 0 && engine().IsStopping()) || m_bFatal) {
        setFlags(kJobStopRequested);
        return;
    }
    if (engine().GetPermanentFailure() == INET_FILE_CHANGED) {
        OnFileChangedWhileRunning();
        return;
    }
    // The sections gave up on an error no retry mends, or after the last try the user allows.
    if (engine().GetPermanentFailure() != INET_SUCCESS || !engine().MayTryAgain()) {
        failJob();
        return;
    }
    m_bRestartRequested = 0;
    addLine(LINE_NORMAL, IDS_RESTARTING);
    setFlags(kJobStartRequested);
}

void vxD::restartNoDataTimer() {
    std::lock_guard hold(m_timerLock);
    m_noDataTimer.Restart();
}

DWORD vxD::noDataMs() {
    std::lock_guard hold(m_timerLock);
    return CTickTimer().Since(m_noDataTimer);
}

void vxD::CheckMirrorTimer() {
    const DWORD minutes = m_dwMirrorCheckMinutes;
    if (minutes == 0) return;
    {
        std::lock_guard hold(m_timerLock);
        CTickTimer now;
        if (now.Since(m_mirrorCheckTimer) <= minutes * kMsPerMinute) return;
        m_mirrorCheckTimer.Restart();
    }
    // Counted, so that the download is not deleted under it.
    ++m_nMirrorChecks;
    HANDLE thread = CreateThread(nullptr, 0, &vxD::MirrorCheckProc, this, 0, nullptr);
    if (thread) CloseHandle(thread);
    else --m_nMirrorChecks;
}

DWORD WINAPI vxD::MirrorCheckProc(LPVOID self) {
    auto* download = static_cast<vxD*>(self);
    {
        CDownloadEngine::OwnThreadScope own(download->engine());
        download->MeasureMirrors();
    }
    download->m_threadEnded.NotifyAfter([download] { --download->m_nMirrorChecks; });
    return 0;
}

void vxD::leaveUserOfflineState() {
    INTERNET_CONNECTED_INFO state{};
    DWORD size = sizeof(state);
    if (InternetQueryOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &state, &size) &&
        (state.dwConnectedState & INTERNET_STATE_DISCONNECTED_BY_USER)) {
        INTERNET_CONNECTED_INFO connected{INTERNET_STATE_CONNECTED, 0};
        InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &connected, sizeof(connected));
    }
}

// The creation time holds the server's date (the file was created with it); the last write takes it too.
void vxD::StampLastWriteWithCreationTime() {
    HANDLE file = fileHandle();
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        const CString path = GetLocalPath();
        opened = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        file = opened;
    }
    if (file == INVALID_HANDLE_VALUE) return;
    FILETIME created{};
    if (GetFileTime(file, &created, nullptr, nullptr)) SetFileTime(file, nullptr, nullptr, &created);
    if (opened != INVALID_HANDLE_VALUE) CloseHandle(opened);
}

// Engine events ----------------------------------------------------------------------------------------------------

int vxD::engineEvent(DWORD code, DWORD_PTR argument, void* self) {
    return static_cast<vxD*>(self)->OnEngineEvent(code, argument);
}

int vxD::OnEngineEvent(DWORD code, DWORD_PTR argument) {
    for (const EngineEventLine& line : DescribeEngineEvent(engine(), code, argument)) addLine(line.kind, line.text);
    switch (code) {
    case SECTION_STOPPED:
        OnSectionsStopped();
        break;
    case SECTION_DONE:
        if (engine().IsComplete() && !(m_dwFlags & kJobComplete) && !engine().IsThreadRunning()) {
            if (!CloseFinishedFile()) break;
            // Kept before anything else happens to the file: a crash from here on never fetches it again.
            raiseEvent(DOWNLOAD_JOB_STATE, JOB_FILE_COMPLETE);
            finishCompleteDownload();
            raiseEvent(SECTION_DONE, argument);
            m_dwFlags = kJobComplete;
            m_jobWake.Notify();
            return 0;
        }
        if (engine().HasNoFailedSection()) setFlags(kJobAddSection);
        else OnSectionsStopped();
        break;
    case SECTION_ERROR:
        // Time without data counts only while a section transfers; a section that reconnects before the job's
        // next look must not inherit the silence that came before its error.
        if (engine().CountRunningSections() == 0) restartNoDataTimer();
        break;
    case SECTION_WRITE_FAILED:
        m_dwFailure = MakeFailure(FAILURE_FILE, static_cast<DWORD>(engine().GetSectionResult(static_cast<LONG>(argument))));
        m_bFatal = 1;
        raiseEvent(DOWNLOAD_JOB_STATE, JOB_FAILED);
        break;
    case ASK_FIRST_CONNECTION:
        if (raiseEvent(ASK_FIRST_CONNECTION, argument) == 0) return 0;
        return OpenFileForEngine();
    case ASK_OPEN_FILE:
        return PrepareFileSpace();
    case ASK_SIZE_CHANGED:
        return OnSizeChanged(m_options.dwIfModified, argument != 0);
    case ASK_USE_SOURCE:
    case ASK_RESERVED:
        return raiseEvent(code, argument);
    case SERVER_MESSAGE: {
        std::lock_guard hold(m_messageLock);
        if (!m_serverMessage) m_serverMessage.reset(NewWithRetry<CString>());
        *m_serverMessage = argument ? reinterpret_cast<LPCWSTR>(argument) : u"";
        break;
    }
    case SECTION_DOWNLOADING:
    case REQUEST_SECTION:
        // The job thread splits on its next pass: an open that takes long never holds the section that is about
        // to transfer (nor, after event 8, the worker that ends).
        setFlags(kJobAddSection);
        break;
    case MIRROR_TIMING_STARTED: {
        std::lock_guard hold(m_timerLock);
        m_mirrorCheckTimer.Restart();
        break;
    }
    default:
        break;
    }
    raiseEvent(code, argument);
    return 1;
}

// Some file-hosting services take their log-in as a cookie. The password goes into it only for the service's
// own hosts.
void vxD::AddHostLoginCookie() {
    if (m_bLoginCookie) return;
    SourceInfo& source = GetSource();
    if (source.strUser.IsEmpty() || source.strPassword.IsEmpty()) return;
    if (!IsSameHost(kLoginCookieServiceHost, source.strHost.GetOrEmpty(), TRUE)) return;
    CString cookie = u"user=";
    cookie += source.strUser.GetOrEmpty();
    cookie += u"-";
    for (LPCWSTR c = source.strPassword.GetOrEmpty(); *c; ++c) cookie.AppendFormat(u"%%%x", static_cast<unsigned>(*c));
    CString existing = source.strCookie.ToCString();
    if (existing.Find(cookie) >= 0) {
        m_bLoginCookie = 1;
        return;
    }
    if (!existing.IsEmpty() && existing[existing.GetLength() - 1] != u';') existing += u';';
    existing += cookie;
    source.strCookie.Assign(existing);
    source.dwSourceFlags |= kSourceLoginCookie;
}
