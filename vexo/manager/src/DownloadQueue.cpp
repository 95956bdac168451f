// The downloads a queue pass looks at, in list order.
#include "DownloadQueue.h"

// Keeps joined downloads sorted by their list-order key, so that a pass can take them in batches.
// m_keyOf and m_byKey mirror each other, and m_running marks some of their members; refresh renews
// the keys once the order's generation has changed.
void CDownloadQueue::Join(CDownloadEntry* download, bool running) {
    refresh();
    if (!m_keyOf.count(download)) {
        int64_t key = 0;
        if (!m_order.KeyOf(download, key)) return;
        m_keyOf.emplace(download, key);
        m_byKey.emplace(key, download);
    }
    // Outside the branch above, so that a repeated Join can still mark a member as running; false
    // leaves an earlier mark.
    if (running) m_running.insert(download);
}

void CDownloadQueue::Leave(CDownloadEntry* download) {
    const auto found = m_keyOf.find(download);
    if (found == m_keyOf.end()) return;
    m_byKey.erase(found->second);
    m_keyOf.erase(found);
    m_running.erase(download);
}

void CDownloadQueue::Clear() {
    m_keyOf.clear();
    m_byKey.clear();
    m_running.clear();
}

std::vector<CDownloadEntry*> CDownloadQueue::Next(Cursor& cursor, size_t count) {
    refresh();
    std::vector<CDownloadEntry*> members;
    // Resumes by key, not position: with keys 10, 20, 30 and count 2, the second call yields 30
    // even if 20 has left.
    auto it = cursor.started ? m_byKey.upper_bound(cursor.after) : m_byKey.begin();
    for (; it != m_byKey.end() && members.size() < count; ++it) {
        members.push_back(it->second);
        cursor.started = true;
        cursor.after = it->first;
    }
    return members;
}

std::vector<CRefPtr> CDownloadQueue::Running() {
    refresh();
    std::vector<CRefPtr> running(m_running.begin(), m_running.end());
    m_order.Sort(running);
    return running;
}

void CDownloadQueue::refresh() {
    if (m_generation == m_order.Generation()) return;
    m_generation = m_order.Generation();
    m_byKey.clear();
    for (auto it = m_keyOf.begin(); it != m_keyOf.end();) {
        // Renews the stored key in place; a download without one leaves all three containers.
        if (m_order.KeyOf(it->first, it->second)) {
            m_byKey.emplace(it->second, it->first);
            ++it;
        } else {
            m_running.erase(it->first);
            it = m_keyOf.erase(it);
        }
    }
}
