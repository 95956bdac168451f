// The queue of waiting and running downloads: walked in batches, it gives its members in list order whatever
// changed the list since, and its running members apart, in list order too.
#include "DownloadQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

namespace {

CRefPtr freshDownload() {
    CRefPtr download;
    download.CreateDownloadEntry();
    return download;
}

std::vector<CDownloadEntry*> walk(CDownloadQueue& queue, size_t batch) {
    std::vector<CDownloadEntry*> all;
    CDownloadQueue::Cursor cursor;
    for (auto next = queue.Next(cursor, batch); !next.empty(); next = queue.Next(cursor, batch))
        all.insert(all.end(), next.begin(), next.end());
    return all;
}

// Inserts anywhere and many at one place (which renumbers the keys), removals, exchanges, joins and leaves:
// after each change a walk in batches and the running members come out in list order.
TEST(DownloadQueue, GivesItsMembersInListOrderAfterEveryKindOfChange) {
    std::mt19937 random(45);
    auto below = [&random](size_t bound) { return static_cast<size_t>(random() % bound); };
    std::vector<CRefPtr> list;
    CListOrder order;
    CDownloadQueue queue(order);
    std::set<CDownloadEntry*> members, running;
    auto insert = [&](size_t at) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), freshDownload());
        order.Inserted(list, at);
        CDownloadEntry* entry = EntryOf(list[at]);
        if (below(3) == 0) return;
        const bool runs = below(4) == 0;
        queue.Join(entry, runs);
        members.insert(entry);
        if (runs) running.insert(entry);
    };
    for (int step = 0; step < 1500; ++step) {
        const size_t kind = below(8);
        if (kind <= 1 || list.size() < 2) {
            insert(below(list.size() + 1));
        } else if (kind == 2) {
            insert(std::min<size_t>(list.size(), 3));
        } else if (kind == 3) {
            const size_t at = below(list.size());
            CDownloadEntry* entry = EntryOf(list[at]);
            order.Erased(entry);
            queue.Leave(entry);
            members.erase(entry);
            running.erase(entry);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (kind == 4 || kind == 5) {
            const size_t first = below(list.size()), second = below(list.size());
            std::swap(list[first], list[second]);
            order.Swapped(list, first, second);
        } else if (kind == 6) {
            CDownloadEntry* entry = EntryOf(list[below(list.size())]);
            queue.Join(entry, true);
            members.insert(entry);
            running.insert(entry);
        } else {
            CDownloadEntry* entry = EntryOf(list[below(list.size())]);
            queue.Stopped(entry);
            running.erase(entry);
        }
        std::vector<CDownloadEntry*> expected;
        std::vector<CRefPtr> expectedRunning;
        for (const CRefPtr& download : list) {
            if (members.count(EntryOf(download))) expected.push_back(EntryOf(download));
            if (running.count(EntryOf(download))) expectedRunning.push_back(download);
        }
        ASSERT_EQ(walk(queue, 1 + below(5)), expected) << "after step " << step;
        ASSERT_TRUE(queue.Running() == expectedRunning) << "after step " << step;
    }
}

// A member that joins or leaves during a walk is met or passed over as its place says; none is given twice.
TEST(DownloadQueue, WalkGoesOnFromItsPlaceWhenTheQueueChanges) {
    std::vector<CRefPtr> list;
    CListOrder order;
    CDownloadQueue queue(order);
    for (size_t i = 0; i < 6; ++i) {
        list.push_back(freshDownload());
        order.Inserted(list, i);
    }
    for (size_t i : {0, 2, 4}) queue.Join(EntryOf(list[i]), false);
    CDownloadQueue::Cursor cursor;
    ASSERT_EQ(queue.Next(cursor, 2), (std::vector<CDownloadEntry*>{EntryOf(list[0]), EntryOf(list[2])}));
    queue.Join(EntryOf(list[1]), false);  // behind the walk
    queue.Join(EntryOf(list[5]), false);  // ahead of it
    queue.Leave(EntryOf(list[4]));
    EXPECT_EQ(queue.Next(cursor, 5), std::vector<CDownloadEntry*>{EntryOf(list[5])});
    EXPECT_TRUE(queue.Next(cursor, 5).empty());
}

}  // namespace
