// The listed downloads by their primary source.
#include "SourceIndex.h"

#include "Helpers.h"

#include "plat/Text.h"

#include <string>
#include <string_view>

bool IsSameSource(const JobSourceInfo& a, const JobSourceInfo& b) {
    return a.protocol == b.protocol && a.port == b.port && IsSameHost(a.host, b.host, FALSE) && a.path == b.path &&
           a.user == b.user;
}

uint64_t CSourceIndex::keyOf(const JobSourceInfo& source) {
    // The parts IsSameSource compares, each as it compares them, apart by characters no part holds.
    std::u16string text;
    text += static_cast<char16_t>(source.protocol);
    text += static_cast<char16_t>(source.port);
    text += plat::view(SameHostKey(source.host).GetString());
    text += u'\0';
    text += plat::view(source.path.GetString());
    text += u'\0';
    text += plat::view(source.user.GetString());
    return std::hash<std::u16string_view>{}(text);
}

CSourceIndex::Listed CSourceIndex::read(IManagedJob* managed) {
    // A job without a primary source is kept under any key: the check of each candidate turns it down.
    JobSourceInfo source;
    managed->GetSourceInfo(kPrimarySourceIndex, source);
    return Listed{managed, keyOf(source)};
}

void CSourceIndex::insert(IDownloadJob* job, const Listed& listed) {
    m_listed.insert_or_assign(job, listed);
    m_bySource.emplace(listed.key, job);
}

void CSourceIndex::eraseKey(const IDownloadJob* job, uint64_t key) {
    auto [first, last] = m_bySource.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second != job) continue;
        m_bySource.erase(it);
        return;
    }
}

void CSourceIndex::forget(const IDownloadJob* job) {
    m_pending.erase(job);
    const auto found = m_listed.find(job);
    if (found == m_listed.end()) return;
    eraseKey(job, found->second.key);
    m_listed.erase(found);
}

bool CSourceIndex::keyPendingLocked(size_t most) {
    for (; most > 0 && !m_pending.empty(); --most) {
        const auto [job, managed] = m_pending.begin()->second;
        m_pending.erase(m_pending.begin());
        insert(job, read(managed));
    }
    return m_pending.empty();
}

void CSourceIndex::Add(IDownloadJob* job, IManagedJob* managed) {
    if (!job || !managed) return;
    std::lock_guard hold(m_lock);
    forget(job);
    m_pending.emplace(job, std::make_pair(job, managed));
}

void CSourceIndex::Refresh(IDownloadJob* job) {
    std::lock_guard hold(m_lock);
    // A pending job's key is made from its source as it is then.
    const auto found = m_listed.find(job);
    if (found == m_listed.end()) return;
    const Listed listed = read(found->second.managed);
    eraseKey(job, found->second.key);
    insert(job, listed);
}

void CSourceIndex::Remove(const IDownloadJob* job) {
    std::lock_guard hold(m_lock);
    forget(job);
}

void CSourceIndex::Clear() {
    std::lock_guard hold(m_lock);
    m_listed.clear();
    m_bySource.clear();
    m_pending.clear();
}

void CSourceIndex::KeyPending() {
    // A few at a time: a download joining the list meanwhile waits for one batch, not for the whole list.
    constexpr size_t kBatch = 256;
    for (bool done = false; !done;) {
        std::lock_guard hold(m_lock);
        done = keyPendingLocked(kBatch);
    }
}

std::vector<IDownloadJob*> CSourceIndex::FindSame(const JobSourceInfo& source) {
    const uint64_t key = keyOf(source);
    std::lock_guard hold(m_lock);
    keyPendingLocked(m_pending.size());
    std::vector<IDownloadJob*> same;
    auto [first, last] = m_bySource.equal_range(key);
    for (auto it = first; it != last; ++it) {
        JobSourceInfo listed;
        if (m_listed.at(it->second).managed->GetSourceInfo(kPrimarySourceIndex, listed) && IsSameSource(listed, source))
            same.push_back(it->second);
    }
    return same;
}
