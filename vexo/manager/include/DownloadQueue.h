// CDownloadQueue: the listed downloads that wait or run, kept in list order with those known to run apart, so
// that a queue pass and a site recount look at them without walking or sorting the whole list.
#pragma once

#include "DownloadEntry.h"
#include "ListOrder.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Kept by the list's owner under the lock of the list, beside the list's order keys.
class CDownloadQueue {
public:
    explicit CDownloadQueue(const CListOrder& order) : m_order(order) {}
    CDownloadQueue(const CDownloadQueue&) = delete;
    CDownloadQueue& operator=(const CDownloadQueue&) = delete;

    // Where a walk in list order stands.
    struct Cursor {
        bool started = false;
        int64_t after = 0;  // the key of the last member given, once started
    };

    // A listed download joins (nothing for one without a key); running marks it as one whose job runs, until
    // Stopped.
    void Join(CDownloadEntry* download, bool running);
    void Leave(CDownloadEntry* download);
    void Stopped(CDownloadEntry* download) { m_running.erase(download); }
    void Clear();
    // Up to count members after the cursor, in list order; the cursor moves past them.
    std::vector<CDownloadEntry*> Next(Cursor& cursor, size_t count);
    // The members marked running, in list order.
    std::vector<CRefPtr> Running();

private:
    // The list's keys changed since the members were placed: they are placed again.
    void refresh();

    const CListOrder& m_order;
    std::unordered_map<CDownloadEntry*, int64_t> m_keyOf;  // every member with the key it is placed by
    std::map<int64_t, CDownloadEntry*> m_byKey;             // the same members in list order
    std::unordered_set<CDownloadEntry*> m_running;          // members whose job was seen running
    uint64_t m_generation = 0;                              // the order's generation the keys were read in
};
