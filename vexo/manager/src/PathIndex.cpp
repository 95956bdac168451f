// The listed downloads by the paths their files take.
#include "PathIndex.h"

#include "Helpers.h"

#include "plat/Strings.h"

#include <string_view>
#include <vector>

uint64_t CPathIndex::keyOf(LPCWSTR path) {
    constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
    // Room for the key of a path of this length in one call: a character weighs at most two letters of seven
    // bytes, or a set-aside mark of five.
    thread_local std::vector<char> key;
    key.resize(wcslen(path) * 14 + 16);
    int bytes = LCMapString(LOCALE_USER_DEFAULT, kFlags, path, -1, reinterpret_cast<LPWSTR>(key.data()),
                            static_cast<int>(key.size()));
    if (bytes <= 0) {
        bytes = LCMapString(LOCALE_USER_DEFAULT, kFlags, path, -1, nullptr, 0);
        if (bytes <= 0) return 0;
        key.resize(static_cast<size_t>(bytes));
        LCMapString(LOCALE_USER_DEFAULT, kFlags, path, -1, reinterpret_cast<LPWSTR>(key.data()), bytes);
    }
    return std::hash<std::string_view>{}(std::string_view(key.data(), static_cast<size_t>(bytes)));
}

bool CPathIndex::owns(IDownloadJob* job, IManagedJob* managed, LPCWSTR path) {
    return CompareTextNoCase(job->GetLocalPath(), path) == 0 ||
           CompareTextNoCase(managed->GetFinalLocalPath(), path) == 0;
}

CPathIndex::Listed CPathIndex::read(IDownloadJob* job, IManagedJob* managed) const {
    const CString localPath = job->GetLocalPath();
    const CString finalPath = managed->GetFinalLocalPath();
    const uint64_t localKey = keyOf(localPath);
    return Listed{managed, localKey, finalPath == localPath ? localKey : keyOf(finalPath)};
}

void CPathIndex::insertKeys(IDownloadJob* job, const Listed& listed) {
    m_owners.emplace(listed.localKey, job);
    if (listed.finalKey != listed.localKey) m_owners.emplace(listed.finalKey, job);
}

void CPathIndex::eraseKeys(const IDownloadJob* job, const Listed& listed) {
    for (uint64_t key : {listed.localKey, listed.finalKey}) {
        auto [first, last] = m_owners.equal_range(key);
        for (auto it = first; it != last; ++it) {
            if (it->second != job) continue;
            m_owners.erase(it);
            break;
        }
    }
}

void CPathIndex::forget(const IDownloadJob* job) {
    m_pending.erase(job);
    const auto found = m_listed.find(job);
    if (found == m_listed.end()) return;
    eraseKeys(job, found->second);
    m_listed.erase(found);
}

void CPathIndex::keyPendingLocked() {
    for (const auto& [key, pending] : m_pending) {
        const auto [job, managed] = pending;
        const Listed listed = read(job, managed);
        m_listed.emplace(job, listed);
        insertKeys(job, listed);
    }
    m_pending.clear();
}

void CPathIndex::Add(IDownloadJob* job, IManagedJob* managed) {
    if (!job || !managed) return;
    std::lock_guard hold(m_lock);
    forget(job);
    m_pending.emplace(job, std::make_pair(job, managed));
}

void CPathIndex::Refresh(IDownloadJob* job) {
    std::lock_guard hold(m_lock);
    // A pending job's keys are made from its paths as they are then.
    const auto found = m_listed.find(job);
    if (found == m_listed.end()) return;
    eraseKeys(job, found->second);
    found->second = read(job, found->second.managed);
    insertKeys(job, found->second);
}

void CPathIndex::Remove(const IDownloadJob* job) {
    std::lock_guard hold(m_lock);
    forget(job);
}

void CPathIndex::KeyPending() {
    std::lock_guard hold(m_lock);
    keyPendingLocked();
}

void CPathIndex::Clear() {
    std::lock_guard hold(m_lock);
    m_listed.clear();
    m_owners.clear();
    m_pending.clear();
}

bool CPathIndex::IsOwnedByOther(const IDownloadJob* job, LPCWSTR path) {
    const uint64_t key = keyOf(path);
    std::lock_guard hold(m_lock);
    keyPendingLocked();
    auto [first, last] = m_owners.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second == job) continue;
        if (owns(it->second, m_listed.at(it->second).managed, path)) return true;
    }
    return false;
}
