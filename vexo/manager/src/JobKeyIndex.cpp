// The listed jobs by the keys an index makes of them.
#include "JobKeyIndex.h"

#include <algorithm>

namespace {

constexpr size_t kFirstSlots = 16;

uint64_t hashOf(const IDownloadJob* job) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(job)); }

// Whether a table of that many slots takes one more entry beyond count and stays at most four fifths full.
bool hasRoomFor(size_t count, size_t slots) { return (count + 1) * 5 <= slots * 4; }

// The table at least twice as large (or at its first size), or large enough for that many entries; every entry in
// it again.
template <class Slot, class Home>
void grow(std::vector<Slot>& slots, Home home, size_t entries = 0) {
    size_t size = std::max(kFirstSlots, slots.size() * 2);
    while (!hasRoomFor(entries, size)) size *= 2;
    std::vector<Slot> old(size, Slot{});
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (const Slot& entry : old) {
        if (!entry.job) continue;
        size_t at = home(entry, mask);
        while (slots[at].job) at = (at + 1) & mask;
        slots[at] = entry;
    }
}

template <class Slot, class Home>
void place(std::vector<Slot>& slots, size_t& count, const Slot& entry, Home home) {
    if (!hasRoomFor(count, slots.size())) grow(slots, home);
    const size_t mask = slots.size() - 1;
    size_t at = home(entry, mask);
    while (slots[at].job) at = (at + 1) & mask;
    slots[at] = entry;
    ++count;
}

// Frees the slot, and moves back each later entry of its run whose search passes the freed slot: a search stops
// at the first free slot, so none may lie between an entry and its home.
template <class Slot, class Home>
void eraseAt(std::vector<Slot>& slots, size_t& count, size_t at, Home home) {
    const size_t mask = slots.size() - 1;
    for (size_t next = (at + 1) & mask; slots[next].job; next = (next + 1) & mask) {
        const size_t wanted = home(slots[next], mask);
        if (((next - wanted) & mask) >= ((next - at) & mask)) {
            slots[at] = slots[next];
            at = next;
        }
    }
    slots[at] = Slot{};
    --count;
}

}  // namespace

size_t CJobKeyIndex::findListed(const IDownloadJob* job) const {
    if (m_listed.empty()) return 0;
    const size_t mask = m_listed.size() - 1;
    for (size_t at = homeOf(hashOf(job), mask); m_listed[at].job; at = (at + 1) & mask)
        if (m_listed[at].job == job) return at;
    return m_listed.size();
}

void CJobKeyIndex::addKeys(IDownloadJob* job, const Keys& keys) {
    const auto home = [](const Keyed& entry, size_t mask) { return homeOf(entry.key, mask); };
    place(m_keys, m_keyCount, Keyed{keys.first, job}, home);
    if (keys.second != keys.first) place(m_keys, m_keyCount, Keyed{keys.second, job}, home);
}

void CJobKeyIndex::eraseKeys(const IDownloadJob* job, const Keys& keys) {
    const auto home = [](const Keyed& entry, size_t mask) { return homeOf(entry.key, mask); };
    const size_t mask = m_keys.size() - 1;
    for (uint64_t key : {keys.first, keys.second}) {
        for (size_t at = homeOf(key, mask); m_keys[at].job; at = (at + 1) & mask) {
            if (m_keys[at].key != key || m_keys[at].job != job) continue;
            eraseAt(m_keys, m_keyCount, at, home);
            break;
        }
    }
}

void CJobKeyIndex::forget(const IDownloadJob* job) {
    const size_t at = findListed(job);
    if (at >= m_listed.size()) return;
    const Listed listed = m_listed[at];
    if (!listed.pending()) eraseKeys(job, listed.keys);
    eraseAt(m_listed, m_listedCount, at, [](const Listed& entry, size_t mask) { return homeOf(hashOf(entry.job), mask); });
}

bool CJobKeyIndex::keyPendingLocked(size_t most) {
    // Room for the keys of every pending job at once (most jobs are under one key).
    const size_t keys = m_keyCount + m_pending.size();
    if (!hasRoomFor(keys, m_keys.size()))
        grow(m_keys, [](const Keyed& entry, size_t mask) { return homeOf(entry.key, mask); }, keys);
    for (; most > 0 && !m_pending.empty(); --most) {
        IDownloadJob* job = m_pending.back();
        m_pending.pop_back();
        const size_t at = findListed(job);
        if (at >= m_listed.size() || !m_listed[at].pending()) continue;
        Listed& listed = m_listed[at];
        listed.keyed(m_read(job, listed.managed()));
        addKeys(job, listed.keys);
    }
    // A start lists every download at once: what it kept for them goes once they are keyed.
    if (m_pending.empty() && m_pending.capacity() > kFirstSlots) std::vector<IDownloadJob*>().swap(m_pending);
    return m_pending.empty();
}

void CJobKeyIndex::Add(IDownloadJob* job, IManagedJob* managed) {
    if (!job || !managed) return;
    std::lock_guard hold(m_lock);
    forget(job);
    place(m_listed, m_listedCount, Listed(job, managed),
          [](const Listed& entry, size_t mask) { return homeOf(hashOf(entry.job), mask); });
    m_pending.push_back(job);
}

void CJobKeyIndex::Refresh(IDownloadJob* job) {
    std::lock_guard hold(m_lock);
    // A pending job's keys are made from the job as it is then.
    const size_t at = findListed(job);
    if (at >= m_listed.size() || m_listed[at].pending()) return;
    const Keys keys = m_read(job, m_listed[at].managed());
    eraseKeys(job, m_listed[at].keys);
    m_listed[at].keys = keys;
    addKeys(job, keys);
}

void CJobKeyIndex::Reserve(size_t jobs) {
    std::lock_guard hold(m_lock);
    const size_t listed = m_listedCount + jobs;
    if (!hasRoomFor(listed, m_listed.size()))
        grow(m_listed, [](const Listed& entry, size_t mask) { return homeOf(hashOf(entry.job), mask); }, listed);
}

void CJobKeyIndex::Remove(const IDownloadJob* job) {
    std::lock_guard hold(m_lock);
    forget(job);
}

void CJobKeyIndex::Clear() {
    std::lock_guard hold(m_lock);
    std::vector<Listed>().swap(m_listed);
    std::vector<Keyed>().swap(m_keys);
    std::vector<IDownloadJob*>().swap(m_pending);
    m_listedCount = m_keyCount = 0;
}

void CJobKeyIndex::KeyPending() {
    constexpr size_t kBatch = 256;
    for (bool done = false; !done;) {
        std::lock_guard hold(m_lock);
        done = keyPendingLocked(kBatch);
    }
}
