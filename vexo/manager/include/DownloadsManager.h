// CDownloadsManager: owns every download of Vexo. It keeps the downloads in priority order, keeps the deleted
// ones in the deleted list, holds the traffic profiles, the download records and the string-pair table of
// "dls.sav", runs the queue pass that decides which downloads run and how fast, turns the jobs' events into
// manager events for the main view, runs its monitor, hash-check and delete threads, and saves and loads it all.
//
// Lock order: the list lock, then the admission section, then the queue lock, then the site list's lock, then
// m_admissionLock and m_arrayLock (both held only for short steps; under m_arrayLock only the path and source
// indexes' locks and, inside each, a job's own lock are taken, to read and hook the paths of a download joining the
// list and to find the listed downloads of a source). The priority lock is taken alone.
#pragma once

#include "CritSec.h"
#include "DownloadEntry.h"
#include "CallbackSlot.h"
#include "DownloadQueue.h"
#include "DownloadRecords.h"
#include "ListJournal.h"
#include "ListOrder.h"
#include "ListSaver.h"
#include "ManagedJob.h"
#include "MoveJournal.h"
#include "MutexLock.h"
#include "PathIndex.h"
#include "RefPtr.h"
#include "Scheduler.h"
#include "Sites.h"
#include "SourceIndex.h"
#include "StringPairTable.h"
#include "TickTimer.h"

#include "plat/AfxString.h"
#include "plat/Threads.h"
#include "plat/Types.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Holds a site list's lock for a scope.
class CSitesLock {
public:
    explicit CSitesLock(CSiteList& sites) : m_sites(sites) { m_sites.Lock(); }
    ~CSitesLock() { m_sites.Unlock(); }
    CSitesLock(const CSitesLock&) = delete;
    CSitesLock& operator=(const CSitesLock&) = delete;

private:
    CSiteList& m_sites;
};

struct TrafficProfile {
    DWORD dwConnections = 0;         // for all downloads together
    DWORD dwConnectionsPerSite = 0;  // for the downloads of one site together
    DWORD dwDownloads = 0;           // running at the same time
    DWORD dwSpeedLimit = 0;          // bytes per second for all downloads together; kNoTrafficLimit: none
};
constexpr DWORD kNoTrafficLimit = 0xFFFFFFFFu;
constexpr int kTrafficProfileCount = 3;

// The codes the manager passes to its event callback and to an entry's own callback.
enum ManagerEventCode : DWORD {
    MANAGER_REPAINT = 0,  // raised by no sender of the manager's; a receiver draws the download again
    MANAGER_DOWNLOAD_CHANGED = 1,
    MANAGER_LOG_LINE = 2,
    MANAGER_LEAVING_LIST = 3,
    MANAGER_LEFT_LIST = 4,
    MANAGER_DELETING_FILE = 5,
    MANAGER_IDLE = 6,
    MANAGER_REDIRECTED = 7,
    MANAGER_QUEUE_CHANGED = 8,
    MANAGER_FILE_RENAMED = 9,
    MANAGER_JOB_ENDED = 10,
    MANAGER_SECTION_STARTING = 11,
    MANAGER_SECTION_DOWNLOADING = 12,
    MANAGER_JOB_STARTING = 13,
    MANAGER_ASK_PAGE = 14,
    MANAGER_MOVED_TO_DELETED = 15,
    MANAGER_PUSHED_OUT = 16,
    MANAGER_GONE = 17,
    MANAGER_RECORD_ADDED = 19,
    MANAGER_RECORD_REMOVED = 20,
    MANAGER_RECORDS_CLEARED = 21,
    MANAGER_JOB_ACCEPTED = 22,
    MANAGER_STATE_CHANGED = 24,
    MANAGER_AUTO_REMOVED = 25,
};

// Kinds of a download's log lines (background colour and icon by GetStatusAppearance).
enum ManagerLineKind : int {
    MANAGER_LINE_NORMAL = 0,
    MANAGER_LINE_SUCCESS = 1,
    MANAGER_LINE_FAILURE = 2,
    MANAGER_LINE_COMPLETE = 3,
    MANAGER_LINE_LIMIT = 4,
};

// The background colour and icon of a line of the kind; FALSE for a kind without them (colour 0, icon 0).
BOOL GetStatusAppearance(int kind, COLORREF& background, DWORD& icon);

// The names of the manager's files in the data folder.
inline constexpr LPCTSTR kDownloadListName = u"downloads";
inline constexpr LPCTSTR kDeletedListName = u"downloads.del";

// Fixed limits.
constexpr int kMaxRunningDownloads = 20;              // whatever the profile says
constexpr DWORD kSpeedRingSlots = 17280;              // 24 hours of samples
constexpr DWORD kSpeedSampleMs = 5000;
constexpr DWORD kMonitorStepMs = 1000;
// While a download runs, its progress is written at least this often (the auto-save interval, when shorter).
constexpr DWORD kProgressSaveMs = 3000;
constexpr DWORD kDeleteWaitStepMs = 50;              // polling for a deletion to end
constexpr int kMaxDeleteSet = 40;                     // a larger set is refused
constexpr int kMaxDeleteSetWithOwnCallback = 20;
constexpr ULONGLONG kMaxDeletedListFileBytes = 5242880;
// Download ids taken between two writes of dls.sav.
constexpr DWORD kIdBlock = 1024;
constexpr DWORD kPriorityMeasureMs = 15000;           // step 1 of the priority share
constexpr DWORD kPriorityHoldMs = 60000;              // step 2
// Shutdown and the exit wait for the manager's threads at most this long, pumping messages.
constexpr DWORD kManagerThreadsWaitMs = 30000;
// An admitted connection counts for its site until the job reports its section, or at most this long.
constexpr DWORD kAdmissionHoldMs = 10000;

class CDownloadsManager : public ISchedulerDownloads, private IWaitingListener {
public:
    CDownloadsManager();
    ~CDownloadsManager() override;
    CDownloadsManager(const CDownloadsManager&) = delete;
    CDownloadsManager& operator=(const CDownloadsManager&) = delete;

    // Life cycle --------------------------------------------------------------------------------------------

    // Reads the settings, turns the queue pass on and starts the monitor thread.
    void Start();
    void LoadSettings();
    void SetEventCallback(ManagerEventFunc callback, void* context);
    // Loads both list files, the records and "dls.sav", and attaches every download. 0 when the download list
    // could not be loaded (nothing else is loaded then).
    BOOL LoadAll();
    // Writes "downloads", "downloads.del", the records and "dls.sav"; TRUE when all four were written. On the
    // saver's thread only what changed is written (the download list through its journal); elsewhere (the exit)
    // everything is written whole.
    BOOL SaveAll();
    // Writes the files through save on the saver thread soon after every change a user expects kept (a download
    // added, deleted, finished, failed, stopped or changed; a record), and the progress of running downloads
    // every kProgressSaveMs. A download's job waits until its entry is written before it touches its file.
    void StartSaving(CListSaver::SaveFunc save);
    // Writes what is pending and ends the saver thread (the exit's own save follows).
    void StopSaving() { m_saver.Stop(); }
    // A change to keep that no one named: the saver writes the whole list soon (nothing while it is not running).
    void RequestSave() {
        m_listJournal.NoteAll();
        m_saver.Request();
    }
    // The download changed: the saver writes it soon, with whatever else changed in the list's membership.
    void RequestSave(const CRefPtr& download) {
        m_listJournal.Note(download);
        m_saver.Request();
    }
    // Waits for a write that holds every change so far; TRUE when it succeeded or no saver runs.
    // The caller's save comes in the middle of a burst (a download starting or ending): the records appended wait
    // for the saver's own save after the burst, one flush for all of them.
    BOOL FlushSaves();
    // FlushSaves, then forces what it wrote to the disk: for an act that a power cut must not find the list behind.
    BOOL FlushSavesToDisk();
    // Whether the list's files hold changes not yet forced to the disk; a later save flushes them.
    bool HasUnflushedListChanges();
    CListSaver& Saver() { return m_saver; }
    // Ends the monitor thread and waits for the hash-check and delete threads and the downloads' job threads
    // (pumping messages, with a time limit), then empties the download list, unless it is left to the process's end.
    void Shutdown();
    // For a program whose process ends with it: what must be written is written before the shutdown, and freeing
    // tens of thousands of downloads one by one would only delay the end, so the shutdown leaves the list and the
    // program's manager is never destroyed.
    void LeaveListToProcessEnd() { m_bLeftToProcessEnd.store(true); }
    bool IsLeftToProcessEnd() const { return m_bLeftToProcessEnd.load(); }

    // The main view's switch: 0 keeps every queue pass from starting or stopping anything. On after Start.
    void SetAutoProcessing(BOOL on) { m_bAutoProcessing.store(on ? 1 : 0); }

    // Locks and lookups ----------------------------------------------------------------------------------------

    void Lock() { m_listLock.Lock(); }
    void Unlock() { m_listLock.Unlock(); }
    // A deletion runs.
    BOOL IsBusy() const { return m_bDeleteInProgress.load(); }
    int GetCount();
    // A new reference, empty when out of range.
    CRefPtr GetDownload(int index);
    // References to every download, in list order (the walks work on such a copy).
    DownloadSet GetAllDownloads();
    int FindIndex(CRefPtr download, int first = 0);
    CRefPtr FindById(DWORD id) override;
    CRefPtr FindByJob(IDownloadJob* job);
    CRefPtr GetPriorityDownload();
    BOOL IsAnyRunning() override;
    int CountRunning();
    // The downloads whose job thread runs (from its start to its end), without walking the list.
    DownloadSet GetRunningDownloads();
    void NotifyIfIdle();
    // The first download whose primary source has the same protocol, port, host (either may carry "www."),
    // path and user as the given one's (IsSameSource); -1 when none.
    int FindDuplicate(const CRefPtr& download);
    // Every such download, in list order, found without a walk of the list.
    DownloadSet FindDuplicates(const CRefPtr& download);
    // A listed download's primary source was changed by other means than its job's own events (the address or
    // the user name edited): the look-up of duplicates takes the new one.
    void OnSourceChanged(const CRefPtr& download);
    TrafficProfile* GetProfiles() { return m_profiles; }
    DWORD GetTrafficMode() const { return m_dwTrafficMode.load(); }
    DWORD GetNextId() const { return m_dwNextId.load(); }
    CDownloadRecords& GetRecords() { return m_records; }
    CStringPairTable& GetStringPairTable() { return m_pairTable; }
    // The deleted list, newest first.
    DownloadSet GetDeletedDownloads();
    CDownloadHandle* GetHandle(const CRefPtr& download) override;

    // Adding, moving and ordering ------------------------------------------------------------------------------

    DWORD AddDownload(CRefPtr download, BOOL keepId, BOOL atTop);
    void InsertDownloadAt(int index, CRefPtr download);
    void AppendDownload(CRefPtr download);
    void EraseAt(int index);
    void MoveDownloads(DownloadSet set, CRefPtr target, BOOL before);
    void MoveToEnd(CRefPtr download);
    void ApplyListOrder(const DownloadSet& oldOrder, const DownloadSet& newOrder, BOOL searchOnward);

    // Settings into downloads ------------------------------------------------------------------------------------

    void SnapshotSettings();
    void ApplySettings(CDownloadEntry* download);
    void ApplySettingsToAll();
    void ApplyConnectionPreset(DWORD type);
    void ApplyPresetForConnection();

    // Events and logs ----------------------------------------------------------------------------------------------

    int FireEvent(CRefPtr download, DWORD code);
    void AddLogEvent(CDownloadEntry* download, int kind, LPCTSTR text);
    void LogEvent(CDownloadEntry* download, LPCTSTR text, int kind) { AddLogEvent(download, kind, text); }
    static void OnJobLog(IDownloadJob* job, int kind, LPCWSTR text, void* manager);
    static int OnJobEvent(IDownloadJob* job, DWORD code, DWORD_PTR argument, void* manager);
    // Whether another listed download than the job's has the path as its local path or its final name.
    static BOOL IsPathOwnedByOther(IDownloadJob* job, LPCWSTR path, void* manager);
    // A listed job's local path or final name changed: the index of paths takes the new ones.
    static void OnPathChanged(IDownloadJob* job, void* manager);
    // A job's move of its local file goes into the move journal first; its end asks for a save.
    static BOOL OnFileMove(IDownloadJob* job, LPCWSTR from, LPCWSTR to, void* manager);

    // Stopping ----------------------------------------------------------------------------------------------------------

    void StopDownloads(DownloadSet& set, BOOL clearWaiting) override;
    void StopAll(BOOL clearWaiting) override;

    // The queue pass and the bandwidth ------------------------------------------------------------------------------

    // Recounts the sites' connections and adds automatic sites for the hosts of every listed download (after the
    // sites are read). The queue pass, a section's start and an admission recount from the running downloads
    // only; the pass makes the automatic site of each download it weighs.
    void RebuildSiteCounters(BOOL notify);
    // Weighs the queued downloads in list order while the profile's budgets last, then only the running ones.
    void ProcessQueue();
    void StartDownloads(DownloadSet& set) override { StartDownloads(set, FALSE); }
    void StartDownloads(DownloadSet& set, BOOL ignored);
    void StartAll() override { StartAll(FALSE); }
    void StartAll(BOOL ignored);
    void BalanceSpeed();
    DownloadSet CollectRunning();
    void ShareSpeedEqually();
    void DistributeSpeedLimit(const DownloadSet& set, DWORD share);
    void SetPriorityDownload(CRefPtr download);
    void SetTrafficMode(DWORD mode) override;
    BOOL CanAddSection(CDownloadEntry* download, LONG source);
    // Job event 15: the site recount and the admission as one step, so two jobs never take the same connection.
    BOOL AdmitSection(CDownloadEntry* download, LONG source);
    BOOL IsSiteLimitReached(LPCTSTR host, DWORD protocolBit);
    DWORD GetTotalSiteConnections();
    BOOL IsTotalLimitReached();
    void OnSectionClosed(CDownloadEntry* download);

    // Job events and the manager's threads -------------------------------------------------------------------------

    int OnDownloadFinished(CRefPtr download);
    int OnHtmlPage(CRefPtr download);
    int HandleMetalink(CRefPtr download);
    int WriteDescriptionFile(CDownloadEntry* download);
    void ExecuteWithCountdown(CDownloadEntry* download, DWORD seconds);
    void AutoRemoveCompleted(CRefPtr download);
    void HashCheckThread(CRefPtr download);
    void MonitorThread();
    BOOL IsSpeedBelow(DWORD threshold, DWORD seconds) override;
    // The ring as the monitor filled it: the number of valid samples, and the sample at a slot below it.
    DWORD GetSampleCount() const { return m_dwRingCount.load(); }
    DWORD GetSample(DWORD slot) const { return slot < kSpeedRingSlots ? m_ring[slot].load() : 0; }
    // One sample into the ring as the monitor takes it: sum is the total speed, anyRunning whether a download
    // runs.
    void AddSpeedSample(DWORD sum, BOOL anyRunning);
    // The threads that have not ended: monitor, hash-check and delete threads, and the job threads of the listed
    // and deleted downloads (a job thread ends a download in its last event, after the download stopped running).
    LONG GetLiveThreadCount();

    // Deleting ------------------------------------------------------------------------------------------------------------

    // How many of the set, from its start, are out of the list afterwards (a cancelled question stops the walk;
    // a refused set gives 0).
    int DeleteDownloads(DownloadSet set, BOOL toDeletedList, BOOL withFiles);
    BOOL ConfirmDelete(CDownloadEntry* download, DWORD& answer);
    CRefPtr MoveToDeleted(CRefPtr download);
    void DeleteThread(std::unique_ptr<DownloadSet> set);
    BOOL DeleteGroupDownloads(CDownloadGroup* group, BOOL withSubgroups);

    // The list files' state ("dls.sav") ------------------------------------------------------------------------------

    // Between whole saves the file holds a bound above every id handed out, raised by kIdBlock before the list
    // takes an id past it, so that an add does not rewrite and sync the file; a whole save (the exit) writes the
    // next id itself. The start takes the larger of the file's id and the lists' highest plus one: no id is handed
    // out twice, however the program ended and whichever downloads left the lists.
    BOOL SaveState(bool whole = true);
    // gotNextId tells whether the file held a next download id (nextId then holds it).
    BOOL LoadState(DWORD& nextId, BOOL& gotNextId);

    // The scheduler's view --------------------------------------------------------------------------------------------

    BOOL GetGlobalPause() override;
    void SetGlobalPause(BOOL paused) override;

    // For tests and the benchmark: the site list and group store the manager uses (the program's by default).
    void SetCatalogue(CSiteList* sites, CGroupStore* groups);
    CSiteList& Sites() { return *m_pSites; }
    CGroupStore& Groups() { return *m_pGroups; }

private:
    // A connection CanAddSection admitted that the job has not yet reported as a section.
    struct Admission {
        const CDownloadEntry* download;  // compared only, never followed
        CString host;
        DWORD protocolBit = 0;
        DWORD stamp = 0;  // tick count when admitted
    };

    // The download list under m_arrayLock, as one short step each.
    DownloadSet snapshot();
    int indexOf(const CDownloadEntry* download, int first);
    void insertAt(int index, CRefPtr download);
    CRefPtr eraseAt(int index);
    // Under m_arrayLock: the download at the index joined the list, or one leaves it; the lookups by job, by
    // path, by list order and the queue follow.
    void noteListed(size_t index);
    void noteUnlisted(const CRefPtr& download);
    void unlistAll();
    // Up to count downloads that wait or run, after the cursor in list order: what a queue pass weighs. Those that
    // do neither any more leave the queue on the way.
    DownloadSet queuedAfter(CDownloadQueue::Cursor& cursor, size_t count);
    // The queued downloads whose jobs run, in list order, without a look at the waiting ones.
    DownloadSet runningQueued();
    // A listed download joins the queue, marked running when its job runs.
    void enqueue(const CRefPtr& download);
    // A listed download's waiting flag was set: it joins the downloads the queue pass looks at.
    void OnWaitingSet(CDownloadEntry* download) override;
    static bool isQueued(CDownloadEntry* download);
    static bool isRunning(CDownloadEntry* download);

    void attachJob(CDownloadEntry* download);
    void detachJob(CDownloadEntry* download);
    void finishLoadedCompletions(const DownloadSet& downloads);
    // The loaded downloads' paths and sources go into the indexes on a thread of their own: a start of tens of
    // thousands of downloads does not wait for them, nor does the first add.
    void keyPathsInBackground();
    bool deletedListChanged(const DownloadSet& deleted);
    bool deletedContentChanged(const DownloadSet& deleted);
    // A hash of the list's records in order; none when one cannot be encoded.
    static std::optional<uint64_t> deletedContent(const DownloadSet& deleted);
    void autoSave(CTickTimer& interval, CTickTimer& progress);
    void setRunning(const CRefPtr& download, bool running);
    void wakeMonitor();
    // How long the monitor sleeps after a step.
    DWORD monitorStepMs(bool idle, const CTickTimer& sample, const CTickTimer& save);
    void sampleSpeed();
    void countInGroup(CDownloadEntry* download, int delta);
    static void onRecordChange(int kind, const DownloadRecord* record, void* manager);
    void onRecordChange(int kind, const DownloadRecord* record);
    int fireRaw(void* subject, DWORD code);
    const TrafficProfile& currentProfile() const;

    // The queue pass.
    // What is left to a queue pass of the profile's connections and downloads and of each site's connections.
    struct PassBudgets {
        DWORD connections = 0;
        DWORD downloads = 0;
        DWORD perSite = 0;
        std::map<CSiteRecord*, DWORD> sites;  // a site's budget is taken when the pass first meets it
        bool Spent() const { return connections == 0 || downloads == 0; }
        DWORD& Site(CSiteRecord* site);
    };
    // The downloads that wait or run in one pass's hands: those it starts and those it stops.
    struct PassChoice {
        DownloadSet start, stop;
    };
    void recountRunningSites(BOOL notify);
    void recountSites(const DownloadSet& downloads, BOOL notify);
    CSiteRecord* siteOf(IManagedJob* job, LONG source);
    // The site of the download's primary source, made as an automatic site when there is none.
    CSiteRecord* weighedSiteOf(CDownloadEntry* download, IManagedJob* job);
    CSiteRecord* addAutomaticSite(CDownloadEntry* download, const JobSourceInfo& source, LONG inUse);
    // The sites a recount has found, by host and protocol bit: a list holds thousands of downloads of a few hosts.
    struct FoundSites {
        std::unordered_map<plat::wstring, CSiteRecord*> byHost;
    };
    void countSourceConnections(CDownloadEntry* download, IManagedJob* job, FoundSites& found);
    void weighQueue(PassBudgets& budgets, PassChoice& choice);
    void weigh(const CRefPtr& download, PassBudgets& budgets, PassChoice& choice);
    // A running download outside the budgets stops, unless stopping would lose its progress.
    void stopUnbudgeted(const CRefPtr& download, PassChoice& choice);
    // site: the site of the download's primary source, when it has one.
    DWORD chargeWaiting(CDownloadEntry* download, IManagedJob* job, CSiteRecord* site, PassBudgets& budgets);
    DWORD chargeRunning(CDownloadEntry* download, IManagedJob* job, PassBudgets& budgets);
    void resetPriorityState();
    void balancePriority(CDownloadEntry* top);
    void dropAdmissions(CDownloadEntry* download, bool all);
    void pruneAdmissions(DWORD now);

    // The end of a download and the hash-check thread.
    bool executionApplies(CDownloadEntry* download);
    bool digestCheckApplies(CDownloadEntry* download);
    bool checkDigest(CDownloadEntry* download, bool& restartSent);
    // Job event 21; changed tells whether manager event 1 follows.
    int handleJobState(const CRefPtr& download, DWORD kind, bool& changed);
    // The job's reason for its failure, kept on the download until it starts again.
    static bool completionWritten(CDownloadEntry* download);
    void noteFailure(CDownloadEntry* download);
    void recordDownload(CDownloadEntry* download);
    void sendToView(WPARAM code, LPARAM argument);
    void postDownloadChanged(const CRefPtr& download);
    // Ends a download whose metalink documents lead in a circle or on for too long, with the reason on its row.
    void failMetalinkChain(const CRefPtr& download, InetResult reason);
    void noteDigestFailure(CDownloadEntry* download);
    // The manager's threads (monitor, hash check, delete, keying of paths). Each is counted from before it starts
    // until its work has ended, so that Shutdown waits for it; a thread that cannot start is never counted.
    // runCounted never loses the work: without a thread it runs on the caller. The monitor cannot (it lasts as
    // long as the manager): without a thread, the next start of a job tries again.
    void runCounted(std::function<void()> work);
    bool startCountedThread(std::unique_ptr<std::function<void()>>& work);
    void startMonitor();
    LONG countJobThreads();
    void waitForThreads(DWORD limitMs);

    // Deleting: a set too large is refused, and the user is told.
    bool refuseDeleteSet(const DownloadSet& set);
    void deleteLeavingFiles();

    // Switches and copies of settings (atomic: read by every thread).
    std::atomic<LONG> m_bAutoProcessing{1};
    std::atomic<LONG> m_bDeleting{0};
    std::atomic<DWORD> m_bAutoRemoveCompleted{0};
    std::atomic<DWORD> m_dwAutoSaveMs{600000};
    std::atomic<DWORD> m_dwTrafficSwitch{0};
    std::atomic<DWORD> m_bMirrorUnknownSearch{1};
    std::atomic<DWORD> m_dwMirrorTime{0};
    std::atomic<DWORD> m_dwMirrorCount{0xFFFFFFFFu};
    std::atomic<DWORD> m_bMirrorSpeed{0};
    std::atomic<DWORD> m_dwMirrorFileSize{1024000};
    std::atomic<DWORD> m_bMirrorAutoSearch{0};
    std::atomic<DWORD> m_dwNextId{0};
    DWORD m_dwStoredNextId = 0;  // the id dls.sav holds; under m_saveSection
    std::atomic<DWORD> m_bProgressReports{0};
    std::atomic<LONG> m_bBalanced{0};
    std::atomic<LONG> m_bMonitorStop{0};
    std::atomic<bool> m_bLeftToProcessEnd{false};
    std::mutex m_monitorLock;  // with m_monitorWake: wakes the monitor's step when it is asked to stop or a job starts
    std::condition_variable m_monitorWake;
    bool m_bJobStarted = false;  // under m_monitorLock: a job started since the monitor last looked
    bool m_bMonitorIdle = false;  // under m_monitorLock: the monitor sleeps its idle wait, which only a start ends
    bool m_bMonitorMissing = false;  // under m_monitorLock: the monitor's thread could not start
    std::atomic<DWORD> m_dwRememberedDeleteAnswer{0};
    std::atomic<DWORD> m_dwTrafficMode{2};
    std::atomic<DWORD> m_dwTrafficModeCopy{2};
    std::atomic<DWORD> m_bDeleteWithoutKeeping{0};
    std::atomic<DWORD> m_bDeleteCompletedWithoutKeeping{1};
    std::atomic<DWORD> m_dwDeletedListMax{400};
    std::atomic<LONG> m_bDeleteInProgress{0};
    std::atomic<BOOL> m_bOwnPause{FALSE};  // the pause switch while the engine has registered none

    CStringPairTable m_pairTable;  // under m_saveSection
    // The speed ring: only the monitor (and AddSpeedSample) writes; readers take the count first.
    std::atomic<DWORD> m_dwRingCount{0};
    std::unique_ptr<std::atomic<DWORD>[]> m_ring;

    CCritSec m_admissionSection;  // serialises the section admission (recount and CanAddSection)
    CCritSec m_saveSection;       // serialises SaveAll
    CListSaver m_saver;
    CListJournal m_listJournal{kDownloadListName};
    DownloadSet m_savedDeleted;                    // the deleted list as last written; under m_saveSection
    std::optional<uint64_t> m_savedDeletedContent; // its records as last written or read whole; m_saveSection
    std::atomic<bool> m_bRecordsChanged{true};     // the records changed since they were last written
    ULONGLONG m_autoSavedRequests = 0;             // the saver's requests at the last auto-save; monitor only
    CMoveJournal m_moveJournal;
    CDownloadRecords m_records;

    CMutexLock m_listLock;   // order and membership of the download list across an operation
    CMutexLock m_queueLock;  // queue passes and site recounts
    // One start at a time counts the running downloads and starts more: two counting at once would each see room
    // for the same last places.
    std::recursive_mutex m_startLock;
    std::atomic<LONG> m_nLiveThreads{0};

    std::mutex m_arrayLock;                   // guards m_downloads and m_deleted for each single access
    std::vector<CRefPtr> m_downloads;         // index 0 has the highest priority
    // The listed downloads by their job; alive while listed, so the pointers hold no reference of their own.
    // Changed inside m_arrayLock; its own lock takes no other, so that a job may look itself up under any lock.
    std::unordered_map<const IDownloadJob*, CRefCounted*> m_byJob;
    std::mutex m_byJobLock;
    CPathIndex m_pathIndex;                   // the listed jobs' paths; its own lock, taken inside m_arrayLock
    CSourceIndex m_sourceIndex;               // the listed jobs' primary sources; the same
    CListOrder m_listOrder;                   // under m_arrayLock
    // Listed downloads that wait or run (and some that stopped doing either since a pass last looked); alive
    // while listed. Under m_arrayLock.
    CDownloadQueue m_queue{m_listOrder};
    std::mutex m_runningLock;                 // guards m_running
    DownloadSet m_running;                    // jobs started and not yet seen to end
    DownloadSet m_detachedJobs;               // under m_runningLock: left the list while their job thread still ran
    std::deque<CRefPtr> m_deleted;            // newest first
    std::list<CRefPtr> m_workingDeleted;      // only while a deletion runs, under the list lock
    DownloadSet m_leavingFiles;               // their files go when the deletion's list is saved; list lock

    CCallbackSlot<ManagerEventFunc> m_eventReceiver;

    TrafficProfile m_profiles[kTrafficProfileCount];  // edited in place by the settings dialog (window thread)

    // The priority state, under m_priorityLock.
    std::mutex m_priorityLock;
    DWORD m_dwPriorityStep = 0;
    CRefPtr m_priority;
    DWORD m_dwPool = 0;
    DWORD m_dwTopShare = 0;
    CTickTimer m_priorityTimer;

    std::mutex m_admissionLock;           // guards m_admissions
    std::vector<Admission> m_admissions;

    CSiteList* m_pSites;    // set before the manager is shared
    CGroupStore* m_pGroups;
};

// The program's one download manager.
extern CDownloadsManager& g_DownloadsManager;
// The program's manager, group store and site list back at their start state, the manager shut down first. No
// other thread may use them meanwhile (for a start after an earlier one in the same process, and for tests).
void ResetDownloadsManager();
// As the process ends: destroys a manager once none of its threads runs, waiting up to limitMs without pumping
// messages. A thread that outlasts the wait uses the manager to its last step, so the manager is then kept to the
// process's end. True when it was destroyed.
bool DestroyManagerAfterItsThreads(CDownloadsManager* manager, DWORD limitMs);
