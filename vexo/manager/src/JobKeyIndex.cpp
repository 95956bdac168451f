// The listed jobs by the keys an index makes of them.
#include "JobKeyIndex.h"

void CJobKeyIndex::insert(IDownloadJob* job, const Listed& listed) {
    m_listed.insert_or_assign(job, listed);
    m_jobs.emplace(listed.keys.first, job);
    if (listed.keys.second != listed.keys.first) m_jobs.emplace(listed.keys.second, job);
}

void CJobKeyIndex::eraseKeys(const IDownloadJob* job, const Keys& keys) {
    for (uint64_t key : {keys.first, keys.second}) {
        auto [first, last] = m_jobs.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (it->second != job) continue;
            m_jobs.erase(it);
            break;
        }
    }
}

void CJobKeyIndex::forget(const IDownloadJob* job) {
    m_pending.erase(job);
    const auto found = m_listed.find(job);
    if (found == m_listed.end()) return;
    eraseKeys(job, found->second.keys);
    m_listed.erase(found);
}

bool CJobKeyIndex::keyPendingLocked(size_t most) {
    for (; most > 0 && !m_pending.empty(); --most) {
        const auto [job, managed] = m_pending.begin()->second;
        m_pending.erase(m_pending.begin());
        insert(job, Listed{managed, m_read(job, managed)});
    }
    return m_pending.empty();
}

void CJobKeyIndex::Add(IDownloadJob* job, IManagedJob* managed) {
    if (!job || !managed) return;
    std::lock_guard hold(m_lock);
    forget(job);
    m_pending.emplace(job, std::make_pair(job, managed));
}

void CJobKeyIndex::Refresh(IDownloadJob* job) {
    std::lock_guard hold(m_lock);
    // A pending job's keys are made from the job as it is then.
    const auto found = m_listed.find(job);
    if (found == m_listed.end()) return;
    const Listed listed{found->second.managed, m_read(job, found->second.managed)};
    eraseKeys(job, found->second.keys);
    insert(job, listed);
}

void CJobKeyIndex::Remove(const IDownloadJob* job) {
    std::lock_guard hold(m_lock);
    forget(job);
}

void CJobKeyIndex::Clear() {
    std::lock_guard hold(m_lock);
    m_listed.clear();
    m_jobs.clear();
    m_pending.clear();
}

void CJobKeyIndex::KeyPending() {
    constexpr size_t kBatch = 256;
    for (bool done = false; !done;) {
        std::lock_guard hold(m_lock);
        done = keyPendingLocked(kBatch);
    }
}
