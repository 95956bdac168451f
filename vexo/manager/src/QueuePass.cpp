// The queue pass and the bandwidth: which downloads run within the traffic profile's budgets and the sites'
// limits, how the speed limit is shared, and whether a running download may open one more section.
#include "DownloadsManager.h"
#include "TextIds.h"

#include "AppLog.h"
#include "Helpers.h"
#include "Settings.h"

#include "plat/Tick.h"

#include <algorithm>
#include <unordered_set>

namespace {

IManagedJob* managedOf(const CDownloadEntry* download) {
    return download ? download->GetManagedJob() : nullptr;
}

DWORD protocolBit(const JobSourceInfo& source) {
    return ProtocolToFlag(static_cast<int>(source.protocol));
}

// Unsigned subtraction that stops at 0.
DWORD minus(DWORD a, DWORD b) {
    return a > b ? a - b : 0;
}

// A section holds its connection, or is about to open one.
bool holdsConnection(DWORD state) {
    return state == JOB_SECTION_TRANSFERRING || state == JOB_SECTION_RECONNECTING || state == JOB_SECTION_STARTING;
}

// The LONG carries the bits of an unsigned limit: anything from 0xFFFFFFFF up becomes -1, so a
// reader has to cast back to DWORD before comparing, as DistributeSpeedLimit does.
LONG asSpeedLimit(ULONGLONG bytesPerSecond) {
    return static_cast<LONG>(static_cast<DWORD>(std::min<ULONGLONG>(bytesPerSecond, 0xFFFFFFFFu)));
}

// A pass takes the queued downloads in batches of this many, so that it copies no more than it weighs.
constexpr size_t kPassBatch = 16;

}  // namespace

// Site counters -------------------------------------------------------------------------------------------------

CSiteRecord* CDownloadsManager::siteOf(IManagedJob* job, LONG source) {
    JobSourceInfo info;
    if (!job || !job->GetSourceInfo(source, info)) return nullptr;
    return m_pSites->FindSite(info.host, protocolBit(info), TRUE);
}

// Finds the primary source's site or makes one, under the sites' lock. A new one starts at 0
// connections in use, because weighing opens none; the recounts fill in the real number.
CSiteRecord* CDownloadsManager::weighedSiteOf(CDownloadEntry* download, IManagedJob* job) {
    JobSourceInfo info;
    if (!job || !job->GetSourceInfo(kPrimarySourceIndex, info)) return nullptr;
    CSitesLock sites(*m_pSites);
    if (CSiteRecord* site = m_pSites->FindSite(info.host, protocolBit(info), TRUE)) return site;
    return addAutomaticSite(download, info, 0);
}

// Under the sites' lock.
CSiteRecord* CDownloadsManager::addAutomaticSite(CDownloadEntry* download, const JobSourceInfo& source, LONG inUse) {
    CSiteRecord automatic;
    automatic.m_strAddressMask = source.host;
    automatic.m_nConnectionsInUse.store(inUse);
    automatic.m_nMaxConnections = kSiteNoLimit;
    automatic.m_dwAutomatic = 1;
    automatic.m_dwSourceSwitches = source.switches;
    automatic.m_group = download->GetGroupRef();
    automatic.m_dwProtocols = protocolBit(source) | kSiteSubdomains;
    // The source's user and password go into the site record only when the setting allows it and
    // the source names a user.
    if (g_Settings.Sr.bKeepPassword.load() && !source.user.IsEmpty()) {
        automatic.m_strUser = source.user;
        automatic.m_strPassword = source.password;
    }
    // The caller gets the record held in the list, not the local one, which ends with this method.
    return m_pSites->GetSite(m_pSites->AddSite(automatic));
}

// Adds this download's connections to its sites' counters and never clears them, so recountSites
// zeroes them first. Three transferring sections on the primary source and one on a mirror add 3
// to the primary's site and 1 to the mirror's.
void CDownloadsManager::countSourceConnections(CDownloadEntry* download, IManagedJob* job, FoundSites& found) {
    // The visits (the primary source, then each section's source) charged per source, in the order the sources
    // are first met: a source's site is looked up, or made, once.
    struct SourceCharge {
        LONG source;
        LONG charge;
    };
    std::vector<SourceCharge> charges;
    const auto charge = [&](LONG source, LONG connections) {
        for (SourceCharge& c : charges)
            if (c.source == source) {
                c.charge += connections;
                return;
            }
        charges.push_back({source, connections});
    };
    const int sections = download->GetHandle()->GetSectionCount();
    // A charge of 0 still puts the primary source on the list, so its host gets a site even when
    // no section holds a connection.
    charge(kPrimarySourceIndex, 0);
    for (int k = 0; k < std::max(sections, 1); ++k) {
        JobSectionInfo section;
        if (sections > 0 && job->GetSectionState(k, section))
            charge(section.source, holdsConnection(section.state) ? 1 : 0);
        else
            charge(kPrimarySourceIndex, 0);
    }
    for (const SourceCharge& c : charges) {
        JobSourceInfo info;
        if (!job->GetSourceInfo(c.source, info)) continue;
        // The protocol is part of the key, so one host reached over two protocols is looked up
        // separately for each.
        plat::wstring key(1, static_cast<WCHAR>(protocolBit(info)));
        key += plat::view(info.host);
        // The reference writes the site back into found, which lasts for the whole recount: later
        // downloads from the same host skip the search.
        CSiteRecord*& site = found.byHost[key];
        if (!site) site = m_pSites->FindSite(info.host, protocolBit(info), TRUE);
        if (site) site->m_nConnectionsInUse.fetch_add(c.charge);
        else site = addAutomaticSite(download, info, c.charge);
    }
}

void CDownloadsManager::pruneAdmissions(DWORD now) {
    // The caller holds m_admissionLock. The unsigned difference stays right when the tick count
    // wraps: a stamp of 0xFFFFFFF0 seen at 0x10 is 32 ms old.
    std::erase_if(m_admissions, [now](const Admission& a) { return now - a.stamp >= kAdmissionHoldMs; });
}

// Without all, one admission goes, the oldest of this download, as new ones are added at the end;
// its others go on counting.
void CDownloadsManager::dropAdmissions(CDownloadEntry* download, bool all) {
    std::lock_guard<std::mutex> hold(m_admissionLock);
    for (auto it = m_admissions.begin(); it != m_admissions.end();) {
        if (it->download != download) {
            ++it;
            continue;
        }
        it = m_admissions.erase(it);
        if (!all) return;
    }
}

// Goes over the whole snapshot and not just the running downloads, so the hosts of those that do
// not run get their automatic sites here as well.
void CDownloadsManager::RebuildSiteCounters(BOOL notify) {
    recountSites(snapshot(), notify);
}

// Only a running download holds connections: the recount that a queue pass, a section's start and an admission
// make looks at those alone, so that it costs the same however many wait. A waiting download's host gets its
// automatic site when a pass weighs it.
void CDownloadsManager::recountRunningSites(BOOL notify) {
    recountSites(runningQueued(), notify);
}

// Sets each site's counter to what the given downloads hold plus the admissions still pending.
// Connections of a download left out of the set are not counted, so the set must hold all the
// running ones.
void CDownloadsManager::recountSites(const DownloadSet& downloads, BOOL notify) {
    AppLog().Log(LOG_DEBUG, u"Rebuilding List..");
    {
        // The queue lock is taken before the sites' lock, and m_admissionLock inside both. Readers
        // that take the sites' lock, such as IsSiteLimitReached, do not see the counters while
        // they are zeroed and half filled.
        CMutexLockGuard queue(m_queueLock);
        CSitesLock sites(*m_pSites);
        for (int i = 0; i < m_pSites->GetCount(); ++i)
            if (CSiteRecord* site = m_pSites->GetSite(i)) site->m_nConnectionsInUse.store(0);
        FoundSites found;
        // Goes from the end of the list: when several downloads share a host that has no site yet,
        // the last listed one gives the automatic site its group and password.
        for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) {
            CDownloadEntry* download = EntryOf(*it);
            if (IManagedJob* job = managedOf(download)) countSourceConnections(download, job, found);
        }
        std::vector<Admission> pending;
        {
            // A section that was let in but is not yet reported by its job would vanish from the
            // zeroed counters, and its place could be given away twice. Admissions past their hold
            // time are dropped first.
            std::lock_guard<std::mutex> hold(m_admissionLock);
            pruneAdmissions(GetTickCount());
            pending = m_admissions;
        }
        for (const Admission& admission : pending)
            if (CSiteRecord* site = m_pSites->FindSite(admission.host, admission.protocolBit, TRUE))
                site->m_nConnectionsInUse.fetch_add(1);
    }
    // Listeners are told after the counting is complete, so they are not shown a counter on its
    // way up from 0.
    if (notify) {
        CSitesLock sites(*m_pSites);
        for (int i = 0; i < m_pSites->GetCount(); ++i)
            if (CSiteRecord* site = m_pSites->GetSite(i)) m_pSites->NotifyChanged(site);
    }
    AppLog().Log(LOG_DEBUG, u"Done.");
}

// The queue pass ------------------------------------------------------------------------------------------------

DWORD& CDownloadsManager::PassBudgets::Site(CSiteRecord* site) {
    const auto found = sites.find(site);
    if (found != sites.end()) return found->second;
    // On first sight a site gets the lower of its own limit and the profile's: a limit of 8 under
    // 4 per site gives 4. Later calls return what the charges of this pass have left.
    return sites[site] = std::min(static_cast<DWORD>(site->m_nMaxConnections), perSite);
}

// Returns the running threads plus one for a busy primary source; weigh takes that from the
// primary's site and the total. Busy mirrors are charged here, each to its own site, and are not
// in the result: 3 threads, a busy primary and a busy mirror return 4 and take 1 from the mirror's
// site.
DWORD CDownloadsManager::chargeRunning(CDownloadEntry* download, IManagedJob* job, PassBudgets& budgets) {
    CDownloadHandle* handle = download->GetHandle();
    DWORD charge = static_cast<DWORD>(std::max(handle->GetRunningThreadCount(), 0));
    if (!job) return charge;
    if (job->IsSourceBusy(kPrimarySourceIndex)) ++charge;
    for (int mirror = 0; mirror < job->GetMirrorCount(); ++mirror) {
        if (!job->IsSourceBusy(mirror)) continue;
        if (CSiteRecord* site = siteOf(job, mirror)) budgets.Site(site) = minus(budgets.Site(site), 1);
    }
    return charge;
}

// Estimates the connections a start will take, as the lowest of several limits. With 10 left in
// all, 4 per site, 3 left at the site and 8 sections allowed the charge is 3; if the remaining
// bytes make up two smallest sections, it is 2.
DWORD CDownloadsManager::chargeWaiting(CDownloadEntry* download, IManagedJob* job, CSiteRecord* site,
                                       PassBudgets& budgets) {
    DWORD charge = std::min(budgets.connections, budgets.perSite);
    if (!job) return std::min<DWORD>(charge, 2);
    if (site) charge = std::min(charge, budgets.Site(site));
    const JobOptionsInfo options = job->GetOptionsInfo();
    charge = std::min(charge, static_cast<DWORD>(options.maxSections));
    if (charge > 1) {
        CDownloadHandle* handle = download->GetHandle();
        const ULONGLONG serverSize = handle->GetServerSize();
        // A server size of ~0 is planned with one connection; a size of 0 leaves the charge as the
        // limits above set it.
        if (serverSize == ~0ULL) {
            charge = 1;
        } else if (serverSize > 0 && options.sectMinSize > 0) {
            const ULONGLONG bySize = handle->GetRemainingBytes() / options.sectMinSize;
            charge = static_cast<DWORD>(std::min<ULONGLONG>(charge, bySize));
        }
    }
    return charge;
}

// Just notes the download in choice.stop; ProcessQueue makes the stops after it has let go of the
// queue lock. The handle must not be null.
void CDownloadsManager::stopUnbudgeted(const CRefPtr& download, PassChoice& choice) {
    CDownloadHandle* handle = EntryOf(download)->GetHandle();
    // One that waits to retry holds nothing; a stop and a later start would forget the tries it has had.
    const bool keepsRunning = handle->IsWaitingToRetry() ||
                              (managedOf(EntryOf(download)) && handle->GetSectionCount() > 0 &&
                               (handle->GetServerSize() == ~0ULL || handle->GetResumeSupport() != 0));
    if (handle->IsRunning() && !keepsRunning) choice.stop.push_back(download);
}

// Decides on one download and takes its share from the budgets, so the order of the calls is the
// order of precedence. A download that is complete or has no job takes nothing.
void CDownloadsManager::weigh(const CRefPtr& download, PassBudgets& budgets, PassChoice& choice) {
    CDownloadEntry* entry = EntryOf(download);
    CDownloadHandle* handle = entry->GetHandle();
    if (!handle || !handle->GetJob() || handle->IsComplete()) return;
    const bool running = handle->IsRunning();
    // Waiting to retry, it holds no connection and no slot: the budgets go to the downloads in line behind it.
    if (running && handle->IsWaitingToRetry()) return;
    IManagedJob* job = managedOf(entry);
    CSiteRecord* site = weighedSiteOf(entry, job);
    // A download that is not running needs its waiting mark to be started; a running one needs
    // just the budgets. One that fails here without running is left alone, as stopUnbudgeted
    // passes over it.
    const bool budgeted =
        !budgets.Spent() && (!site || budgets.Site(site) > 0) && (running || entry->m_dwWaiting.load() != 0);
    if (!budgeted) return stopUnbudgeted(download, choice);
    const DWORD charge = running ? chargeRunning(entry, job, budgets) : chargeWaiting(entry, job, site, budgets);
    // A charge may be larger than what is left: 5 running connections against a budget of 3 leave
    // 0 and the download still runs, but the next one on that site finds no budget.
    if (site) budgets.Site(site) = minus(budgets.Site(site), charge);
    budgets.connections = minus(budgets.connections, charge);
    --budgets.downloads;
    if (!running) choice.start.push_back(download);
}

// The queued downloads in list order while the budgets last; past them only the running ones are looked at, as
// each of those may have to stop.
void CDownloadsManager::weighQueue(PassBudgets& budgets, PassChoice& choice) {
    std::unordered_set<const CDownloadEntry*> weighed;
    CDownloadQueue::Cursor cursor;
    while (!budgets.Spent()) {
        const DownloadSet batch = queuedAfter(cursor, kPassBatch);
        if (batch.empty()) break;
        for (auto it = batch.begin(); it != batch.end() && !budgets.Spent(); ++it) {
            // Noted before weighing, so the second loop does not put a download on the stop list
            // that weigh has already judged.
            weighed.insert(EntryOf(*it));
            weigh(*it, budgets, choice);
        }
    }
    for (const CRefPtr& download : runningQueued()) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        if (!weighed.count(EntryOf(download)) && !handle->IsComplete()) stopUnbudgeted(download, choice);
    }
}

// Chooses under the queue lock, then stops and starts after it is released. The stops come first
// because StartDownloads counts the running downloads anew before it fills the free places.
void CDownloadsManager::ProcessQueue() {
    if (!m_bAutoProcessing.load() || m_bDeleting.load()) return;
    AppLog().Log(LOG_DEBUG, u"Processing...");
    PassChoice choice;
    {
        CMutexLockGuard queue(m_queueLock);
        recountRunningSites(FALSE);
        const TrafficProfile profile = currentProfile();
        // The sites' budgets live in the pass; the shared counters keep the real counts, which job threads read
        // meanwhile.
        PassBudgets budgets{profile.dwConnections, profile.dwDownloads, profile.dwConnectionsPerSite, {}};
        AppLog().Log(LOG_DEBUG, u"Process download size...");
        weighQueue(budgets, choice);
        // This recount tells the listeners, which also brings them the automatic sites that
        // weighing has just made; the first one stays silent.
        recountRunningSites(TRUE);
        AppLog().Log(LOG_DEBUG, u"Processing ..");
    }
    // A pass that stops nothing (every pass at a download's end in a queue) has nothing to note or save; the
    // starts below share the speed again either way.
    if (!choice.stop.empty()) StopDownloads(choice.stop, FALSE);
    StartDownloads(choice.start, FALSE);
    AppLog().Log(LOG_DEBUG, u"Exit ..");
}

void CDownloadsManager::StartDownloads(DownloadSet& set, BOOL) {
    AppLog().Log(LOG_DEBUG, u"Starting download...");
    // Held from the count through the last start, so two threads cannot both see the same free
    // place and fill it twice.
    std::unique_lock<std::recursive_mutex> counting(m_startLock);
    int running = 0;
    for (const CRefPtr& download : CollectRunning())
        if (!EntryOf(download)->GetHandle()->IsWaitingToRetry()) ++running;
    const TrafficProfile profile = currentProfile();
    for (const CRefPtr& download : set) {
        CDownloadEntry* entry = EntryOf(download);
        CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
        if (!handle || !handle->GetJob()) continue;
        const DWORD count = static_cast<DWORD>(running);
        // Each running download counts as one against both limits here. With 3 downloads allowed
        // and 2 running, the first of the set starts and the next is marked waiting, which lets a
        // later pass pick it up.
        if (count >= profile.dwConnections || count >= profile.dwDownloads || running >= kMaxRunningDownloads) {
            entry->m_dwWaiting.store(1);
            continue;
        }
        if (handle->IsComplete()) continue;
        CString address;
        handle->GetUrl(address, FALSE);
        AppLog().Log(LOG_INFO, u"Execute %s", address);
        handle->Start();
        enqueue(download);
        ++running;
    }
    // Released before the speed is shared and the event fired, so neither runs while other threads
    // are kept from starting downloads.
    counting.unlock();
    BalanceSpeed();
    FireEvent(CRefPtr(), MANAGER_QUEUE_CHANGED);
    AppLog().Log(LOG_DEBUG, u"Start Download done");
}

// Downloads beyond the profile's limits are not lost: StartDownloads marks them as waiting.
void CDownloadsManager::StartAll(BOOL ignored) {
    DownloadSet incomplete;
    for (const CRefPtr& download : snapshot()) {
        CDownloadHandle* handle = EntryOf(download)->GetHandle();
        if (handle && handle->GetJob() && !handle->IsComplete()) incomplete.push_back(download);
    }
    StartDownloads(incomplete, ignored);
}

// The bandwidth -------------------------------------------------------------------------------------------------

DownloadSet CDownloadsManager::CollectRunning() {
    return runningQueued();
}

void CDownloadsManager::ShareSpeedEqually() {
    const DownloadSet running = CollectRunning();
    if (running.empty()) return;
    // The early return above keeps the divisor from being 0. A limit of 1000 over 4 downloads
    // gives 250 each.
    const DWORD share = currentProfile().dwSpeedLimit / static_cast<DWORD>(running.size());
    m_bBalanced.store(1);
    DistributeSpeedLimit(running, share);
}

// Works in two rounds: downloads whose own limit is below the share get that limit, and what they
// leave is split among the others. A share of 100 with own limits of 40, 500 and 500 leaves 60
// spare, so the two others end at 130.
void CDownloadsManager::DistributeSpeedLimit(const DownloadSet& set, DWORD share) {
    const DWORD base = share ? share : 1;
    ULONGLONG spare = 0;
    DWORD takers = 0;
    std::vector<CDownloadHandle*> shared;
    for (const CRefPtr& download : set) {
        CDownloadEntry* entry = EntryOf(download);
        CDownloadHandle* handle = entry ? entry->GetHandle() : nullptr;
        if (!handle || !handle->GetJob()) continue;
        IManagedJob* job = managedOf(entry);
        const JobOptionsInfo options = job ? job->GetOptionsInfo() : JobOptionsInfo();
        // A full-speed download keeps the limit it has and takes no part in either round.
        if (job && options.fullSpeed) continue;
        const DWORD own = job ? static_cast<DWORD>(options.speedLimit) : 0xFFFFFFFFu;
        if (own < base) {
            handle->SetSpeedLimit(static_cast<LONG>(own));
            spare += base - own;
        } else {
            handle->SetSpeedLimit(asSpeedLimit(base));
            ++takers;
        }
        shared.push_back(handle);
    }
    if (takers) spare /= takers;
    // A limit equal to the base marks a taker, since the others were set strictly below it.
    // Without takers nothing matches and the spare stays unused.
    for (CDownloadHandle* handle : shared)
        if (static_cast<DWORD>(handle->GetSpeedLimit()) == base) handle->SetSpeedLimit(asSpeedLimit(base + spare));
}

// The caller holds m_priorityLock. Step 0 makes the next balancePriority start anew; the timer can
// stay as it is, because that step does not look at it.
void CDownloadsManager::resetPriorityState() {
    m_dwPriorityStep = 0;
    m_dwPool = 0;
    m_dwTopShare = 0;
}

void CDownloadsManager::BalanceSpeed() {
    if (GetCount() == 0) return;
    const CRefPtr top = GetPriorityDownload();
    CDownloadHandle* handle = top ? EntryOf(top)->GetHandle() : nullptr;
    if (!top || !handle || !handle->GetJob()) {
        ShareSpeedEqually();
    } else if (handle->HasRunningSection()) {
        balancePriority(EntryOf(top));
    } else {
        {
            // With no section running, the top download's measured speeds no longer hold, so
            // measuring begins again once it transfers.
            std::lock_guard<std::mutex> hold(m_priorityLock);
            resetPriorityState();
        }
        ShareSpeedEqually();
    }
}

// Holds the other downloads back so that the top one gets what it can use. Step 0 shares equally,
// step 1 waits to measure the total, step 2 lets the top run nearly alone, and step 3 keeps
// adjusting to its speed. A call moves on at most once, so progress depends on BalanceSpeed being
// called again.
void CDownloadsManager::balancePriority(CDownloadEntry* top) {
    DownloadSet running = CollectRunning();
    if (running.empty()) return;
    const DWORD limit = currentProfile().dwSpeedLimit;
    CDownloadHandle* topHandle = top->GetHandle();
    if (running.size() == 1) {
        IManagedJob* job = managedOf(top);
        const DWORD own = job ? static_cast<DWORD>(job->GetOptionsInfo().speedLimit) : 0xFFFFFFFFu;
        topHandle->SetSpeedLimit(asSpeedLimit(std::min(limit, own)));
        return;
    }
    // From here on running holds just the others, and their count, which is not 0, divides the
    // rest of the pool below.
    std::erase_if(running, [top](const CRefPtr& d) { return d.Get() == top; });
    if (running.empty()) return;
    const DWORD others = static_cast<DWORD>(running.size());

    std::unique_lock<std::mutex> hold(m_priorityLock);
    CTickTimer now;
    const DWORD waited = now.Since(m_priorityTimer);
    // New limits need time to show in the speeds. A call that comes too early measures nothing and
    // keeps the pool and the top share.
    const bool waiting = (m_dwPriorityStep == 1 && waited < kPriorityMeasureMs) ||
                         (m_dwPriorityStep == 2 && waited < kPriorityHoldMs);
    auto measuredTotal = [&] {
        ULONGLONG total = topHandle->GetSpeed();
        for (const CRefPtr& d : running) total += EntryOf(d)->GetHandle()->GetSpeed();
        return static_cast<DWORD>(std::min<ULONGLONG>(total, 0xFFFFFFFFu));
    };
    if (!waiting) {
        bool toStepOneB = false;
        switch (m_dwPriorityStep) {
            case 0:
                m_dwTopShare = 0;
                m_dwPool = limit;
                hold.unlock();
                ShareSpeedEqually();
                hold.lock();
                // Without a traffic limit the pool is not known, so the equal share runs for a
                // while to be measured. With one, the limit itself is the pool and step 1 is
                // skipped.
                if (m_dwPool == kNoTrafficLimit) {
                    m_dwPriorityStep = 1;
                    m_priorityTimer.Restart();
                } else {
                    toStepOneB = true;
                }
                break;
            case 1:
                if (m_dwPool == kNoTrafficLimit) m_dwPool = measuredTotal();
                toStepOneB = true;
                break;
            case 2:
                m_dwTopShare = topHandle->GetSpeed();
                // Leaves at least 1 for each of the others: a top speed of 900 with 3 others
                // raises a pool of 800 to 903.
                m_dwPool = std::max(m_dwPool, m_dwTopShare + others);
                m_dwPriorityStep = 3;
                m_priorityTimer.Restart();
                break;
            default:
                // In step 3 the top share follows the highest speed seen, and without a traffic
                // limit the pool does too; with a limit the pool does not grow here.
                m_dwTopShare = std::max(m_dwTopShare, topHandle->GetSpeed());
                if (limit == kNoTrafficLimit) {
                    m_dwPool = std::max(m_dwPool, measuredTotal());
                    m_dwPool = std::max(m_dwPool, m_dwTopShare + others);
                }
                m_dwTopShare = std::min(m_dwTopShare, minus(m_dwPool, others));
                break;
        }
        if (toStepOneB) {
            // The others are cut to 1 each to find out how fast the top download can go: a pool of
            // 1000 with 3 others gives the top 997.
            m_dwTopShare = minus(m_dwPool, others);
            m_dwPriorityStep = 2;
            // The top download gets the whole limit and not its share; it is favoured by
            // throttling the others.
            topHandle->SetSpeedLimit(asSpeedLimit(limit));
            m_priorityTimer.Restart();
        }
    }
    m_bBalanced.store(1);
    // During step 1 the equal limits set in step 0 must stay in place, or the measured total would
    // be wrong.
    if (m_dwPriorityStep == 1) return;
    // A pool of 1000 with 700 for the top leaves 100 for each of 3 others.
    const DWORD share = minus(m_dwPool, m_dwTopShare) / others;
    hold.unlock();
    DistributeSpeedLimit(running, share);
}

void CDownloadsManager::SetPriorityDownload(CRefPtr download) {
    {
        std::lock_guard<std::mutex> hold(m_priorityLock);
        m_priority = std::move(download);
        resetPriorityState();
    }
    // Called after the lock is released: BalanceSpeed takes m_priorityLock itself, and a
    // std::mutex cannot be locked twice by one thread.
    BalanceSpeed();
}

void CDownloadsManager::SetTrafficMode(DWORD mode) {
    const DWORD clamped = std::min<DWORD>(mode, kTrafficProfileCount - 1);
    m_dwTrafficMode.store(clamped);
    m_dwTrafficModeCopy.store(clamped);
    {
        std::lock_guard<std::mutex> hold(m_priorityLock);
        resetPriorityState();
    }
    ProcessQueue();
    // ProcessQueue returns at once when automatic processing is off, so the new limit is shared
    // out here in any case.
    BalanceSpeed();
}

// Section admission ---------------------------------------------------------------------------------------------

BOOL CDownloadsManager::IsSiteLimitReached(LPCTSTR host, DWORD protocolBit) {
    CSitesLock sites(*m_pSites);
    const CSiteRecord* site = m_pSites->FindSite(host, protocolBit, TRUE);
    // A host without a site record has no site limit; the total limit is checked separately.
    if (!site) return FALSE;
    const DWORD inUse = static_cast<DWORD>(site->m_nConnectionsInUse.load());
    return inUse >= currentProfile().dwConnectionsPerSite || inUse >= static_cast<DWORD>(site->m_nMaxConnections);
}

DWORD CDownloadsManager::GetTotalSiteConnections() {
    CSitesLock sites(*m_pSites);
    DWORD total = 0;
    // A negative counter is taken as 0, since cast to DWORD it would swamp the total.
    for (int i = 0; i < m_pSites->GetCount(); ++i)
        if (const CSiteRecord* site = m_pSites->GetSite(i))
            total += static_cast<DWORD>(std::max<LONG>(site->m_nConnectionsInUse.load(), 0));
    return total;
}

BOOL CDownloadsManager::IsTotalLimitReached() {
    return GetTotalSiteConnections() >= currentProfile().dwConnections ? TRUE : FALSE;
}

// More than a question: a yes for a known source also reserves the connection, so call it once for
// each section about to open. A full-speed download passes without a check or a reservation.
BOOL CDownloadsManager::CanAddSection(CDownloadEntry* download, LONG source) {
    AppLog().Log(LOG_DEBUG, u"Check for new section...");
    IManagedJob* job = managedOf(download);
    if (job && job->GetOptionsInfo().fullSpeed) {
        AppLog().Log(LOG_DEBUG, u"Exit...");
        return TRUE;
    }
    // Covers both the check and the reservation, so two sections cannot take the last place
    // together. AdmitSection has already entered it on the same thread, so it must allow re-entry.
    m_admissionSection.Enter();
    BOOL answer = TRUE;
    JobSourceInfo info;
    if (job && job->GetSourceInfo(source, info)) {
        UINT refusal = 0;
        if (IsSiteLimitReached(info.host, protocolBit(info))) refusal = IDS_SITE_LIMIT_REACHED;
        else if (IsTotalLimitReached()) refusal = IDS_TOTAL_LIMIT_REACHED;
        if (refusal) {
            CString text;
            text.LoadString(refusal);
            LogEvent(download, text, MANAGER_LINE_LIMIT);
            // Refused with no section running, the download would stand still; the waiting mark
            // lets a queue pass start it later.
            if (download->m_dwWaiting.load() == 0 && !download->GetHandle()->HasRunningSection())
                download->m_dwWaiting.store(1);
            answer = FALSE;
        } else {
            // The connection counts for its site from now on, until the job reports its section.
            Admission admission{download, info.host, protocolBit(info), GetTickCount()};
            {
                // The entry in the list carries the reservation through recounts, which zero the
                // counters; the increment below makes it count before the next one.
                std::lock_guard<std::mutex> hold(m_admissionLock);
                m_admissions.push_back(admission);
            }
            CSitesLock sites(*m_pSites);
            if (CSiteRecord* site = m_pSites->FindSite(info.host, protocolBit(info), TRUE))
                site->m_nConnectionsInUse.fetch_add(1);
        }
    }
    m_admissionSection.Leave();
    AppLog().Log(LOG_DEBUG, u"Exit...");
    return answer;
}

// Recounts first, so the limits are checked against what the jobs hold now, and keeps other
// admissions out between the recount and the answer.
BOOL CDownloadsManager::AdmitSection(CDownloadEntry* download, LONG source) {
    m_admissionSection.Enter();
    recountRunningSites(TRUE);
    const BOOL answer = CanAddSection(download, source);
    m_admissionSection.Leave();
    return answer;
}

void CDownloadsManager::OnSectionClosed(CDownloadEntry* download) {
    IManagedJob* job = managedOf(download);
    {
        CSitesLock sites(*m_pSites);
        if (CSiteRecord* site = siteOf(job, kPrimarySourceIndex)) {
            LONG inUse = site->m_nConnectionsInUse.load();
            // A failed exchange reloads inUse, so the test for more than 0 is made again and the
            // counter does not go below 0, even if a recount has already left the closed section
            // out.
            while (inUse > 0 && !site->m_nConnectionsInUse.compare_exchange_weak(inUse, inUse - 1)) {
            }
            m_pSites->NotifyChanged(site);
        }
    }
    BalanceSpeed();
}
