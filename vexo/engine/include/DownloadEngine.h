// CDownloadEngine: the transfer machinery of one download. It keeps the primary source, the mirrors and the
// sections of the file; opens connections through CTransport, runs one worker thread per section, splits
// sections while the file is fetched, writes what arrives to the shared local file, measures speed, searches and
// times mirrors, and reports every step as a DownloadEventCode through one event callback.
//
// Lock order inside one engine: thread lock, start lock, source lock, a list's own lock (sections before
// mirrors), section lock, file lock. The opening, search and primary locks are taken alone.
#pragma once

#include "BaseObject.h"
#include "CompactMutex.h"
#include "CritSec.h"
#include "CritSecGuard.h"
#include "DeviceConnection.h"
#include "DownloadJob.h"
#include "LockedList.h"
#include "NetSession.h"
#include "NetStream.h"
#include "SectionInfo.h"
#include "SourceInfo.h"
#include "SpeedLimiter.h"
#include "SpeedMeter.h"
#include "WakeSignal.h"

#include "plat/AfxArchive.h"
#include "plat/AfxString.h"
#include "plat/Types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CTransport;
class vxMirror;

// Engine flags. Bit 0: a mirror search added at least one mirror. Bit 1 is cleared with the progress; nothing
// sets it yet.
constexpr DWORD kEngineMirrorSearchResult = 0x1;
constexpr DWORD kEngineFlagBit1 = 0x2;
// A speed limit of all ones: none.
constexpr DWORD kNoSpeedLimit = 0xFFFFFFFFu;
// A section that receives nothing for this long is dropped.
constexpr DWORD kSilentSectionLimitMs = 60000;
// How long a section at the cut of a split waits for the split's connection to open before it ends that open and
// fetches the bytes itself: a server that never answers the split holds nothing up for long.
constexpr DWORD kSplitOpenPatienceMs = 2000;
// Connect, send and receive time-out of the sessions until the job applies its options.
constexpr DWORD kDefaultConnectTimeoutMs = 120000;

// The engine's own result codes beside those of InetResult.
constexpr InetResult kResultRedirectedWithSections = 21;

// The event callback: (code, argument that may carry a pointer, user data) -> answer. The answer matters only
// for the questions ASK_FIRST_CONNECTION, ASK_OPEN_FILE, ASK_SIZE_CHANGED and ASK_USE_SOURCE.
typedef int (*EngineEventFunc)(DWORD code, DWORD_PTR argument, void* userData);

// A section worker's write buffer; only its worker touches it. Its memory is mapped for it alone: a page counts
// only once data reaches it, and freeing or shrinking the buffer gives its pages back to the system at once (a
// freed heap block would stay with the allocator, the buffers of many downloads adding up there).
struct SectionWriteBuffer {
    SectionWriteBuffer() = default;
    ~SectionWriteBuffer();
    SectionWriteBuffer(SectionWriteBuffer&& other) noexcept;
    SectionWriteBuffer& operator=(SectionWriteBuffer&& other) noexcept;

    // Gives the buffer room for capacity bytes (0: none), keeping the pages it already has where they fit; what it
    // held is gone. False, and no buffer, when the memory is not there.
    bool Resize(DWORD capacity);
    // Makes the first bytes of the buffer ready for writing in one step instead of a fault for each page.
    void Prepare(DWORD bytes);

    BYTE* data = nullptr;
    DWORD capacity = 0;

private:
    size_t m_mapped = 0;
    size_t m_prepared = 0;
};

class CDownloadEngine : public CBaseObject, public IDownloadEngine {
public:
    CDownloadEngine();
    // Stops every worker and waits until none is busy.
    ~CDownloadEngine() override;
    CDownloadEngine(const CDownloadEngine&) = delete;
    CDownloadEngine& operator=(const CDownloadEngine&) = delete;

    // Options, set by the job and the download manager ------------------------------------------------------------

    void SetEventCallback(EngineEventFunc callback, void* userData);
    void SetConnectTimeout(DWORD milliseconds) { m_dwConnectTimeout = milliseconds; }
    void SetRetryDelay(LONG milliseconds) { m_nRetryDelay = milliseconds; }
    void SetMaxTries(LONG tries) { m_nTries = tries; }

    // Failed tries ------------------------------------------------------------------------------------------------
    // The download's tries that failed in a row: opens that failed and connections that delivered less than they
    // promised, of all its sections. A finished section, or a new start by the user, begins the count again.

    void CountFailedTry(InetResult result);
    // The tries (-1 unlimited) leave room for another.
    bool MayTryAgain() const;
    // The wait before the next try: the retry delay, growing with the failures in a row.
    DWORD GetRetryWait() const;
    // The wait the server asked for with the last failed open (seconds, kNoRetryAfter for none) and the status
    // line it came with.
    DWORD GetRetryAfter() const { return m_dwRetryAfter; }
    CString GetRetryAfterStatus() const;
    // The last failure since the count began again; 0 when none.
    int GetLastFailure() const override { return m_lastFailure; }
    // A result that no retry mends; 0 when none came.
    InetResult GetPermanentFailure() const { return m_permanentFailure; }
    void NotePermanentFailure(InetResult result) { m_permanentFailure = result; }
    // A result that ends the download: the permanent failure, and the last failure it shows.
    void NoteFinalFailure(InetResult result) {
        m_permanentFailure = result;
        m_lastFailure = result;
    }
    // A result that ends the download however many tries are left: a permanent failure, or a file that changed
    // on the server, which the download's owner decides about.
    static bool EndsDownload(InetResult result) { return IsPermanentFailure(result) || result == INET_FILE_CHANGED; }
    // The same rule with the download's options: a refused log-in or a missing file ends it too unless it says
    // to retry them. Every reply of every request of the download goes by it.
    bool EndsAtOnce(InetResult result) const;
    // A failure found outside the transfer (by the download's owner), shown as the last failure.
    void NoteFailure(InetResult result) { m_lastFailure = result; }
    void ClearFailedTries();
    // Clears the failed tries when the download holds more than it ever did since its start.
    void ClearFailedTriesOnProgress();
    // A new start: no failures, and progress counts from what the download holds now.
    void ClearFailures();
    void SetMinSectionSize(DWORD bytes) { m_dwMinSectionSize = bytes; }
    // How many unfinished sections the download aims at: a split while it has fewer cuts off one equal share.
    void SetSectionTarget(LONG sections) { m_nSectionTarget = sections; }
    ULONGLONG SplitShare(ULONGLONG left, int unfinished) const;
    // A section's bytes are asked for in bounded requests, so that a split never cuts a reply under way: the first
    // request of a connection asks for kFirstRequestBytes, each next one for about kRequestMs of transfer at the
    // rate the last one went, at most four times as many bytes as the last and at most kLargestRequestBytes.
    static constexpr ULONGLONG kFirstRequestBytes = 64 * 1024;
    static constexpr ULONGLONG kLargestRequestBytes = 64 * 1024 * 1024;
    static constexpr DWORD kRequestMs = 2000;
    // The length of the next request after one of last bytes that brought bytes in ms.
    static ULONGLONG NextRequestLength(ULONGLONG last, ULONGLONG bytes, DWORD ms);
    // One past the last byte of a request for length bytes from offset in a section that ends at end; a request
    // that would leave less than a split's smallest share takes the rest too. kUnknownBytes with an unknown end.
    static ULONGLONG RequestEnd(ULONGLONG offset, ULONGLONG length, ULONGLONG end);
    // What a request for the bytes up to bound, opened on transport, has asked for: the reply's end when it
    // carries less, kUnknownBytes when the reply runs to the file's end whatever was asked (FTP).
    static ULONGLONG AskedEnd(const CTransport& transport, ULONGLONG bound);
    void SetNoRestartWithoutResume(BOOL on) { m_bNoRestartWithoutResume = on ? 1 : 0; }
    void SetStopOnLoginError(BOOL on) { m_bStopOnLoginError = on ? 1 : 0; }
    void SetStopOnNotFound(BOOL on) { m_bStopOnNotFound = on ? 1 : 0; }
    // The local file the workers write, set by the job; INVALID_HANDLE_VALUE when closed.
    void SetFileHandle(HANDLE file) { m_hFile = file; }
    HANDLE GetFileHandle() const { return m_hFile; }
    void SetAutoMirrorSearch(DWORD on) { m_bAutoSearch = on; }
    void SetMirrorMinFileSize(DWORD bytes) { m_dwMirrorMinFileSize = bytes; }
    void SetMeasureMirrors(DWORD on) { m_bMeasureMirrors = on; }
    void SetMaxMirrors(DWORD count) { m_dwMaxMirrors = count; }
    void SetUnknownSizeRule(DWORD on) { m_dwUnknownSizeRule = on; }
    void SetHostRtt(LONG rtt) { m_nHostRtt = rtt; }
    void SetMirrorRtt(int index, LONG rtt);
    void SetProgressReports(BOOL on) override { m_bProgressReports = on ? 1 : 0; }
    // How long a section may receive nothing before it is dropped (kSilentSectionLimitMs).
    void SetSilenceLimit(DWORD milliseconds) { m_dwSilenceLimitMs = milliseconds; }
    // How long a section waits at the cut of an opening split (kSplitOpenPatienceMs); INFINITE: until the open
    // ends. Read on every look, so a lower value ends a wait under way.
    void SetSplitOpenPatience(DWORD milliseconds) { m_dwSplitOpenPatienceMs = milliseconds; }

    // Control ------------------------------------------------------------------------------------------------

    // Starts or resumes the download at offset: 0 when workers run; 1 stopped, refused or nothing to do; 11
    // without a device connection; otherwise the failed open's result.
    InetResult Start(ULONGLONG offset);
    // 1 while a section reconnects; the first connection without sections; otherwise a split.
    InetResult AddSection(BOOL ask);
    // A worker for the first idle section: 0 started, 1 none.
    int StartIdleSection();
    // Every worker and open ends at its next check; the sections stay for the next Start. Does not wait.
    void StopAll();
    // StopAll, waits until nothing is busy, then forgets the sections.
    void StopAndClear();
    // Asks one section to stop: a troubled one with the most left, else the transferring one with the most left.
    void RemoveSection();
    // Once every other section has finished, the last one whose read has waited a few seconds for a byte gets a
    // fresh connection from the byte it holds, at once: true when its connection was closed for that. The job
    // asks at every pass.
    bool CutStalledTail();
    // The version of the server's file the download holds: the validators of the reply that gave its size. Every
    // later range is conditional on them (If-Range), and every later reply is compared with them. A mirror's
    // ranges and replies go by that mirror's own validators instead (source: kPrimarySource or a mirror's index).
    void TakeFileVersion(const CTransport& transport, LONG source = kPrimarySource);
    // Also every mirror's.
    void ForgetFileVersion();
    // The validators as the saved record keeps them, so that a resume after a restart is conditional too.
    void CopyFileVersion(CString& entityTag, CString& lastModified) const;
    void SetFileVersion(const CString& entityTag, const CString& lastModified);
    // The If-Range value of the source's requests after its first; empty while none is known.
    CString GetIfRange(LONG source = kPrimarySource);
    // Whether a reply of the source is of that version: the same size, and no validator that differs from those
    // held for the source (one a reply leaves out is no difference). A mirror that holds none yet takes the
    // reply's.
    bool IsSameFileVersion(CTransport& transport, LONG source);
    bool HasSameValidators(const CTransport& transport, LONG source);
    // After the file changed on the server, for a start from the first byte: the sections, sizes and validators go;
    // only while no worker runs.
    void ForgetProgressForRestart();
    // Empties the section list, the mirrors and the sizes; only while no worker runs.
    void ResetProgress();
    // The size of the primary source's file, with section 0 over the whole file when there are none. 0; 1 while
    // a worker runs or an open is in progress; else the open's result.
    InetResult QueryFileInfo();
    // StopAll, then waits until no worker or other operation is busy.
    void WaitUntilIdle();

    // Splitting and mirrors ------------------------------------------------------------------------------------

    // 0 a new section runs; 1 no split possible or refused; 15 no ranges; else the failed open's result.
    InetResult SplitSection(BOOL ask);
    // The best enabled mirror, or -1 for the primary source.
    LONG ChooseBestMirror();
    // Appends a mirror holding a copy of source; pings its host first while measuring is on.
    void AddMirror(const SourceInfo& source, DWORD enabled, BOOL noMeasure);
    // 0, or the address parser's error. The mirror takes the primary source's options, then those of options
    // when given (as far as the protocols agree), before it joins the list.
    InetResult AddMirrorUrl(LPCWSTR address, LPCWSTR user, LPCWSTR password, BOOL noMeasure,
                            const SourceInfo* options = nullptr);
    // 1 removed; 0 refused while a split or an open on the primary or on that mirror runs.
    int RemoveMirror(int index);
    void ClearMirrors();
    InetResult SearchMirrors();
    // SearchMirrors when the automatic search is on and the file is large enough; else 1.
    InetResult AutoSearchMirrors();
    // Round-trip times of the primary host and every mirror: 1 measured, 0 not.
    int MeasureMirrors();
    // Ends a running mirror search or timing early, leaving the download's own state alone.
    void CancelMirrorWork();
    int GetMirrorCount() { return m_mirrors.GetCount(); }
    // FALSE when there is no mirror i.
    BOOL GetMirror(int index, MirrorInfo& out);
    // Copies of every mirror, taken under the mirror list's lock.
    void CopyMirrors(std::vector<MirrorInfo>& out);
    LONG GetMirrorRtt(int index);
    // Sets or clears the mirrors pane's mark (kSourceMarked) on mirror i.
    void SetMirrorMarked(int index, BOOL marked);
    BOOL IsMirrorEnabled(int index);
    int CountSectionsOnMirror(LONG index);
    DWORD GetMirrorsAdded() const { return m_nMirrorsAdded; }
    LONG GetHostRtt() const { return m_nHostRtt; }
    BOOL HasMirrorSearchResult() const { return (m_dwEngineFlags & kEngineMirrorSearchResult) != 0; }

    // Queries --------------------------------------------------------------------------------------------------

    // The primary source. It is changed in place only while no worker runs (a new address, a loaded record).
    SourceInfo& GetPrimarySource() { return m_primary; }
    // A copy of the primary source (-1) or of mirror i, safe while workers run.
    SourceInfo GetSourceRecord(LONG mirror);
    // The same record handed to read under the lock its writers take, for readers of a few fields: the queue
    // pass asks every download's sources at every pass, and a whole record is some thirty texts.
    void ReadSourceRecord(LONG mirror, const std::function<void(const SourceInfo&)>& read);
    // Changes the primary source (-1) or mirror i under the lock its readers take, safe while workers run.
    InetResult UpdateSourceRecord(LONG mirror, const std::function<InetResult(SourceInfo&)>& change);
    // The primary source for -1 or a section on it, else the section's mirror.
    SourceInfo GetSectionSource(LONG index);

    CString GetUrl(BOOL withLogin) override;
    void SetSpeedLimit(LONG bytesPerSecond) override;
    LONG GetSpeedLimit() override { return static_cast<LONG>(m_dwSpeedLimit.load()); }
    DWORD GetSpeed() override { return m_speedMeter.GetSpeed(); }
    // Every section gets the limit divided by the number of transferring sections (its share sizes its first
    // reads; the limiter paces them); nothing changes while none transfers.
    void DistributeSpeedLimit();
    int GetResumeSupport() override { return m_nResumeSupport; }
    // A new source: whether its server takes ranges is learnt anew (the old server's "no" does not carry over).
    void ForgetResumeSupport() { m_nResumeSupport = RANGES_UNKNOWN; }

    // Sizes: all ones means unknown.
    ULONGLONG GetServerSize() override { return m_qwServerSize; }
    ULONGLONG GetTotalSize() override { return m_qwTotalSize; }
    void SetServerSize(ULONGLONG size) { m_qwServerSize = size; }
    void SetTotalSize(ULONGLONG size) { m_qwTotalSize = size; }
    // 0 without sections; else the total size less what remains, or with an unknown total the first section's
    // progress.
    ULONGLONG GetDownloadedBytes() override;
    ULONGLONG GetRemainingBytes() override;
    ULONGLONG GetLargestRemaining();
    // A section with this much left is never cut in two.
    bool IsTooSmallToSplit(ULONGLONG left) const;

    // What the last successful open learned of the file: its name from the server (empty when none), its
    // last-modified time (0 when none) and the content type.
    CString GetServerFileName() const;
    void SetServerFileName(LPCWSTR name);
    ULONGLONG GetServerFileTime() const { return m_ftServerFileTime; }
    void SetServerFileTime(ULONGLONG fileTime) { m_ftServerFileTime = fileTime; }
    CString GetContentType() const;

    // The local file path the engine proposes (the output path of the saved record).
    CString GetLocalPath() const;
    void SetOutputPath(LPCWSTR path);

    DWORD GetEngineFlags() const { return m_dwEngineFlags; }
    void SetEngineFlags(DWORD flags) { m_dwEngineFlags = flags; }

    // Sections are appended one at a time and removed all at once, so the count needs no wait for the list.
    int GetSectionCount() override { return m_sections.CountNow(); }
    // FALSE when index is not below the count; else the section with its unflushed bytes counted in current and
    // saved current, and without transport.
    BOOL GetSectionInfo(int index, SectionInfo& out);
    BOOL GetSectionInfo(int index, SectionRange& range) override;
    InetResult GetSectionResult(LONG index);
    // Appends a copy whose saved offsets equal its live ones, owned by this engine and indexed by its position.
    void AppendSection(const SectionInfo& section);
    int CountSectionsInState(DWORD state);
    // After a saved record was loaded (mirrors included): a section on a mirror that does not exist moves to the
    // primary source, a finished section short of its end becomes idle, and sections with impossible offsets
    // are all dropped (the download then starts from the beginning rather than leave holes in the file).
    void ValidateLoadedSections();
    bool HasRunningSection() override;
    int CountRunningSections() override;
    int CountFinishedSections();
    int CountIdleSections();
    // At least one section and every one finished.
    bool IsComplete();
    // Every section transferring or finished (true without sections).
    bool HasNoFailedSection();

    int GetRunningThreadCount() override { return m_nRunningThreads; }
    bool IsThreadRunning() const { return m_nRunningThreads > 0; }
    // A worker has not yet raised its last event. A worker leaves the running count before its last events (the
    // owner's handling of them asks whether any worker still runs), so this stays true a little longer.
    bool HasLiveWorker() const { return m_nLiveWorkers > 0; }
    // Returns once no worker is live: at once when the last one ends.
    void WaitForLiveWorkers();
    bool IsBusy() const { return m_nBusy > 0; }
    bool IsStopping() const { return m_bStop != 0; }
    bool IsReconnecting() const { return m_bReconnecting != 0; }
    bool IsSourceBusy(LONG source);
    bool IsAnySourceBusy();
    // Whether the calling thread is one this engine started (a worker) or marked as its own.
    bool IsOwnThread() const;

    // The only writer of the local file. Data goes into the worker's buffer while it fits; otherwise, and to
    // flush (no data), the buffered bytes and the data are written at the section's saved current in one locked
    // seek-and-write. 1, or 0 when a write failed or came back short (the last error tells why); then the
    // buffer and the counts stay as they were.
    BOOL WriteSectionData(SectionInfo* section, const BYTE* data, DWORD length, SectionWriteBuffer& buffer);

    // The saved record: the section count and entries, the output path, the engine flags and both sizes.
    // Loading checks what it reads: the archive's error state tells a short or damaged record.
    void Serialize(CArchive& ar);

    // Events -----------------------------------------------------------------------------------------------------

    // The callback's answer, or 1 without a callback. Called on the raising thread.
    int RaiseEvent(DWORD code, DWORD_PTR argument);
    // The progress function of every transport of the engine (a NetNotifyFunc).
    static int OnTransportProgress(int kind, LPCWSTR text, LPVOID user, DWORD context);
    // The progress function of the mirror search.
    static int OnSearchProgress(int stage, LPVOID user);

    // Marks the calling thread as one of this engine's for as long as it lives.
    class OwnThreadScope {
    public:
        explicit OwnThreadScope(const CDownloadEngine& engine);
        ~OwnThreadScope();
        OwnThreadScope(const OwnThreadScope&) = delete;
        OwnThreadScope& operator=(const OwnThreadScope&) = delete;

    private:
        const CDownloadEngine* m_previous;
    };

    // A worker run by the thread that would otherwise only wait for it. Before each of the worker's reads that
    // thread asks wanted(context); true hands the worker to a thread of its own for the rest of its run.
    struct HandOff {
        bool (*wanted)(void* context);
        void* context;
    };
    // While it lives, a download's only section that this thread starts, too small ever to be split, is kept for
    // the thread to run itself (RunKeptSection) instead of getting a thread of its own. Every wait of the thread
    // for the engine's workers runs it first.
    class KeepLoneSectionScope {
    public:
        explicit KeepLoneSectionScope(const CDownloadEngine& engine);
        ~KeepLoneSectionScope();
        KeepLoneSectionScope(const KeepLoneSectionScope&) = delete;
        KeepLoneSectionScope& operator=(const KeepLoneSectionScope&) = delete;

    private:
        const CDownloadEngine* m_previous;
    };
    // Runs the section this thread kept, until it ends or handOff (when given) wants it on a thread of its own.
    // False when the thread kept none.
    bool RunKeptSection(const HandOff* handOff);

    // Holds the busy count while an operation on another thread may still call into the engine.
    void EnterBusy() { ++m_nBusy; }
    // May be the last touch of the engine: its destructor may go on once the count is down.
    void LeaveBusy() {
        m_idle.NotifyAfter([this] { --m_nBusy; });
    }

private:
    class SectionWorker;
    friend class SectionWorker;

    class BusyScope {
    public:
        explicit BusyScope(CDownloadEngine& engine) : m_engine(engine) { m_engine.EnterBusy(); }
        ~BusyScope() { m_engine.LeaveBusy(); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        CDownloadEngine& m_engine;
    };

    // The transport StopAll closes while an open runs.
    class OpeningTransportScope {
    public:
        OpeningTransportScope(CDownloadEngine& engine, CTransport* transport);
        ~OpeningTransportScope();
        OpeningTransportScope(const OpeningTransportScope&) = delete;
        OpeningTransportScope& operator=(const OpeningTransportScope&) = delete;
        void Clear();

    private:
        CDownloadEngine& m_engine;
    };

    // Workers.
    static DWORD WINAPI SectionThreadProc(LPVOID section);
    // Goes on with a worker that began on the thread that kept its section.
    static DWORD WINAPI HandedOffWorkerProc(LPVOID worker);
    // Keeps the section for this thread when a KeepLoneSectionScope of this engine allows it.
    bool KeepLoneSection(SectionInfo* section);
    DWORD DesiredSectionBufferSize() const;

    // Opening and starting.
    // With a known end the request asks for the bytes from offset up to end only.
    // checkSize: the reply must be of the download's version of the file (IsSameFileVersion). openFlags:
    // kOpenUnconditional for a probe that asks only for the size (no If-Range); kOpenOriginAgain inside the one
    // open of the address the user gave after its redirect's target failed.
    static constexpr DWORD kOpenUnconditional = 0x1;
    static constexpr DWORD kOpenOriginAgain = 0x2;
    // The open starts from the address the user gave when the primary source is where its redirects led.
    static constexpr DWORD kOpenFromOrigin = 0x4;
    InetResult OpenUrl(ULONGLONG offset, CTransport** transport, LONG sectionIndex, LONG* mirrorIndex,
                       BOOL checkSize, int depth, ULONGLONG end = kUnknownBytes, DWORD openFlags = 0);
    // The primary source as it was before the redirects that led to what it is now, when it is still where they
    // led: the address a failed target is asked for again.
    bool RedirectOrigin(const SourceInfo& now, SourceInfo* origin) const;
    // A section on the primary source whose address a redirect gave.
    bool ReadsRedirectTarget(LONG sectionIndex);
    InetResult OpenPrimary(ULONGLONG* size, int depth);
    // Opens the transport on the calling thread; INET_CANCELLED at once after a stop or for an unwanted split.
    InetResult OpenSource(CTransport& transport, const SourceInfo& source, ULONGLONG offset, ULONGLONG end);
    // Closes the connection a split is opening once every section has finished: it would have nothing to fetch.
    void EndUnwantedSplitOpen();
    // A split runs while every section has finished: its connection would have nothing to fetch.
    bool IsSplitUnwanted() { return m_bSplitting && (IsComplete() || m_bSplitOvertaken); }
    InetResult AttachSession(CTransport& transport, const SourceInfo& source);
    void ConfigureTransport(CTransport& transport, const SourceInfo& source);
    void TakeOverOpenedStream(CTransport& transport, const SourceInfo& source);
    void RestoreSourceRecord(LONG index, const SourceInfo& before);
    InetResult FollowRedirect(LONG opened, const SourceInfo& source, const CString& location);
    // Calls use with the validators held for a source (ETag, Last-Modified), under the lock that guards them; it may
    // read or change them.
    void WithFileVersion(LONG source, const std::function<void(CString& tag, CString& modified)>& use);
    InetResult OpenFirstConnection(ULONGLONG offset, BOOL ask);
    int CreateSection(SectionInfo& record, BOOL startThread, BOOL openCounted);
    SectionInfo* AppendNewSection(SectionInfo& record, BOOL startThread);
    void DiscardOpened(CTransport* transport);
    void LaunchSection(SectionInfo* section, BOOL openCounted);
    bool StartWorker(SectionInfo* section);
    InetResult ResumeSections();
    InetResult ResumeSection(SectionInfo& section, bool& opened);
    // versionChanged: the server's validators now differ from the download's, beyond any size.
    InetResult JudgeFirstFailure(InetResult result, LONG mirror, ULONGLONG& newSize, bool& versionChanged);
    void AdoptNewSize(ULONGLONG newSize);
    void EmptySections();

    // Section and source bookkeeping.
    SectionInfo* SectionAt(int index);
    void SetSectionState(SectionInfo& section, DWORD state);
    DWORD SectionState(SectionInfo& section);
    void SetSectionResult(SectionInfo& section, InetResult result);
    LONG SectionMirror(SectionInfo& section);
    LONG GetSectionMirror(LONG index);
    void SetSectionMirror(LONG index, LONG mirror);
    void EnableMirrorOfSection(LONG index);
    void SetMirrorEnabled(LONG index, BOOL enabled);
    static LONG ReadOpenCount(LONG& count);
    void RaiseOpenCount(LONG source);
    void LowerOpenCount(LONG source);
    void MoveOpenCount(LONG from, LONG to);
    void ChangeOpenCount(LONG source, LONG by);

    void storeSections(CArchive& ar);
    void loadSections(CArchive& ar);

    // Set by the job while no worker runs; read by every thread.
    EngineEventFunc m_pfnEvent = nullptr;
    void* m_pEventData = nullptr;

    CCompactMutex m_primaryLock;       // m_primary while workers run (a redirect re-targets it)
    SourceInfo m_primary;
    CCritSec m_sectionLock;            // every section's fields (state also under the list's lock), m_qwUnflushed
    CCritSec m_threadLock;             // a worker's end: its events and the running-thread count's last word
    CCritSec m_startLock;              // the first connection, the size query and splits
    CCritSec m_sourceLock;             // an open in progress, and changes of the mirror list
    CCritSec m_fileLock;               // every seek-and-write of the local file
    CLockedListOf<SectionInfo> m_sections;
    CLockedListOf<MirrorInfo> m_mirrors;  // its lock also guards m_nPrimaryOpenCount
    mutable CCompactMutex m_textLock;  // m_strServerFileName, m_strOutputPath, m_strContentType
    CString m_strServerFileName;
    CString m_strOutputPath;
    CString m_strContentType;
    CCompactMutex m_openingLock;       // m_pOpeningTransport
    CTransport* m_pOpeningTransport = nullptr;
    CCompactMutex m_searchLock;        // m_pMirrorSearch
    vxMirror* m_pMirrorSearch = nullptr;
    // The device connection, made by the first Start that asks the connection manager (most downloads of a long
    // list never start in a run); then used by Start on the job thread.
    std::unique_ptr<CConnMgrLogger> m_connection;

    LONG m_nPrimaryOpenCount = 0;      // under m_mirrors' lock
    ULONGLONG m_qwUnflushed = 0;       // under m_sectionLock: bytes in the workers' buffers
    ULONGLONG m_qwStallCutAt = kUnknownBytes;  // under m_sectionLock: the offset of the last stall cut
    std::atomic<ULONGLONG> m_qwServerSize{0};
    mutable std::mutex m_originLock;  // the two records below
    bool m_hasRedirectOrigin = false;
    SourceInfo m_redirectOrigin;       // the primary source before its first redirect
    SourceInfo m_redirectTarget;       // and where its last redirect led
    mutable std::mutex m_versionLock;  // the two validators below
    CString m_versionTag;              // the first reply's ETag, as given
    CString m_versionModified;         // and its Last-Modified
    std::atomic<ULONGLONG> m_qwTotalSize{0};
    std::atomic<ULONGLONG> m_ftServerFileTime{0};
    std::atomic<DWORD> m_dwEngineFlags{0};
    std::atomic<HANDLE> m_hFile;
    std::atomic<LONG> m_nHostRtt{-1};
    std::atomic<DWORD> m_dwSpeedLimit{kNoSpeedLimit};
    std::atomic<LONG> m_nRunningThreads{0};
    std::atomic<LONG> m_nLiveWorkers{0};  // workers started that have not yet raised their last event
    std::atomic<LONG> m_nBusy{0};
    CWakeSignal m_idle;  // notified when a worker ends or the busy count falls
    CWakeSignal m_cutSettled;  // notified when an opening split lets go of its cut: taken or given back
    std::atomic<LONG> m_bStop{0};
    // Counts the stops asked of the download or of one of its sections, each notifying m_stopAsked, so that a
    // worker waiting to retry wakes for a stop and for nothing else.
    std::atomic<ULONGLONG> m_nStopsAsked{0};
    CWakeSignal m_stopAsked;
    void NoteStopAsked() {
        m_stopAsked.NotifyAfter([this] { ++m_nStopsAsked; });
    }
    std::atomic<LONG> m_bMeasureCancel{0};
    std::atomic<LONG> m_bReconnecting{0};
    std::atomic<LONG> m_bSplitting{0};
    // A section waited at the cut of the split that opens for longer than an open should take: that open ends.
    std::atomic<LONG> m_bSplitOvertaken{0};
    std::atomic<LONG> m_bStarting{0};
    std::atomic<LONG> m_nSectionBufferSize{-1};
    std::atomic<LONG> m_nResumeSupport{RANGES_UNKNOWN};
    std::atomic<DWORD> m_dwConnectTimeout{kDefaultConnectTimeoutMs};
    std::atomic<LONG> m_nRetryDelay{5000};
    std::atomic<LONG> m_nTries{-1};
    std::atomic<LONG> m_nFailedTries{0};
    std::atomic<ULONGLONG> m_qwFurthest{0};  // the most the download held since its start
    std::atomic<InetResult> m_lastFailure{INET_SUCCESS};
    std::atomic<InetResult> m_permanentFailure{INET_SUCCESS};
    std::atomic<DWORD> m_dwRetryAfter{kNoRetryAfter};
    mutable std::mutex m_retryAfterLock;  // guards m_retryAfterStatus
    CString m_retryAfterStatus;
    void NoteRetryAfter(InetResult result, const CTransport& transport);
    std::atomic<DWORD> m_dwMinSectionSize{20000};
    std::atomic<LONG> m_nSectionTarget{0};
    std::atomic<LONG> m_bStopOnLoginError{1};
    std::atomic<LONG> m_bStopOnNotFound{1};
    std::atomic<LONG> m_bNoRestartWithoutResume{0};
    std::atomic<LONG> m_bProgressReports{0};
    std::atomic<DWORD> m_dwUnknownSizeRule{1};
    std::atomic<DWORD> m_dwMaxMirrors{0xFFFFFFFFu};
    std::atomic<DWORD> m_dwMirrorMinFileSize{1024000};
    std::atomic<DWORD> m_bMeasureMirrors{0};
    std::atomic<DWORD> m_bAutoSearch{0};
    std::atomic<DWORD> m_nMirrorsAdded{0};
    std::atomic<DWORD> m_dwSilenceLimitMs{kSilentSectionLimitMs};
    std::atomic<DWORD> m_dwSplitOpenPatienceMs{kSplitOpenPatienceMs};
    CSpeedMeter m_speedMeter;
    CSpeedLimiter m_limiter;  // the speed limit all sections keep to together
};
