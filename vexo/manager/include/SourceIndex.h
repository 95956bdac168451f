// CSourceIndex: the listed downloads by their primary source, so that finding a download of the same file from the
// same place costs the same at ten downloads as at fifty thousand.
#pragma once

#include "ManagedJob.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

// Two sources name the same download when protocol, port, host (IsSameHost without sub-domains), path and user
// agree; path and user letter case included.
bool IsSameSource(const JobSourceInfo& a, const JobSourceInfo& b);

// The index keeps a hash of each job's source and checks every candidate against its source as it stands, so a
// collision costs a comparison, never a wrong answer. A job's key is made when the index is next asked, not as it
// joins: a start lists every download at once. Whoever changes a listed job's primary source calls Refresh.
// Lock order: the index's lock, then the jobs' own locks (it reads their sources under it).
class CSourceIndex {
public:
    // A job that joined the list, under its source as it stands when the index is next asked.
    void Add(IDownloadJob* job, IManagedJob* managed);
    // A listed job's primary source changed; nothing for a job that is not listed.
    void Refresh(IDownloadJob* job);
    void Remove(const IDownloadJob* job);
    void Clear();
    // Makes the keys of the jobs that joined since the index was last asked.
    void KeyPending();
    // The listed jobs whose primary source is the same as the given one, in no particular order.
    std::vector<IDownloadJob*> FindSame(const JobSourceInfo& source);

private:
    struct Listed {
        IManagedJob* managed;
        uint64_t key;
    };

    static uint64_t keyOf(const JobSourceInfo& source);
    static Listed read(IManagedJob* managed);
    void insert(IDownloadJob* job, const Listed& listed);
    void eraseKey(const IDownloadJob* job, uint64_t key);
    void forget(const IDownloadJob* job);
    // Keys at most that many pending jobs; whether none is left.
    bool keyPendingLocked(size_t most);

    std::mutex m_lock;  // guards the three maps
    std::unordered_map<const IDownloadJob*, Listed> m_listed;
    std::unordered_multimap<uint64_t, IDownloadJob*> m_bySource;  // each keyed job once
    std::unordered_map<const IDownloadJob*, std::pair<IDownloadJob*, IManagedJob*>> m_pending;  // not yet keyed
};
