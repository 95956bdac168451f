// CPathIndex: the listed downloads by the paths their files take (the local path and the final name), so that
// asking whether another download owns a path costs the same at ten downloads as at fifty thousand.
#pragma once

#include "ManagedJob.h"

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

// Paths are equal as CompareTextNoCase finds them. The index keeps a hash of each path's case-free sort key and
// checks every candidate against its path as it stands, so a collision costs a comparison, never a wrong answer.
// A job's keys are made when the index is next asked, not as it joins: a start lists every download at once.
// Lock order: the index's lock, then the jobs' own locks (it reads their paths under it).
class CPathIndex {
public:
    // A job that joined the list, under its paths as they stand when the index is next asked.
    void Add(IDownloadJob* job, IManagedJob* managed);
    // A listed job's paths changed; nothing for a job that is not listed.
    void Refresh(IDownloadJob* job);
    void Remove(const IDownloadJob* job);
    void Clear();
    // Makes the keys of the jobs that joined since the index was last asked.
    void KeyPending();
    // Whether a listed job other than the given one has the path as its local path or its final name.
    bool IsOwnedByOther(const IDownloadJob* job, LPCWSTR path);

private:
    struct Listed {
        IManagedJob* managed;
        uint64_t localKey;
        uint64_t finalKey;
    };
    using Owners = std::unordered_multimap<uint64_t, IDownloadJob*>;

    static uint64_t keyOf(LPCWSTR path);
    static bool owns(IDownloadJob* job, IManagedJob* managed, LPCWSTR path);
    void insertKeys(IDownloadJob* job, const Listed& listed);
    void eraseKeys(const IDownloadJob* job, const Listed& listed);
    Listed read(IDownloadJob* job, IManagedJob* managed) const;
    void forget(const IDownloadJob* job);
    void keyPendingLocked();

    std::mutex m_lock;  // guards the three maps
    std::unordered_map<const IDownloadJob*, Listed> m_listed;
    Owners m_owners;    // each keyed job once under each distinct key of its two paths
    std::unordered_map<const IDownloadJob*, std::pair<IDownloadJob*, IManagedJob*>> m_pending;  // not yet keyed
};
