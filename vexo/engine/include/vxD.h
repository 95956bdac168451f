// vxD: one download: its option block, its engine (with the primary source), its local file, its state flags and
// the job thread that drives them; the saved record from which a later run resumes it. Other subsystems hold it
// only through a CDownloadHandle.
#pragma once

#include "BaseObject.h"
#include "CallbackSlot.h"
#include "CompactMutex.h"
#include "CritSec.h"
#include "DownloadEngine.h"
#include "DownloadJob.h"
#include "DownloadEvents.h"
#include "DownloadOptions.h"
#include "EngineOnDemand.h"
#include "TickTimer.h"
#include "WakeSignal.h"

#include "plat/AfxArchive.h"
#include "plat/AfxString.h"
#include "plat/Types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// A download whose sections transfer but that receives nothing for this long is restarted.
constexpr DWORD kNoDataRestartMs = 120000;

// State flags (the flags word). 0x200, reserving space, is the download handle's kJobReservingSpace.
constexpr DWORD kJobTransferring = 0x2;
constexpr DWORD kJobStartRequested = 0x4;
constexpr DWORD kJobStopRequested = 0x8;
constexpr DWORD kJobComplete = 0x10;          // the only flag the saved record keeps
constexpr DWORD kJobAddSection = 0x20;
constexpr DWORD kJobResumeFromFile = 0x40;
constexpr DWORD kJobQueryingSize = 0x80;
constexpr DWORD kJobSectionRequested = 0x100;
constexpr DWORD kJobReserving = 0x200;
// The flags that wake the job loop at once: work that starts or ends. The engine's own split requests wait for
// the loop's next pass, so that a split asked for as a section ends does not open a connection the last bytes
// would arrive before.
constexpr DWORD kJobWakingFlags = kJobStartRequested | kJobStopRequested | kJobResumeFromFile | kJobSectionRequested;

// File-state flags.
constexpr DWORD kFileNotPrepared = 0x1;       // the local path may still be a folder with templates
constexpr DWORD kFilePathFromDrive = 0x2;     // the path was made with "%sdrive%"

// A name taken from the server or the address is cut so that folder and name hold at most this many characters.
constexpr int kMaxLocalPathChars = 9999;
// The buffer in which the file name is taken from the address.
constexpr size_t kUrlFileNameChars = 20000;
// Appended to the local path: the description side file of a finished download.
constexpr const WCHAR* kDescriptionFileSuffix = u".dsc.txt";

// What the job asks of the entry that owns it (the download manager's entry implements it).
class IDownloadOwner {
public:
    virtual ~IDownloadOwner() = default;
    // The user's comment on the download; empty when none.
    virtual CString GetComment() = 0;
};

// A hook that the list a download belongs to installs: a plain function and its context (every listed download
// holds its hooks, so they carry no state of their own). The function is null while none is installed.
template <class Func>
struct ListHook {
    Func func = nullptr;
    void* context = nullptr;
};

// Whether another listed download owns a local path.
using PathOwnedFunc = BOOL (*)(IDownloadJob* job, LPCWSTR path, void* context);
// Told after each change of the local path or the temporary extension, on the thread that made it, without the
// download's locks held; the list looks the paths up by it.
using PathChangedFunc = void (*)(IDownloadJob* job, void* context);
// Told of each move of the local file that the download makes: before it with both paths (FALSE refuses the move,
// with the last error set), then with null paths once the download's path names where the file is, whether it
// moved or not. The list keeps the intent where a start after a crash finds it.
using FileMoveFunc = BOOL (*)(IDownloadJob* job, LPCWSTR from, LPCWSTR to, void* context);

// The job's part of a saved record as read, before the download takes it over.
struct SavedJobRecord;

// Guards the choice of a unique numbered file name, so that two downloads never claim the same name.
extern CCritSec g_FileNameLock;

// Registers the factory that makes a new vxD for the download handle; called once at start-up.
void InstallDownloadJobFactory();

class vxD : public CBaseObject, public IDownloadJob {
public:
    // Options from the settings (wSize 88, then DownloadOptions::SetDefaults), an empty primary source, the
    // local file not yet prepared.
    explicit vxD(IDownloadOwner* owner = nullptr);
    // Stops the job and waits for its threads, dispatching this thread's messages meanwhile; then closes the
    // local file.
    ~vxD() override;
    vxD(const vxD&) = delete;
    vxD& operator=(const vxD&) = delete;

    // The receiver of the job's events. A change does not wait for an event in progress, which may be the one
    // whose handling (a finished download removed from the list) waits for the caller: the receiver finds its
    // download again at each event.
    void SetEventCallback(DownloadEventFunc callback, void* userData);
    // The receiver of the job's log lines. A change returns once no other thread is still inside the receiver it
    // replaced, so the old receiver's context may go right after.
    void SetMessageCallback(DownloadMessageFunc callback, void* userData);
    void SetOwner(IDownloadOwner* owner) { m_pOwner = owner; }
    // The list's hooks (above); a null function removes one.
    void SetPathOwnedCheck(PathOwnedFunc check, void* context);
    void SetPathChangedHook(PathChangedFunc hook, void* context);
    void SetMoveJournal(FileMoveFunc journal, void* context);

    SourceInfo& GetSource() { return engine().GetPrimarySource(); }
    // The option block in place. Its local path and temporary extension change only through AssignLocalPath and
    // UpdateOptions, which tell the path-changed hook: written here, the list would not know the new name.
    DownloadOptions& GetOptions() { return m_options; }
    // The option block read or changed under the lock of its texts, for threads other than the job's (the
    // property pages while the download may run, the integrity check after it ended).
    DownloadOptions GetOptionsCopy() const;
    void UpdateOptions(const std::function<void(DownloadOptions&)>& change);
    // The engine, built now if it was not: a finished download loaded from the list has none until it is used.
    CDownloadEngine* GetEngine() override { return &engine(); }
    // The engine's answers without building it: from the engine once built, else from the record it will start
    // from; the manager's settings are kept for it.
    CEngineOnDemand* GetEngineView() override { return &m_engine; }

    DWORD GetFlags() override { return m_dwFlags; }
    DWORD GetFileState() const { return m_dwFileState; }
    int GetReserveProgress() override { return m_nReserveProgress; }
    bool HasLocalFile() override { return (m_dwFileState & kFileNotPrepared) == 0; }
    ULONGLONG GetResumeOffset() const { return m_qwResumeOffset; }
    bool IsFatal() const { return m_bFatal != 0; }
    // strLocalPath as it stands now (it changes on the job thread while a download is prepared or finished).
    CString GetLocalPath() override;

    // The job thread or an engine thread runs.
    bool IsRunning() override;
    bool IsWaitingToRetry() override { return m_bWaitingToRetry.load(); }
    DWORD GetRetryWaitLeft() override;
    // A job thread has not yet returned from its last event (IsRunning is already false during that event).
    bool HasJobThread() const { return m_nJobThreads > 0; }
    // While running: the stop flag, and every worker and open of the engine ends at its next check. Returns at
    // once.
    void Stop() override;
    // A stop came since the last start, whether or not the job still ran: its owner then starts nothing more on
    // the job's behalf (a metalink document's file waits for the next start).
    bool IsStopRequested() const { return m_bStopRequested != 0; }
    // 1 while running. Otherwise the local file is kept for "Rename @restart" (which then numbers from the
    // base name again) or deleted, the file becomes unprepared and the engine forgets its progress; 0.
    int Reset() override;

    // The job ------------------------------------------------------------------------------------------------

    // 1, and nothing started, while the job or an engine thread runs, the download is complete or its size is
    // being queried; otherwise the job thread starts: 0.
    int Start() override;
    // Reset, then Start; 1 when the reset was refused.
    int Restart() override;
    // 1 while a connection is being opened; otherwise the job starts an idle section or adds one: 0.
    int RequestSection() override;
    // While running: stops the one running section's download, or asks the engine to stop one section.
    void RemoveSection() override;
    // Hands the options to the engine (time-out, retry delay, tries, section size, switches, speed limit) and
    // asks for another section while transferring.
    void ApplyOptions();
    // The file's size from the primary source (the engine then has section 0 over the whole file). With the
    // switch, 1 while running or already querying.
    InetResult QueryInfo(BOOL refuseWhenBusy);
    void CancelQuery();
    InetResult SearchMirrors();
    void MeasureMirrors();
    // The primary source from an address text (its "&lt;", "&gt;", "&amp;" and "&quot;" taken as characters):
    // 0; the parser's error; 7 when the address names no file (allowed for web addresses with the switch).
    InetResult SetUrl(LPCWSTR text, BOOL allowFolder);
    // While idle: forgets the mirrors, the sections and the sizes, the local file becomes unprepared.
    void ResetForNewSource();
    // Another section when the engine can take one; with whenWanted only while WantMoreSections.
    void AddSection(BOOL whenWanted);
    bool WantMoreSections();
    // Minutes between the mirror re-checks while the job runs; 0 switches them off.
    void SetMirrorCheckInterval(DWORD minutes);
    // How long the sections may transfer without the download receiving anything before it restarts them
    // (kNoDataRestartMs).
    void SetNoDataLimit(DWORD milliseconds) { m_dwNoDataLimitMs = milliseconds; }
    bool IsComplete() override;
    bool IsQueryingInfo() const { return (m_dwFlags & kJobQueryingSize) != 0; }
    DWORD GetOptionFlags() override;
    InetResult GetLastResult() const { return m_lastResult; }
    // The file problem it reported last, else the last network failure (unknown when none was seen).
    DWORD GetFailure() override;
    // The last message a server sent with a failed open.
    CString GetServerMessage() const;
    // The engine's events: the job's log line, its own action, and the answer to the engine's questions.
    int OnEngineEvent(DWORD code, DWORD_PTR argument);
    bool IsOwnThread() override;

    // The local file ------------------------------------------------------------------------------------------

    // The folder templates ("%sdrive%", "%server%", "%path_on_server%", "%date%", "%year%", "%month%", "%day%")
    // replaced; a text without '%' is returned as it is. Names from the address are reduced to plain names.
    CString ExpandPathTemplates(LPCWSTR text);
    void ExpandLocalPath();
    // When the path names only a folder, adds the file name (the server's, else the address's, reduced to a
    // plain file name). 1 done or nothing to do; 0 when no name can be made.
    int MakeFileName();
    void AppendTempExt();
    // Completes the path, creates its folders and settles an existing file by dwIfExists. 1 prepared; 0 not
    // (failed, taken over for resuming, or refused).
    int PrepareLocalFile();
    // 1 open; 0 failed; -1 the file was deleted after data had been written.
    int OpenLocalFile(BOOL checkDeleted, BOOL quiet);
    // 1 go on; 0 failed; -1 handled otherwise (taken over for resuming, or refused).
    int HandleExistingFile(DWORD mode);
    // Moves the path to the first free "name(n).ext" and claims that name with an empty file.
    void RenameToUnique(BOOL clashMessage);
    // The answer to ASK_FIRST_CONNECTION: 1 the engine may write.
    int OpenFileForEngine();
    // The answer to ASK_OPEN_FILE: 1 ready.
    int PrepareFileSpace();
    void ApplyServerDate(HANDLE file);
    int ReserveSpace();
    // The answer to ASK_SIZE_CHANGED: the mode applied (3 when the file could not be opened). versionChanged:
    // the server's file is another version, not only another size; "Adjust" would then join two versions in one
    // file, so it restarts instead.
    int OnSizeChanged(DWORD mode, bool versionChanged = false);
    // A section found the server's file changed while the download ran: stop with the reason, or start again
    // from the first byte, as the download's "Server File Modified Action" says.
    void OnFileChangedWhileRunning();
    // On the job thread, no worker left: the file emptied and the engine without sections or validators.
    void RestartFromFirstByte();
    void FinishLocalFile();
    // A loaded download that is complete but was saved before its completion step: loading only notes it; the
    // owner calls FinishLoadedCompletion once the download is in its list, which runs the step a completion
    // takes (the final name, the comment in it, the complete line) and flags the download complete. TRUE when
    // the step ran; FALSE when nothing was pending, the job runs or the local file is gone.
    bool IsCompletionPending() const { return m_bCompletionPending != 0; }
    BOOL FinishLoadedCompletion();
    void ResolveNameClash();
    void InsertCommentInName(BOOL rename);
    // FALSE, with the last error set, when the close failed (its last writes may be lost).
    BOOL CloseLocalFile();
    // The finished file closes cleanly and is still where the path says: TRUE. Otherwise its bytes are lost: the
    // download fails with the reason, and its progress goes when the job ends.
    BOOL CloseFinishedFile();
    // The file-error text of the error, or of the thread's last error, as an error line.
    void ReportFileError();
    void ReportFileError(DWORD error);
    // 1 done; 0 refused while running (last error 0) or the move of the existing file failed.
    int SetLocalPath(LPCWSTR path);
    // Replaces the local path and leaves the file alone (null leaves none): every change of the path ends here.
    void AssignLocalPath(LPCWSTR path);
    // The path itself when no other listed download owns it; else the next free numbered name, of the kind the
    // "rename" mode makes, and a log line that says so.
    CString UnownedPath(const CString& path);
    // A download that has no file yet moves off a path another listed download owns.
    void ClaimLocalPath();
    // The local path without the temporary extension: the name the finished file takes.
    CString FinalLocalPath();
    int ChangeFolder(LPCWSTR folder) override;
    // 1 when there is nothing to delete; else whether the file could be deleted.
    int DeleteLocalFile() override;

    // The saved record ----------------------------------------------------------------------------------------

    // Stores or loads by the archive's direction. Loading is for a new download; a short or damaged record
    // leaves the archive in its error state, and the caller drops the download.
    void Serialize(CArchive& ar) override;
    // The older raw form (read only): *length bytes at block. 1 loaded, with *length set to the bytes the record
    // used; 0 when a field does not fit or a length is negative.
    BOOL LoadFromBuffer(const BYTE* block, DWORD* length) override;

private:
    class FileMove;

    static DWORD WINAPI ThreadProc(LPVOID self);
    static DWORD WINAPI MirrorCheckProc(LPVOID self);
    static int engineEvent(DWORD code, DWORD_PTR argument, void* self);
    void RunJob();
    void RunAttempts();
    void RunAttemptLoop();
    InetResult ExecuteDownload();
    // Runs the download's only section when the start kept it for this thread, which would otherwise only wait
    // for it; false when there was none.
    bool RunKeptSection();
    // The job's loop wants its thread back from the section it runs: it has waited out its cadence, or has work.
    static bool loopWantsThread(void* self);
    // Sleeps the wait in steps; false when a stop came meanwhile.
    bool WaitRetryDelay(DWORD milliseconds);
    // A server that asks for a longer wait than a download gives it ends the download, with its status and the
    // time it asked for; false when it asked for none or a shorter one.
    bool EndOnLongServerWait();
    void StopAndWait();
    // Until every worker has raised its last event: the job's next step (a new attempt, its own end) comes after
    // them, so its owner never hears from a worker of an attempt that is over.
    void WaitForWorkers();
    void OnSectionsStopped();
    void CheckMirrorTimer();
    // The rule for a download that receives nothing: its stopwatch, restarted whenever data comes or no section
    // transfers.
    void restartNoDataTimer();
    DWORD noDataMs();
    void AddHostLoginCookie();
    void StampLastWriteWithCreationTime();
    // A lost file takes the progress with it: started again, the download fetches it anew.
    void forgetLostFile();
    static void leaveUserOfflineState();

    void addLine(int kind, LPCWSTR text);
    void addLine(int kind, UINT textId);
    // An error line that is also the reason the download fails.
    void addReasonLine(UINT textId);
    int raiseEvent(DWORD code, DWORD_PTR argument);
    void setFlags(DWORD bits) {
        m_dwFlags.fetch_or(bits);
        if (bits & kJobWakingFlags) m_jobWake.Notify();
    }
    void clearFlags(DWORD bits) { m_dwFlags.fetch_and(~bits); }
    // The download cannot go on: stop flag, fatal flag and the failure event.
    void failJob();
    void notifyPathChanged();
    // The log's line for a rename the user asked for (not for one the name clash numbered).
    void logRename(const CString& oldPath, const CString& path, LPCWSTR wanted);
    // The path a save writes: while a move runs, the place the file was known to be before it.
    CString savedLocalPath();
    bool ownedByOther(const CString& path);
    HANDLE fileHandle() const;
    bool engineHasWrittenData();
    void emptyFile(HANDLE file);
    // The path with its name made from the comment; empty when no comment or no extension to put it before.
    CString pathWithComment(const CString& path);

    // The saved record's parts.
    void storeRecord(CArchive& ar);
    void loadRecord(CArchive& ar);
    // The options and flags of a record; then its sources, into the engine.
    void adoptRecord(SavedJobRecord& record);
    void adoptSources(SavedJobRecord& record);
    void noteLoadedCompletion();
    // The end of a complete download: the local file's final name and the complete line.
    void finishCompleteDownload();

    CDownloadEngine& engine() { return m_engine.Get(); }
    // Whether the record's engine part can wait for the engine's first use: a finished download with nothing to
    // repair.
    static bool canRest(const SavedJobRecord& job, const std::vector<SectionInfo>& sections);

    DownloadOptions m_options;            // strLocalPath under m_fileLock; other threads' changes of its texts too
    CEngineOnDemand m_engine;
    mutable CCompactMutex m_fileLock;     // m_hFile, m_options.strLocalPath and other threads' option changes
    mutable CCompactMutex m_messageLock;  // m_serverMessage
    HANDLE m_hFile;
    std::atomic<DWORD> m_dwFlags{0};
    std::atomic<DWORD> m_dwFileState{kFileNotPrepared};
    std::atomic<LONG> m_nReserveProgress{0};
    std::atomic<ULONGLONG> m_qwResumeOffset{0};
    std::atomic<DWORD> m_bRestartFromFirstByte{0};  // set by OnFileChangedWhileRunning for the job thread
    std::atomic<DWORD> m_bRenumber{0};
    std::atomic<DWORD> m_bFatal{0};
    std::atomic<DWORD> m_bStopRequested{0};  // set by Stop, cleared by a start that runs the job
    std::atomic<DWORD> m_bCompletionPending{0};  // set by the record's load, taken by FinishLoadedCompletion
    std::atomic<DWORD> m_bFileLost{0};    // set by CloseFinishedFile, taken by the job thread's end
    std::atomic<DWORD> m_bJobThread{0};   // set by the job thread while it runs
    IDownloadOwner* m_pOwner;             // set by the manager before the job starts
    ListHook<PathOwnedFunc> m_pathOwned;      // under m_fileLock
    ListHook<PathChangedFunc> m_pathChanged;  // under m_fileLock
    ListHook<FileMoveFunc> m_moveJournal;     // under m_fileLock
    std::unique_ptr<CString> m_pinnedPath;  // under m_fileLock: the path saves write while a move runs; else null
    CCallbackSlot<DownloadEventFunc> m_eventReceiver;
    CCallbackSlot<DownloadMessageFunc> m_messageReceiver;

    // The job's own state.
    std::atomic<LONG> m_nJobThreads{0};         // job threads started and not yet ended
    std::atomic<LONG> m_nMirrorChecks{0};       // mirror re-check threads that have not ended
    CWakeSignal m_jobWake;                      // notified when the job loop has work (kJobWakingFlags, completion)
    CWakeSignal m_threadEnded;                  // notified when a job or mirror re-check thread ends
    std::atomic<DWORD> m_bRestartRequested{0};  // set by the rule for a download that receives nothing
    std::atomic<bool> m_bWaitingToRetry{false};  // while the job thread waits out a retry delay
    std::atomic<DWORD> m_dwRetryAt{0};           // the tick count that wait ends at
    std::atomic<DWORD> m_dwMirrorCheckMinutes{60};
    std::atomic<DWORD> m_dwNoDataLimitMs{kNoDataRestartMs};
    std::atomic<InetResult> m_lastResult{INET_SUCCESS};
    std::atomic<DWORD> m_dwFailure{0};          // the file problem reported last (MakeFailure); 0 at a start
    std::atomic<DWORD> m_bLoginCookie{0};
    CCompactMutex m_timerLock;                  // m_mirrorCheckTimer and m_noDataTimer
    CTickTimer m_mirrorCheckTimer;
    CTickTimer m_noDataTimer;
    CTickTimer m_startTimer;                    // the job thread's
    CTickTimer m_keptSectionTimer;              // the job thread's: since it began to run its section
    std::unique_ptr<CString> m_serverMessage;   // under m_messageLock: the last message a server sent; null before
};
