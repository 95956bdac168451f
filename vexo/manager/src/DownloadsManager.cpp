// The download manager's core: its data and life cycle, lookups, list operations, the settings it pushes into
// downloads, its events and the download logs, and stopping.
#include "DownloadsManager.h"

#include "AppLog.h"
#include "Helpers.h"
#include "ManagerUi.h"
#include "MessagePump.h"
#include "NetSession.h"
#include "ResultCodes.h"
#include "Settings.h"
#include "StartState.h"
#include "TextIds.h"
#include "WorkThread.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Threads.h"
#include "plat/Tick.h"
#include "plat/Time.h"
#include "plat/WinInet.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <unordered_map>

CDownloadsManager& g_DownloadsManager = *new CDownloadsManager;

namespace {

// Destroys the program's manager as the process ends, unless it was left to the process's end. Nothing is
// dispatched here: the windows a message could reach may be gone already.
struct ManagerEnd {
    ~ManagerEnd() {
        if (!g_DownloadsManager.IsLeftToProcessEnd())
            DestroyManagerAfterItsThreads(&g_DownloadsManager, kManagerThreadsWaitMs);
    }
} g_managerEnd;

}  // namespace

bool DestroyManagerAfterItsThreads(CDownloadsManager* manager, DWORD limitMs) {
    // The real clock: a test's stand-in clock may stand still.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (manager->GetLiveThreadCount() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        Sleep(kDeleteWaitStepMs);
    }
    delete manager;
    return true;
}

void ResetDownloadsManager() {
    g_DownloadsManager.Shutdown();
    RemakeInPlace(g_DownloadsManager);
    RemakeInPlace(g_GroupStore);
    RemakeInPlace(g_SiteList);
}

namespace {

constexpr COLORREF rgb(BYTE red, BYTE green, BYTE blue) {
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) | (static_cast<COLORREF>(blue) << 16);
}

struct LineAppearance {
    COLORREF background;
    DWORD icon;
};
constexpr LineAppearance kLineAppearance[] = {
    {rgb(255, 255, 210), 0}, {rgb(230, 255, 230), 2}, {rgb(250, 240, 240), 3}, {rgb(230, 255, 250), 1},
    {rgb(250, 240, 200), 5}, {rgb(255, 255, 220), 0}, {rgb(250, 255, 240), 2},
};

// One row of the connection presets: the three profiles (the third without a speed limit) and the sections.
struct ConnectionPresetRow {
    TrafficProfile profiles[kTrafficProfileCount];
    DWORD sections;
};
constexpr ConnectionPresetRow kConnectionPresets[] = {
    {{{1, 1, 1, 128}, {1, 1, 1, 1024}, {3, 3, 1, kNoTrafficLimit}}, 3},
    {{{1, 1, 1, 256}, {2, 2, 1, 1536}, {4, 3, 1, kNoTrafficLimit}}, 4},
    {{{1, 1, 1, 512}, {2, 2, 1, 2048}, {8, 4, 2, kNoTrafficLimit}}, 4},
    {{{1, 1, 1, 1024}, {4, 2, 1, 3072}, {8, 4, 2, kNoTrafficLimit}}, 4},
    {{{4, 2, 1, 3072}, {8, 3, 2, 7168}, {16, 6, 3, kNoTrafficLimit}}, 4},
    {{{6, 3, 2, 6144}, {8, 3, 3, 20480}, {10, 4, 4, kNoTrafficLimit}}, 4},
    {{{6, 3, 2, 8192}, {8, 3, 3, 20480}, {10, 4, 4, kNoTrafficLimit}}, 5},
    {{{6, 3, 2, 20480}, {8, 3, 3, 40960}, {12, 4, 4, kNoTrafficLimit}}, 5},
    {{{5, 3, 3, 51200}, {8, 3, 3, 153600}, {20, 10, 4, kNoTrafficLimit}}, 10},
    {{{6, 4, 3, 102400}, {12, 5, 4, 204800}, {40, 12, 5, kNoTrafficLimit}}, 12},
    {{{20, 5, 4, 204800}, {40, 8, 5, 409600}, {80, 16, 6, kNoTrafficLimit}}, 12},
};
constexpr DWORD kConnectionPresetTypes = sizeof(kConnectionPresets) / sizeof(kConnectionPresets[0]);
constexpr DWORD kPresetCacheBytes = 1048576;
constexpr DWORD kPresetSlow = 3;
constexpr DWORD kPresetLan = 10;
constexpr DWORD kPresetOther = 5;
// A download's log keeps this many lines, the newest.
constexpr int kMaxDownloadLogLines = 1000;
constexpr int kWarningLineKind = 4;

ULONGLONG localNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    FILETIME ft{};
    SystemTimeToFileTime(&now, &ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

IManagedJob* managedOf(const CDownloadEntry* download) {
    return download ? download->GetManagedJob() : nullptr;
}

}  // namespace

BOOL GetStatusAppearance(int kind, COLORREF& background, DWORD& icon) {
    if (kind < 0 || kind >= static_cast<int>(sizeof(kLineAppearance) / sizeof(kLineAppearance[0]))) {
        background = 0;
        icon = 0;
        return FALSE;
    }
    background = kLineAppearance[kind].background;
    icon = kLineAppearance[kind].icon;
    return TRUE;
}

// Life cycle ----------------------------------------------------------------------------------------------------

CDownloadsManager::CDownloadsManager()
    : m_ring(new std::atomic<DWORD>[kSpeedRingSlots]), m_pSites(&g_SiteList), m_pGroups(&g_GroupStore) {
    for (DWORD i = 0; i < kSpeedRingSlots; ++i) m_ring[i].store(0, std::memory_order_relaxed);
    m_records.SetCallback(&CDownloadsManager::onRecordChange, this);
}

CDownloadsManager::~CDownloadsManager() {
    m_saver.Stop();
    std::lock_guard<std::mutex> hold(m_arrayLock);
    m_workingDeleted.clear();
    m_deleted.clear();
    unlistAll();
    m_downloads.clear();
}

void CDownloadsManager::SetCatalogue(CSiteList* sites, CGroupStore* groups) {
    m_pSites = sites ? sites : &g_SiteList;
    m_pGroups = groups ? groups : &g_GroupStore;
}

void CDownloadsManager::Start() {
    // Set here rather than in the constructor: the manager is built with the global objects, before the
    // network layer's own globals can be relied on.
    SetGlobalConnectionLimits();
    LoadSettings();
    // The exit of an earlier start turned the queue pass off.
    m_bAutoProcessing.store(1);
    m_bMonitorStop.store(0);
    startMonitor();
}

void CDownloadsManager::startMonitor() {
    auto work = std::make_unique<std::function<void()>>([this] { MonitorThread(); });
    if (startCountedThread(work)) return;
    std::lock_guard<std::mutex> hold(m_monitorLock);
    m_bMonitorMissing = true;
}

void CDownloadsManager::LoadSettings() {
    ConnectionPreset presets[kConnectionPresetCount];
    if (g_Settings.GetConnectionPresets(presets)) {
        for (int i = 0; i < kTrafficProfileCount; ++i) {
            m_profiles[i].dwConnections = presets[i].dwMaxConnections;
            m_profiles[i].dwConnectionsPerSite = presets[i].dwMaxConnectionsPerServer;
            m_profiles[i].dwDownloads = presets[i].dwMaxDownloads;
            m_profiles[i].dwSpeedLimit = presets[i].dwSpeedLimit;
        }
    } else {
        ApplyPresetForConnection();
    }
    m_profiles[2].dwSpeedLimit = kNoTrafficLimit;

    if (g_Settings.Connections.dwCT.load() > 2) g_Settings.Connections.dwCT.store(2);
    m_dwTrafficMode.store(g_Settings.Connections.dwCT.load());
    m_dwTrafficModeCopy.store(m_dwTrafficMode.load());

    m_dwTrafficSwitch.store(g_Settings.Connections.dwTM.load());
    m_dwRememberedDeleteAnswer.store(g_Settings.Downloads.dwD.load());
    m_bAutoRemoveCompleted.store(g_Settings.Downloads.bADC.load());
    m_dwAutoSaveMs.store(g_Settings.Downloads.dwAI.load());
    m_bProgressReports.store(g_Settings.General.bGenerateLog.load());
    SnapshotSettings();
    m_bDeleteWithoutKeeping.store(g_Settings.Downloads.bDBP.load());
    m_dwDeletedListMax.store(g_Settings.Downloads.dwDMCT.load());
    m_bDeleteCompletedWithoutKeeping.store(g_Settings.Downloads.bDBPD.load());
    m_records.Reload();
}

void CDownloadsManager::StartSaving(CListSaver::SaveFunc save) {
    m_saver.Start([this, save = std::move(save)] {
        // A deletion holds the deleted list apart and placeholders in the list until its end: a write then would
        // lose the deleted list. It asks for a write when it ends.
        while (m_bDeleteInProgress.load()) Sleep(kDeleteWaitStepMs);
        return save();
    });
}

void CDownloadsManager::SetEventCallback(ManagerEventFunc callback, void* context) {
    m_eventReceiver.Set(callback, context);
}

void CDownloadsManager::Shutdown() {
    // The list is emptied below: nothing may write it after that.
    m_saver.Stop();
    {
        std::lock_guard<std::mutex> hold(m_monitorLock);
        m_bMonitorStop.store(1);
    }
    m_monitorWake.notify_all();
    waitForThreads(kManagerThreadsWaitMs);
    if (m_bLeftToProcessEnd.load()) return;
    std::vector<CRefPtr> released;
    {
        std::lock_guard<std::mutex> hold(m_arrayLock);
        unlistAll();
        released.swap(m_downloads);
    }
    // Nothing else keeps the downloads: the saver's memory of what it wrote, and the running ones.
    m_saveSection.Enter();
    m_listJournal.Forget();
    m_savedDeleted.clear();
    m_savedDeletedContent.reset();
    m_saveSection.Leave();
    DownloadSet detached;
    {
        std::lock_guard<std::mutex> hold(m_runningLock);
        m_running.clear();
        detached.swap(m_detachedJobs);
    }
}

void CDownloadsManager::waitForThreads(DWORD limitMs) {
    // The hash-check and job threads may be sending to this very thread, so the wait keeps its messages flowing.
    const ULONGLONG deadline = plat::tickCount64() + limitMs;
    for (LONG live = GetLiveThreadCount(); live > 0; live = GetLiveThreadCount()) {
        if (plat::tickCount64() >= deadline) {
            AppLog().Log(LOG_ERROR, u"Download manager: %i threads still running at exit", live);
            return;
        }
        DispatchMessagesWhileWaiting();
        Sleep(10);
    }
}

LONG CDownloadsManager::GetLiveThreadCount() {
    // Job threads first: one that starts a hash-check thread does so before it ends, so that thread is counted
    // either way.
    const LONG jobThreads = countJobThreads();
    return jobThreads + m_nLiveThreads.load();
}

LONG CDownloadsManager::countJobThreads() {
    const auto ending = [](const CRefPtr& download) {
        IManagedJob* job = managedOf(EntryOf(download));
        return job && job->HasJobThread();
    };
    DownloadSet downloads = snapshot();
    const DownloadSet deleted = GetDeletedDownloads();
    downloads.insert(downloads.end(), deleted.begin(), deleted.end());
    DownloadSet ended;  // let go outside the lock
    {
        std::lock_guard<std::mutex> hold(m_runningLock);
        for (CRefPtr& detached : m_detachedJobs) {
            if (ending(detached)) downloads.push_back(detached);
            else ended.push_back(std::move(detached));
        }
        std::erase_if(m_detachedJobs, [](const CRefPtr& download) { return !download; });
    }
    std::unordered_set<const CDownloadEntry*> counted;
    LONG count = 0;
    for (const CRefPtr& download : downloads)
        if (counted.insert(EntryOf(download)).second && ending(download)) ++count;
    return count;
}

void CDownloadsManager::runCounted(std::function<void()> work) {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    if (!startCountedThread(owned)) (*owned)();
}

// Takes the work when its thread started; leaves it with the caller otherwise.
bool CDownloadsManager::startCountedThread(std::unique_ptr<std::function<void()>>& work) {
    // Shared with the thread's own work, so that the work comes back when the thread cannot start.
    auto held = std::make_shared<std::unique_ptr<std::function<void()>>>(std::move(work));
    ThreadWork counted = std::make_unique<std::function<void()>>([this, held] {
        (**held)();
        // What the work holds (a download's reference) goes before Shutdown may go on.
        held->reset();
        m_nLiveThreads.fetch_sub(1);
    });
    m_nLiveThreads.fetch_add(1);
    if (HANDLE thread = StartWorkThread(counted)) {
        CloseHandle(thread);
        return true;
    }
    m_nLiveThreads.fetch_sub(1);
    AppLog().Log(LOG_ERROR, u"Download manager: a thread could not be started (%u)", GetLastError());
    work = std::move(*held);
    return false;
}

// The download list ---------------------------------------------------------------------------------------------

DownloadSet CDownloadsManager::snapshot() {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    return m_downloads;
}

int CDownloadsManager::indexOf(const CDownloadEntry* download, int first) {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    for (size_t i = first < 0 ? 0 : static_cast<size_t>(first); i < m_downloads.size(); ++i)
        if (m_downloads[i].Get() == download) return static_cast<int>(i);
    return -1;
}

void CDownloadsManager::insertAt(int index, CRefPtr download) {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    const size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), m_downloads.size());
    m_downloads.insert(m_downloads.begin() + static_cast<std::ptrdiff_t>(at), std::move(download));
    noteListed(at);
    m_saver.Request();
}

CRefPtr CDownloadsManager::eraseAt(int index) {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    if (index < 0 || static_cast<size_t>(index) >= m_downloads.size()) return CRefPtr();
    noteUnlisted(m_downloads[static_cast<size_t>(index)]);
    CRefPtr removed = std::move(m_downloads[static_cast<size_t>(index)]);
    m_downloads.erase(m_downloads.begin() + index);
    m_saver.Request();
    return removed;
}

void CDownloadsManager::noteListed(size_t index) {
    const CRefPtr& download = m_downloads[index];
    m_listOrder.Inserted(m_downloads, index);
    CDownloadEntry* entry = EntryOf(download);
    entry->m_dwWaiting.SetListener(this);
    if (isQueued(entry)) m_queue.Join(entry, isRunning(entry));
    IDownloadJob* job = entry->GetJob();
    if (!job) return;
    {
        std::lock_guard<std::mutex> jobs(m_byJobLock);
        m_byJob[job] = download.Get();
    }
    IManagedJob* managed = managedOf(entry);
    if (!managed) return;
    // Told first, so that a change while the paths are read is not lost.
    managed->SetPathChangedCallback(&CDownloadsManager::OnPathChanged, this);
    m_pathIndex.Add(job, managed);
    m_sourceIndex.Add(job, managed);
}

void CDownloadsManager::noteUnlisted(const CRefPtr& download) {
    m_listOrder.Erased(download.Get());
    CDownloadEntry* entry = EntryOf(download);
    entry->m_dwWaiting.SetListener(nullptr);
    m_queue.Leave(entry);
    IDownloadJob* job = entry->GetJob();
    {
        std::lock_guard<std::mutex> jobs(m_byJobLock);
        const auto found = job ? m_byJob.find(job) : m_byJob.end();
        if (found == m_byJob.end() || found->second != download.Get()) return;
        m_byJob.erase(found);
    }
    m_pathIndex.Remove(job);
    m_sourceIndex.Remove(job);
    if (IManagedJob* managed = managedOf(entry)) managed->SetPathChangedCallback(nullptr, nullptr);
}

void CDownloadsManager::unlistAll() {
    for (const CRefPtr& download : m_downloads) noteUnlisted(download);
    {
        std::lock_guard<std::mutex> jobs(m_byJobLock);
        m_byJob.clear();
    }
    m_pathIndex.Clear();
    m_sourceIndex.Clear();
    m_listOrder.Clear();
    m_queue.Clear();
}

bool CDownloadsManager::isRunning(CDownloadEntry* download) {
    CDownloadHandle* handle = download->GetHandle();
    return handle && handle->GetJob() && handle->IsRunning();
}

bool CDownloadsManager::isQueued(CDownloadEntry* download) {
    return download->m_dwWaiting.load() != 0 || isRunning(download);
}

void CDownloadsManager::enqueue(const CRefPtr& download) {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    m_queue.Join(EntryOf(download), isRunning(EntryOf(download)));
}

DownloadSet CDownloadsManager::queuedAfter(CDownloadQueue::Cursor& cursor, size_t count) {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    DownloadSet queued;
    while (queued.empty()) {
        const std::vector<CDownloadEntry*> batch = m_queue.Next(cursor, count);
        if (batch.empty()) break;
        for (CDownloadEntry* download : batch) {
            if (!isQueued(download)) {
                m_queue.Leave(download);
                continue;
            }
            // A job started by other means than a pass is seen running here first.
            if (isRunning(download)) m_queue.Join(download, true);
            queued.emplace_back(download);
        }
    }
    return queued;
}

DownloadSet CDownloadsManager::runningQueued() {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    DownloadSet running;
    for (CRefPtr& download : m_queue.Running()) {
        CDownloadEntry* entry = EntryOf(download);
        if (isRunning(entry)) {
            running.push_back(std::move(download));
            continue;
        }
        m_queue.Stopped(entry);
        if (entry->m_dwWaiting.load() == 0) m_queue.Leave(entry);
    }
    return running;
}

void CDownloadsManager::OnWaitingSet(CDownloadEntry* download) {
    enqueue(CRefPtr(download));
}

int CDownloadsManager::GetCount() {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    return static_cast<int>(m_downloads.size());
}

CRefPtr CDownloadsManager::GetDownload(int index) {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    if (index < 0 || static_cast<size_t>(index) >= m_downloads.size()) return CRefPtr();
    return m_downloads[static_cast<size_t>(index)];
}

DownloadSet CDownloadsManager::GetAllDownloads() {
    return snapshot();
}

DownloadSet CDownloadsManager::GetDeletedDownloads() {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    return DownloadSet(m_deleted.begin(), m_deleted.end());
}

int CDownloadsManager::FindIndex(CRefPtr download, int first) {
    return download ? indexOf(EntryOf(download), first) : -1;
}

CRefPtr CDownloadsManager::FindById(DWORD id) {
    std::lock_guard<std::mutex> hold(m_arrayLock);
    for (auto it = m_downloads.rbegin(); it != m_downloads.rend(); ++it)
        if (EntryOf(*it)->m_dwId.load() == id) return *it;
    return CRefPtr();
}

CRefPtr CDownloadsManager::FindByJob(IDownloadJob* job) {
    if (!job) return CRefPtr();
    std::lock_guard<std::mutex> hold(m_byJobLock);
    const auto found = m_byJob.find(job);
    return found != m_byJob.end() ? CRefPtr(found->second) : CRefPtr();
}

CRefPtr CDownloadsManager::GetPriorityDownload() {
    std::lock_guard<std::mutex> hold(m_priorityLock);
    return m_priority;
}

CDownloadHandle* CDownloadsManager::GetHandle(const CRefPtr& download) {
    return download ? EntryOf(download)->GetHandle() : nullptr;
}

// Every start goes through the queue (a pass, a user's start, the job's own start event), so the running ones are
// counted there, not by a walk of the list at each download's end.
int CDownloadsManager::CountRunning() {
    return static_cast<int>(runningQueued().size());
}

BOOL CDownloadsManager::IsAnyRunning() {
    return CountRunning() > 0 ? TRUE : FALSE;
}

void CDownloadsManager::NotifyIfIdle() {
    if (!IsAnyRunning()) FireEvent(CRefPtr(), MANAGER_IDLE);
}

int CDownloadsManager::FindDuplicate(const CRefPtr& download) {
    const DownloadSet same = FindDuplicates(download);
    return same.empty() ? -1 : FindIndex(same.front());
}

DownloadSet CDownloadsManager::FindDuplicates(const CRefPtr& download) {
    IManagedJob* job = managedOf(EntryOf(download));
    JobSourceInfo wanted;
    if (!job || !job->GetSourceInfo(kPrimarySourceIndex, wanted)) return DownloadSet();
    // Keyed before the list is locked: after a start that can be the whole list.
    m_sourceIndex.KeyPending();
    std::lock_guard<std::mutex> hold(m_arrayLock);
    // Asked inside the list's lock, so that no job it names leaves the list meanwhile; the jobs' lock comes after.
    const auto sameSource = m_sourceIndex.FindSame(wanted);
    std::lock_guard<std::mutex> jobs(m_byJobLock);
    DownloadSet same;
    for (IDownloadJob* listed : sameSource) {
        const auto found = m_byJob.find(listed);
        if (found != m_byJob.end()) same.emplace_back(found->second);
    }
    m_listOrder.Sort(same);
    return same;
}

void CDownloadsManager::OnSourceChanged(const CRefPtr& download) {
    if (IDownloadJob* job = download ? EntryOf(download)->GetJob() : nullptr) m_sourceIndex.Refresh(job);
}

// Adding, moving and ordering -------------------------------------------------------------------------------------

void CDownloadsManager::attachJob(CDownloadEntry* download) {
    IManagedJob* job = managedOf(download);
    if (!job) return;
    job->SetEventCallback(&CDownloadsManager::OnJobEvent, this);
    job->SetMessageCallback(&CDownloadsManager::OnJobLog, this);
    job->SetOwner(download);
    job->SetPathOwnedCheck(&CDownloadsManager::IsPathOwnedByOther, this);
    job->SetMoveJournal(&CDownloadsManager::OnFileMove, this);
}

void CDownloadsManager::detachJob(CDownloadEntry* download) {
    IManagedJob* job = managedOf(download);
    if (!job) return;
    job->SetEventCallback(nullptr, nullptr);
    job->SetMessageCallback(nullptr, nullptr);
    job->SetPathOwnedCheck(nullptr, nullptr);
    job->SetMoveJournal(nullptr, nullptr);
    // A job thread still ending (its download no longer counts as running) may be inside the manager's handling of
    // its end: the manager keeps counting it until it is gone, so that Shutdown never lets the manager go under it.
    if (job->HasJobThread()) {
        std::lock_guard<std::mutex> hold(m_runningLock);
        m_detachedJobs.push_back(CRefPtr(download));
    }
}

BOOL CDownloadsManager::IsPathOwnedByOther(IDownloadJob* job, LPCWSTR path, void* manager) {
    return static_cast<CDownloadsManager*>(manager)->m_pathIndex.IsOwnedByOther(job, path) ? TRUE : FALSE;
}

// Whatever moved the path (the job naming its file, a rename, a move mended at the start), the list keeps it:
// a start that finds the download unchanged on disk does not write it first.
void CDownloadsManager::OnPathChanged(IDownloadJob* job, void* manager) {
    auto* self = static_cast<CDownloadsManager*>(manager);
    self->m_pathIndex.Refresh(job);
    if (const CRefPtr download = self->FindByJob(job)) self->RequestSave(download);
}

BOOL CDownloadsManager::OnFileMove(IDownloadJob* job, LPCWSTR from, LPCWSTR to, void* manager) {
    auto* self = static_cast<CDownloadsManager*>(manager);
    const CRefPtr download = self->FindByJob(job);
    if (!download) return TRUE;
    const DWORD id = EntryOf(download)->m_dwId.load();
    if (from && to) {
        if (self->m_moveJournal.Begin(id, from, to)) return TRUE;
        SetLastError(kErrorDataFolderRefused);
        return FALSE;
    }
    self->m_moveJournal.End(id);
    self->m_listJournal.Note(download);
    // Gathered, not urgent: the journalled move mends the list should the program die before the write, and a
    // completion's rename is followed at once by the job's end, whose write this one joins.
    self->m_saver.Request();
    return TRUE;
}

void CDownloadsManager::countInGroup(CDownloadEntry* download, int delta) {
    const CRefPtr group = download->GetGroupRef();
    if (group) group.As<CDownloadGroup>()->m_nDownloadCount.fetch_add(delta);
}

DWORD CDownloadsManager::AddDownload(CRefPtr download, BOOL keepId, BOOL atTop) {
    CDownloadEntry* entry = EntryOf(download);
    if (!entry) return 0;
    CDownloadHandle* handle = entry->GetHandle();
    const bool hasJob = handle && handle->GetJob();
    if (hasJob) {
        attachJob(entry);
        handle->SetProgressReports(m_bProgressReports.load());
    }
    if (!keepId) entry->m_dwId.store(m_dwNextId.fetch_add(1));
    if (hasJob) ApplySettings(entry);
    entry->m_ftAdded.store(localNow());

    JobSourceInfo source;
    IManagedJob* job = managedOf(entry);
    if (job && job->GetSourceInfo(kPrimarySourceIndex, source)) {
        CSitesLock sites(*m_pSites);
        if (CSiteRecord* site = m_pSites->FindSite(source.host, ProtocolToFlag(static_cast<int>(source.protocol)), TRUE))
            job->ApplySiteSwitches(site->m_dwSourceSwitches);
    }
    if (atTop) InsertDownloadAt(0, download);
    else AppendDownload(download);
    // Listed first, so that the line about a new name reaches the download's log.
    if (job) job->ClaimLocalPath();
    // The user has just confirmed it: on disk at once, with the path it claimed, not after the gathering of a burst.
    m_listJournal.Note(download);
    m_saver.Request(true);
    m_bBalanced.store(1);
    return entry->m_dwId.load();
}

void CDownloadsManager::InsertDownloadAt(int index, CRefPtr download) {
    if (!download) return;
    countInGroup(EntryOf(download), 1);
    insertAt(index, std::move(download));
}

void CDownloadsManager::AppendDownload(CRefPtr download) {
    InsertDownloadAt(GetCount(), std::move(download));
}

void CDownloadsManager::EraseAt(int index) {
    const CRefPtr removed = eraseAt(index);
    if (removed) countInGroup(EntryOf(removed), -1);
}

void CDownloadsManager::MoveDownloads(DownloadSet set, CRefPtr target, BOOL before) {
    CMutexLockGuard hold(m_listLock);
    const int remembered = target ? indexOf(EntryOf(target), 0) : -1;
    DownloadSet moving;
    for (CRefPtr& member : set) {
        const int index = member ? indexOf(EntryOf(member), 0) : -1;
        if (index < 0) continue;
        eraseAt(index);
        moving.push_back(std::move(member));
    }
    const int count = GetCount();
    int position = target ? indexOf(EntryOf(target), 0) : -1;
    if (position < 0) position = remembered;
    int at = position < 0 ? count : (before ? position : position + 1);
    at = std::clamp(at, 0, count);
    for (CRefPtr& member : moving) insertAt(at++, std::move(member));
}

void CDownloadsManager::MoveToEnd(CRefPtr download) {
    CMutexLockGuard hold(m_listLock);
    const int index = download ? indexOf(EntryOf(download), 0) : -1;
    if (index < 0) return;
    CRefPtr moved = eraseAt(index);
    insertAt(GetCount(), std::move(moved));
}

// The pane's exchanges, pair by pair, with each download's place looked up rather than searched for: a sort of
// tens of thousands of rows stays a moment.
void CDownloadsManager::ApplyListOrder(const DownloadSet& oldOrder, const DownloadSet& newOrder, BOOL searchOnward) {
    if (oldOrder.size() != newOrder.size()) return;
    CMutexLockGuard hold(m_listLock);
    std::lock_guard<std::mutex> array(m_arrayLock);
    const int size = static_cast<int>(m_downloads.size());
    std::unordered_map<const CRefCounted*, int> listed;
    listed.reserve(m_downloads.size());
    for (int i = 0; i < size; ++i) listed.emplace(m_downloads[static_cast<size_t>(i)].Get(), i);
    // The first place at or after from that holds the download; -1 when none does.
    auto find = [&](const CRefPtr& download, int from) {
        const auto found = listed.find(download.Get());
        return found != listed.end() && found->second >= std::max(from, 0) ? found->second : -1;
    };
    std::vector<int> positions(oldOrder.size(), -1);
    for (size_t i = 0; i < oldOrder.size(); ++i) {
        int from = 0;
        if (searchOnward && i > 0 && positions[i - 1] >= 0) from = positions[i - 1] + 1 >= size ? 0 : positions[i - 1] + 1;
        positions[i] = find(oldOrder[i], from);
    }
    // The first index of each download in the old order.
    std::unordered_map<const CRefCounted*, size_t> oldIndex;
    oldIndex.reserve(oldOrder.size());
    for (size_t k = 0; k < oldOrder.size(); ++k) oldIndex.emplace(oldOrder[k].Get(), k);
    std::vector<bool> used(oldOrder.size(), false);
    for (size_t j = 0; j < newOrder.size(); ++j) {
        const auto found = oldIndex.find(newOrder[j].Get());
        if (found == oldIndex.end()) continue;
        const size_t k = found->second;
        if (used[j] || used[k]) continue;
        if (positions[j] >= 0 && positions[k] >= 0) {
            const auto first = static_cast<size_t>(positions[j]);
            const auto second = static_cast<size_t>(positions[k]);
            std::swap(m_downloads[first], m_downloads[second]);
            m_listOrder.Swapped(m_downloads, first, second);
        }
        used[j] = used[k] = true;
    }
}

// Settings into downloads ---------------------------------------------------------------------------------------

void CDownloadsManager::SnapshotSettings() {
    m_bMirrorUnknownSearch.store(g_Settings.Mirrors.bUnkNownSearch.load());
    m_dwMirrorTime.store(g_Settings.Mirrors.dwTime.load());
    m_dwMirrorCount.store(g_Settings.Mirrors.dwMirrCount.load());
    m_bMirrorSpeed.store(g_Settings.Mirrors.bSpeed.load());
    m_dwMirrorFileSize.store(g_Settings.Mirrors.dwFileSize.load());
    m_bMirrorAutoSearch.store(g_Settings.Mirrors.bAutoSearch.load());
}

void CDownloadsManager::ApplySettings(CDownloadEntry* download) {
    IManagedJob* job = managedOf(download);
    if (!job) return;
    if (download->HasFlag(kEntryNoMirrorSearch)) {
        job->SetAutoMirrorSearch(FALSE);
    } else {
        job->SetAutoMirrorSearch(m_bMirrorAutoSearch.load());
        job->SetUnknownSizeRule(m_bMirrorUnknownSearch.load());
        job->SetMirrorMinFileSize(m_dwMirrorFileSize.load());
    }
    job->SetMeasureMirrors(m_bMirrorSpeed.load());
    job->SetMaxMirrors(m_dwMirrorCount.load());
    job->SetMirrorCheckInterval(m_dwMirrorTime.load());
}

void CDownloadsManager::ApplySettingsToAll() {
    for (const CRefPtr& download : snapshot()) ApplySettings(EntryOf(download));
}

void CDownloadsManager::ApplyConnectionPreset(DWORD type) {
    if (type < kConnectionPresetTypes) {
        for (int i = 0; i < kTrafficProfileCount; ++i) m_profiles[i] = kConnectionPresets[type].profiles[i];
        g_Settings.Downloads.nMaxSections.store(kConnectionPresets[type].sections);
        g_Settings.General.Cache.store(kPresetCacheBytes);
    }
    m_profiles[2].dwSpeedLimit = kNoTrafficLimit;
    g_Settings.Connections.dwCurType.store(type);
    ConnectionPreset presets[kConnectionPresetCount];
    for (int i = 0; i < kTrafficProfileCount; ++i)
        presets[i] = ConnectionPreset{m_profiles[i].dwConnections, m_profiles[i].dwConnectionsPerSite,
                                      m_profiles[i].dwDownloads, m_profiles[i].dwSpeedLimit};
    g_Settings.SetConnectionPresets(presets);
    g_Settings.Save();
}

void CDownloadsManager::ApplyPresetForConnection() {
    DWORD flags = 0;
    InternetGetConnectedState(&flags, 0);
    DWORD type = kPresetOther;
    if (flags & (INTERNET_CONNECTION_MODEM | INTERNET_RAS_INSTALLED)) type = kPresetSlow;
    else if (flags & INTERNET_CONNECTION_LAN) type = kPresetLan;
    ApplyConnectionPreset(type);
}

const TrafficProfile& CDownloadsManager::currentProfile() const {
    const DWORD mode = m_dwTrafficMode.load();
    return m_profiles[mode < kTrafficProfileCount ? mode : kTrafficProfileCount - 1];
}

// Events and logs --------------------------------------------------------------------------------------------------

int CDownloadsManager::fireRaw(void* subject, DWORD code) { return m_eventReceiver.Call(1, subject, code); }

int CDownloadsManager::FireEvent(CRefPtr download, DWORD code) {
    int result = 1;
    CDownloadEntry* entry = EntryOf(download);
    if (entry) {
        if (ManagerEventFunc own = entry->GetOwnCallback()) result = own(entry, code, entry->GetOwnCallbackContext());
    }
    if (m_eventReceiver.IsSet()) result = fireRaw(entry, code);
    return result;
}

void CDownloadsManager::onRecordChange(int kind, const DownloadRecord* record, void* manager) {
    static_cast<CDownloadsManager*>(manager)->onRecordChange(kind, record);
}

void CDownloadsManager::onRecordChange(int kind, const DownloadRecord* record) {
    static constexpr DWORD kCodes[] = {MANAGER_RECORD_ADDED, MANAGER_RECORD_REMOVED, MANAGER_RECORDS_CLEARED};
    if (kind < 0 || kind > 2) return;
    m_bRecordsChanged.store(true);
    m_saver.Request();
    fireRaw(const_cast<DownloadRecord*>(record), kCodes[kind]);
}

void CDownloadsManager::AddLogEvent(CDownloadEntry* download, int kind, LPCTSTR text) {
    if (!download) return;
    try {
        const auto makeLine = [](int lineKind, LPCTSTR lineText) {
            EventEntry line;
            line.text = MakeEventText(lineText);
            GetStatusAppearance(lineKind, line.bgColor, line.icon);
            line.textColor = 0;
            const ULONGLONG now = localNow();
            line.time.dwLowDateTime = static_cast<DWORD>(now);
            line.time.dwHighDateTime = static_cast<DWORD>(now >> 32);
            return line;
        };
        // A download that fails for days keeps its newest lines only, and says how many went.
        download->m_log.AddCapped(makeLine(kind, text), kMaxDownloadLogLines, [&](int dropped) {
            CString format;
            format.LoadString(IDS_LOG_LINES_DROPPED);
            CString notice;
            notice.Format(format.GetString(), dropped);
            return makeLine(kWarningLineKind, notice.GetString());
        });
    } catch (const std::exception&) {
        return;
    }
    FireEvent(CRefPtr(download), MANAGER_LOG_LINE);
}

void CDownloadsManager::OnJobLog(IDownloadJob* job, int kind, LPCWSTR text, void* manager) {
    auto* self = static_cast<CDownloadsManager*>(manager);
    const CRefPtr download = self->FindByJob(job);
    if (download) self->AddLogEvent(EntryOf(download), kind, text);
}

// Stopping ----------------------------------------------------------------------------------------------------------

void CDownloadsManager::StopDownloads(DownloadSet& set, BOOL clearWaiting) {
    AppLog().Log(LOG_DEBUG, u"Stop Download ...");
    if (clearWaiting)
        for (const CRefPtr& download : set)
            if (download) EntryOf(download)->m_dwWaiting.store(0);
    for (const CRefPtr& download : set) {
        CDownloadHandle* handle = download ? EntryOf(download)->GetHandle() : nullptr;
        if (handle) handle->Stop();
        m_listJournal.Note(download);
    }
    BalanceSpeed();
    m_saver.Request();
    if (clearWaiting) FireEvent(CRefPtr(), MANAGER_QUEUE_CHANGED);
    AppLog().Log(LOG_DEBUG, u"Stop Download done...");
}

void CDownloadsManager::StopAll(BOOL clearWaiting) {
    DownloadSet all = snapshot();
    StopDownloads(all, clearWaiting);
}

// The scheduler's view --------------------------------------------------------------------------------------------

BOOL CDownloadsManager::GetGlobalPause() {
    const EnginePauseSwitch pauseSwitch = GetEnginePauseSwitch();
    return pauseSwitch.get ? pauseSwitch.get() : m_bOwnPause.load();
}

void CDownloadsManager::SetGlobalPause(BOOL paused) {
    const EnginePauseSwitch pauseSwitch = GetEnginePauseSwitch();
    if (pauseSwitch.set) pauseSwitch.set(paused);
    else m_bOwnPause.store(paused);
}
