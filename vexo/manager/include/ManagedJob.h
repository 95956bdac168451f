// What the download manager needs of a download job beyond the download handle's interface: its callbacks and
// owner, its options and sources as the queue pass and the digest check read them, its sections' states, the
// mirror settings it takes from the manager, and the steps that turn a finished metalink document into a new
// download. A test's stand-in implements IManagedJob next to IDownloadJob; the engine's job is reached through
// a view (EngineJobView.h).
#pragma once

#include "DownloadJob.h"
#include "ResultCodes.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <utility>
#include <vector>

class CDownloadEntry;

// The manager's receivers of a job's events and log lines. They run on whichever thread of the job raised them.
// The event callback's answer matters only for questions.
typedef int (*JobEventFunc)(IDownloadJob* job, DWORD code, DWORD_PTR argument, void* context);
typedef void (*JobMessageFunc)(IDownloadJob* job, int kind, LPCWSTR text, void* context);
// Whether a local path belongs to a listed download other than the asking job.
typedef BOOL (*JobPathOwnedFunc)(IDownloadJob* job, LPCWSTR path, void* context);
// Told after the job's local path or final name changed (on the thread that changed it, no lock of the job's held).
typedef void (*JobPathChangedFunc)(IDownloadJob* job, void* context);
// Told before the job moves its local file (FALSE refuses the move, with the last error set), and with null paths
// once the job's path names where the file is.
typedef BOOL (*JobFileMoveFunc)(IDownloadJob* job, LPCWSTR from, LPCWSTR to, void* context);

// The primary source when passed as a source index; mirrors count from 0.
constexpr LONG kPrimarySourceIndex = -1;

// The part of a source that the site bookkeeping reads.
struct JobSourceInfo {
    DWORD protocol = 0;  // 0 HTTP, 1 HTTPS, 2 FTP, 3 file
    CString host;
    WORD port = 0;
    CString path;
    CString user;
    CString password;  // clear text, in memory only
    DWORD switches = 0;  // the source switches a site copies (bit 0 passive FTP, bit 1 ignore the server date)
};

// What a failed digest check does.
constexpr DWORD kHashFailAsk = 0;
constexpr DWORD kHashFailRestart = 1;

// The part of the option block that the queue pass, the bandwidth share and the digest check read.
struct JobOptionsInfo {
    LONG speedLimit = -1;  // bytes per second; -1 none
    LONG maxSections = 1;
    DWORD sectMinSize = 0;
    DWORD fullSpeed = 0;
    DWORD checkHash = 0;
    DWORD hashFailAction = 0;  // kHashFailAsk, kHashFailRestart, any other value continue
    CString hashId;            // the expected digest
    WORD hashFunction = 0;     // 0 CRC32, 1 MD5, 2 SHA-1, 3 SHA-2
    WORD hashVariant = 0;      // SHA-2: 0 256, 1 384, 2 512 bits
};

// Section states as the engine keeps them; the manager counts those that hold or open a connection.
enum JobSectionState : DWORD {
    JOB_SECTION_TRANSFERRING = 0,
    JOB_SECTION_RECONNECTING = 1,
    JOB_SECTION_FAILED = 2,
    JOB_SECTION_WRITE_FAILED = 3,
    JOB_SECTION_FINISHED = 4,
    JOB_SECTION_STARTING = 5,
    JOB_SECTION_IDLE = 6,
    JOB_SECTION_DROPPED = 7,
    JOB_SECTION_STOP_REQUESTED = 8,
};

struct JobSectionInfo {
    DWORD state = JOB_SECTION_IDLE;
    LONG source = kPrimarySourceIndex;  // the mirror index, or kPrimarySourceIndex
};

class IManagedJob {
public:
    virtual ~IManagedJob() = default;

    // Installed and removed only while the job is idle or by the manager that owns it.
    virtual void SetEventCallback(JobEventFunc callback, void* context) = 0;
    virtual void SetMessageCallback(JobMessageFunc callback, void* context) = 0;
    virtual void SetOwner(CDownloadEntry* owner) = 0;
    virtual void SetPathOwnedCheck(JobPathOwnedFunc check, void* context) = 0;
    virtual void SetMoveJournal(JobFileMoveFunc journal, void* context) = 0;
    virtual void SetPathChangedCallback(JobPathChangedFunc callback, void* context) = 0;

    // Mirror settings (pushed by the manager's ApplySettings).
    virtual void SetMirrorCheckInterval(DWORD minutes) = 0;
    virtual void SetAutoMirrorSearch(BOOL on) = 0;
    virtual void SetUnknownSizeRule(DWORD rule) = 0;
    virtual void SetMirrorMinFileSize(DWORD bytes) = 0;
    virtual void SetMeasureMirrors(BOOL on) = 0;
    virtual void SetMaxMirrors(DWORD count) = 0;  // 0xFFFFFFFF: no limit

    virtual JobOptionsInfo GetOptionsInfo() = 0;
    // The digest a metalink document gives: function, variant and the expected text; the finished file is then
    // checked against it.
    virtual void SetHashCheck(WORD function, WORD variant, LPCWSTR digest) = 0;

    // FALSE when there is no such source.
    virtual BOOL GetSourceInfo(LONG source, JobSourceInfo& out) = 0;
    virtual int GetMirrorCount() = 0;
    // Copies a site's source switches into the primary source.
    virtual void ApplySiteSwitches(DWORD switches) = 0;
    // FALSE when there is no such section.
    virtual BOOL GetSectionState(int index, JobSectionInfo& out) = 0;
    // A connection is being opened through the source.
    virtual bool IsSourceBusy(LONG source) = 0;
    // The content type the first connection announced; empty when none.
    virtual CString GetContentType() = 0;
    // The job's thread has not yet returned from its last event. The job stops counting as running before that
    // event, whose handling (the end of a download) runs on the job's thread.
    virtual bool HasJobThread() = 0;

    // A stop came since the job's last start (also one that came while the job was ending).
    virtual bool IsStopRequested() = 0;
    // The reason the download's row shows for a failure the manager found, until the job's next start.
    virtual void NoteFailure(InetResult result) = 0;
    // A new primary address: 0 when accepted, else the address parser's error.
    virtual InetResult SetUrl(LPCWSTR address) = 0;
    // Forgets the mirrors and the progress, and makes the local file unprepared (the job is idle).
    virtual void ResetForNewSource() = 0;
    // Adds a mirror without log-in and without measuring: 0 or the parser's error.
    virtual InetResult AddMirrorUrl(LPCWSTR address) = 0;
    virtual void SetLocalPath(LPCWSTR path) = 0;
    // A download without a file yet moves off a path that another listed download owns.
    virtual void ClaimLocalPath() = 0;
    // The local path without the temporary extension: the name the finished file takes.
    virtual CString GetFinalLocalPath() = 0;
    virtual void CloseLocalFile() = 0;
    // A download loaded complete but saved before its completion step takes that step now (its final name, with
    // the owner's comment when the options ask for it): TRUE when it did, FALSE when nothing was pending. The
    // manager calls it once, after the list is accepted and the owner attached.
    virtual BOOL FinishLoadedCompletion() = 0;
};

// A job class that keeps IManagedJob apart from itself registers a factory of views: a new view of the job
// (owned by the caller), or null when the job is not of its kind. A job that implements IManagedJob itself needs
// none. CDownloadEntry::GetManagedJob finds a job's view either way.
typedef IManagedJob* (*ManagedJobViewFactory)(IDownloadJob* job);
void SetManagedJobViewFactory(ManagedJobViewFactory factory);
ManagedJobViewFactory GetManagedJobViewFactory();

// The engine's process-wide pause switch, when the engine has registered it; without, the manager keeps its own.
struct EnginePauseSwitch {
    BOOL (*get)() = nullptr;
    void (*set)(BOOL paused) = nullptr;
};
void SetEnginePauseSwitch(EnginePauseSwitch pauseSwitch);
EnginePauseSwitch GetEnginePauseSwitch();

// A metalink document as the manager uses it: the first file entry's name (a plain file name), its addresses in
// order and its (type, digest) pairs, and the document's description.
struct MetalinkFileEntry {
    CString name;
    std::vector<CString> urls;
    std::vector<std::pair<CString, CString>> hashes;
};
struct MetalinkDocument {
    CString description;
    std::vector<MetalinkFileEntry> files;
};
// Reads a document from a local file: TRUE when it held at least one file entry. The engine's reader registers
// itself; without a loader no document is read.
typedef BOOL (*MetalinkLoader)(LPCWSTR path, MetalinkDocument& out);
void SetMetalinkLoader(MetalinkLoader loader);
MetalinkLoader GetMetalinkLoader();
