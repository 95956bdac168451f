// CJobKeyIndex: the listed jobs under one or two 64-bit keys each, for indexes that answer a question about the
// list at the same cost at ten downloads as at fifty thousand. What a key hashes is the deriving index's.
#pragma once

#include "ManagedJob.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// A key is a hash: each candidate is checked against the job as it stands, so a collision costs a comparison, never
// a wrong answer. A job's keys are made when the index is next asked, not as it joins: a start lists every download
// at once. Lock order: the index's lock, then the jobs' own locks (the keys are read under it).
//
// A long list holds every job in two indexes, so the tables are flat arrays (open addressing, linear probing) rather
// than a node a job and a key: a job takes 32 bytes and a key 16, at most four fifths full.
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
    // Room for that many more jobs, made at once: a start lists every download, and a table grown step by step
    // leaves its smaller copies behind as free memory.
    void Reserve(size_t jobs);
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
        if (m_keys.empty()) return false;
        const size_t mask = m_keys.size() - 1;
        for (size_t at = homeOf(key, mask); m_keys[at].job; at = (at + 1) & mask) {
            if (m_keys[at].key != key) continue;
            IDownloadJob* job = m_keys[at].job;
            if (accept(job, m_listed[findListed(job)].managed())) return true;
        }
        return false;
    }

private:
    // A listed job; a free slot has no job. Whether its keys are still to be made rides in the lowest bit of its
    // managed pointer (never set in an object's address), so that a slot takes 32 bytes, not 40.
    struct Listed {
        IDownloadJob* job;
        uintptr_t managedAndPending;
        Keys keys;  // its place in m_keys, once made

        Listed(IDownloadJob* joined = nullptr, IManagedJob* managedJob = nullptr)
            : job(joined), managedAndPending(reinterpret_cast<uintptr_t>(managedJob) | kPendingBit), keys{0, 0} {}
        IManagedJob* managed() const { return reinterpret_cast<IManagedJob*>(managedAndPending & ~kPendingBit); }
        // Joined, its keys not made yet.
        bool pending() const { return (managedAndPending & kPendingBit) != 0; }
        void keyed(const Keys& made) {
            keys = made;
            managedAndPending &= ~kPendingBit;
        }
        static constexpr uintptr_t kPendingBit = 1;
    };
    static_assert(alignof(IManagedJob) > 1);
    static_assert(sizeof(Listed) == 32);
    // A job under one of its keys; a free slot has no job. A job under two equal keys is there once.
    struct Keyed {
        uint64_t key;
        IDownloadJob* job;
    };

    static size_t homeOf(uint64_t hash, size_t mask) {
        return static_cast<size_t>(hash * 0x9E3779B97F4A7C15ull >> 32) & mask;
    }
    // The slot of a listed job; m_listed.size() when it is not listed.
    size_t findListed(const IDownloadJob* job) const;
    void addKeys(IDownloadJob* job, const Keys& keys);
    void eraseKeys(const IDownloadJob* job, const Keys& keys);
    void forget(const IDownloadJob* job);
    // Keys at most that many pending jobs; whether none is left.
    bool keyPendingLocked(size_t most);

    const KeyReader m_read;
    std::mutex m_lock;  // guards the tables below
    std::vector<Listed> m_listed;  // its size a power of two, or empty
    size_t m_listedCount = 0;
    std::vector<Keyed> m_keys;  // its size a power of two, or empty
    size_t m_keyCount = 0;
    // The jobs that joined since the last keying, the latest last; one that left or joined again meanwhile is
    // passed over.
    std::vector<IDownloadJob*> m_pending;
};
