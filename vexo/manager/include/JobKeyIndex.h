// CJobKeyIndex: the listed jobs under one or two 64-bit keys each, for indexes that answer a question about the
// list at the same cost at ten downloads as at fifty thousand. What a key hashes is the deriving index's.
#pragma once

#include "ManagedJob.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>

// A key is a hash: each candidate is checked against the job as it stands, so a collision costs a comparison, never
// a wrong answer. A job's keys are made when the index is next asked, not as it joins: a start lists every download
// at once. Lock order: the index's lock, then the jobs' own locks (the keys are read under it).
class CJobKeyIndex {
public:
    struct Keys {
        uint64_t first;
        uint64_t second;  // the same as first for a job under one key
    };
    // The keys of a job as it stands.
    using KeyReader = Keys (*)(IDownloadJob* job, IManagedJob* managed);

    explicit CJobKeyIndex(KeyReader read) : m_read(read) {}
    CJobKeyIndex(const CJobKeyIndex&) = delete;
    CJobKeyIndex& operator=(const CJobKeyIndex&) = delete;

    // A job that joined the list, under its keys as they are when the index is next asked.
    void Add(IDownloadJob* job, IManagedJob* managed);
    // What a listed job's keys come from changed; nothing for a job that is not listed.
    void Refresh(IDownloadJob* job);
    void Remove(const IDownloadJob* job);
    void Clear();
    // Makes the keys of the jobs that joined since the index was last asked, a batch at a time: a download joining
    // the list meanwhile waits for one batch, not for the whole list.
    void KeyPending();

protected:
    // Calls accept(job, managed) for each job under the key, under the index's lock, until one returns true;
    // whether one did.
    template <class Accept>
    bool anyUnder(uint64_t key, Accept accept) {
        std::lock_guard hold(m_lock);
        keyPendingLocked(m_pending.size());
        auto [first, last] = m_jobs.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (accept(it->second, m_listed.at(it->second).managed)) return true;
        return false;
    }

private:
    struct Listed {
        IManagedJob* managed;
        Keys keys;
    };

    void insert(IDownloadJob* job, const Listed& listed);
    void eraseKeys(const IDownloadJob* job, const Keys& keys);
    void forget(const IDownloadJob* job);
    // Keys at most that many pending jobs; whether none is left.
    bool keyPendingLocked(size_t most);

    const KeyReader m_read;
    std::mutex m_lock;  // guards the three maps
    std::unordered_map<const IDownloadJob*, Listed> m_listed;
    std::unordered_multimap<uint64_t, IDownloadJob*> m_jobs;  // each keyed job once under each distinct key
    std::unordered_map<const IDownloadJob*, std::pair<IDownloadJob*, IManagedJob*>> m_pending;  // not yet keyed
};
