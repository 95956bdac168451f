// The download entry, its log and the list filters.
#include "DownloadEntry.h"

#include "ManagedJob.h"
#include "OutOfMemory.h"
#include "Scheduler.h"

// Builds download entries with their handle and job, guards their shared fields and answers the
// list filters. m_fieldLock covers the group, the comment, the metalink chain and the cached job
// view; getters hand out copies of the group and the comment, so callers need no lock. The job
// points back to its entry from CreateNewDownload until the entry's destructor clears the link.
// While g_pMainScheduler is null, CScheduledFilter matches nothing.
std::atomic<CScheduler*> g_pMainScheduler{nullptr};

void CRefPtr::CreateDownloadEntry() {
    Reset();
    adoptNew(new CDownloadEntry);
}

CDownloadEntry::~CDownloadEntry() {
    // Whoever still holds the handle keeps a job that must not call back into this entry.
    if (IManagedJob* job = GetManagedJob()) job->SetOwner(nullptr);
    DestroyDownloadLog(m_log);
}

IDownloadJob* CDownloadEntry::GetJob() const {
    CDownloadHandle* handle = GetHandle();
    return handle ? handle->GetJob() : nullptr;
}

// Uses the job's own IManagedJob side when it has one, else a view built by the factory. The entry
// owns that view and replaces it once the handle has another job, so the pointer must not be kept
// across a change of job.
IManagedJob* CDownloadEntry::GetManagedJob() const {
    IDownloadJob* job = GetJob();
    if (!job) return nullptr;
    if (auto* managed = dynamic_cast<IManagedJob*>(job)) return managed;
    std::lock_guard hold(m_fieldLock);
    if (m_pJobViewOf != job) {
        const ManagedJobViewFactory factory = GetManagedJobViewFactory();
        m_jobView.reset(factory ? factory(job) : nullptr);
        // Noted even when no view could be made, so the factory is not asked again for the same
        // job.
        m_pJobViewOf = job;
    }
    return m_jobView.get();
}

CRefPtr CDownloadEntry::GetGroupRef() const {
    std::lock_guard hold(m_fieldLock);
    return m_group;
}

void CDownloadEntry::SetGroup(CRefPtr group) {
    std::lock_guard hold(m_fieldLock);
    m_group = std::move(group);
}

// Gives 0 without a group, which is also the id of the default group, so ungrouped downloads count
// as belonging there.
DWORD CDownloadEntry::GetGroupId() const {
    const CRefPtr group = GetGroupRef();
    return group ? group.As<CDownloadGroup>()->m_dwId : 0;
}

// The loop test comes before the length test, so an address already entered is reported as a loop
// even when the chain is full. After A and B, entering A again fails and leaves the chain at two;
// letter case counts.
InetResult CDownloadEntry::EnterMetalinkChain(const CString& address) {
    std::lock_guard hold(m_fieldLock);
    if (!m_metalinkChain) m_metalinkChain.reset(NewWithRetry<std::vector<CString>>());
    for (const CString& entered : *m_metalinkChain)
        if (entered == address) return INET_METALINK_LOOP;
    if (m_metalinkChain->size() >= kLongestMetalinkChain) return INET_METALINK_TOO_LONG;
    m_metalinkChain->push_back(address);
    return INET_SUCCESS;
}

BOOL CDownloadEntry::IsInMetalinkChain(const CString& address) const {
    std::lock_guard hold(m_fieldLock);
    if (!m_metalinkChain) return FALSE;
    for (const CString& entered : *m_metalinkChain)
        if (entered == address) return TRUE;
    return FALSE;
}

void CDownloadEntry::ClearMetalinkChain() {
    std::lock_guard hold(m_fieldLock);
    m_metalinkChain.reset();
}

CString CDownloadEntry::GetComment() const {
    std::lock_guard hold(m_fieldLock);
    return m_strComment;
}

void CDownloadEntry::SetComment(LPCTSTR comment) {
    // Copied before the lock is taken, so other threads do not wait for the allocation.
    CString copy(comment ? comment : u"");
    std::lock_guard hold(m_fieldLock);
    m_strComment = std::move(copy);
}

void CDownloadEntry::SetComment(CString&& comment) {
    std::lock_guard hold(m_fieldLock);
    m_strComment = std::move(comment);
}

void CDownloadEntry::SetOwnCallback(ManagerEventFunc callback, void* context) {
    // The context goes first, so a thread that sees a newly set function finds its context already
    // stored.
    m_pOwnCallbackContext.store(context);
    m_pfnOwnCallback.store(callback);
}

void CreateNewDownload(CRefPtr& download) {
    download.CreateDownloadEntry();
    CDownloadEntry* entry = EntryOf(download);
    entry->m_handle.CreateDownloadHandle();
    const DownloadJobFactory factory = GetDownloadJobFactory();
    // Without a factory or a job the entry is still valid: it has a handle with no job, which
    // CIdleFilter counts as idle.
    if (!factory) return;
    IDownloadJob* job = factory();
    if (!job) return;
    entry->GetHandle()->Attach(job);
    if (IManagedJob* managed = entry->GetManagedJob()) managed->SetOwner(entry);
}

void ClearDownloadLog(CEventEntryList& log) {
    // RemoveAll frees each line; its text goes with the last copy of the line.
    log.RemoveAll();
}

void DestroyDownloadLog(CEventEntryList& log) {
    ClearDownloadLog(log);
}

BOOL CDownloadFilter::Match(CRefPtr download) {
    return download ? TRUE : FALSE;
}

BOOL CRunningFilter::Match(CRefPtr download) {
    CDownloadHandle* handle = download ? EntryOf(download)->GetHandle() : nullptr;
    return handle && handle->GetJob() && handle->IsRunning() ? TRUE : FALSE;
}

BOOL CCompletedFilter::Match(CRefPtr download) {
    CDownloadHandle* handle = download ? EntryOf(download)->GetHandle() : nullptr;
    return handle && handle->GetJob() && handle->IsComplete() ? TRUE : FALSE;
}

BOOL CIdleFilter::Match(CRefPtr download) {
    CDownloadHandle* handle = download ? EntryOf(download)->GetHandle() : nullptr;
    // An entry without a job is idle, but a null reference matches nothing.
    if (!handle || !handle->GetJob()) return download ? TRUE : FALSE;
    return !handle->IsRunning() && !handle->IsComplete() ? TRUE : FALSE;
}

BOOL CScheduledFilter::Match(CRefPtr download) {
    // Loaded once, so the null check and the call use the same scheduler even if the global
    // changes in between.
    CScheduler* scheduler = g_pMainScheduler.load();
    if (!download || !scheduler) return FALSE;
    return scheduler->IsDownloadScheduled(EntryOf(download)->m_dwId.load());
}

BOOL CGroupFilter::Match(CRefPtr download) {
    const CDownloadGroup* group = GetGroup();
    if (!download || !group) return FALSE;
    // Ids are compared, not objects, so another object with the same group id matches too.
    return EntryOf(download)->GetGroupId() == group->m_dwId ? TRUE : FALSE;
}

void CGroupFilter::SetGroup(CRefPtr group) {
    m_group = std::move(group);
}
