// The download list's order keys: sorting listed downloads by them gives their order in the list.
#include "ListOrder.h"

#include "DownloadGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

CRefPtr freshMember() {
    CRefPtr member;
    member.CreateGroup();
    return member;
}

// Inserts anywhere and many at one place (which uses up the room between keys), removals, exchanges, and a
// deletion's stand-in that takes the places of several members: after each change, any of the listed members
// sorted by their keys come out in list order.
TEST(ListOrder, SortingGivesTheListOrderAfterEveryKindOfChange) {
    std::mt19937 random(45);
    auto below = [&random](size_t bound) { return static_cast<size_t>(random() % bound); };
    std::vector<CRefPtr> list;
    CListOrder order;
    const CRefPtr standIn = freshMember();
    auto insert = [&](size_t at) {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), freshMember());
        order.Inserted(list, at);
    };
    for (int step = 0; step < 1500; ++step) {
        const size_t kind = below(7);
        if (kind <= 1 || list.size() < 2) {
            insert(below(list.size() + 1));
        } else if (kind == 2) {
            insert(std::min<size_t>(list.size(), 3));
        } else if (kind == 3) {
            const size_t at = below(list.size());
            if (!(list[at] == standIn)) order.Erased(list[at].Get());
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (kind == 4 || kind == 5) {
            const size_t first = below(list.size()), second = below(list.size());
            std::swap(list[first], list[second]);
            order.Swapped(list, first, second);
        } else {
            const size_t at = below(list.size());
            const CRefPtr replaced = list[at];
            list[at] = standIn;
            order.Replaced(replaced.Get(), standIn.Get());
        }
        std::vector<CRefPtr> members;
        for (const CRefPtr& member : list)
            if (!(member == standIn)) members.push_back(member);
        std::vector<CRefPtr> sorted = members;
        std::shuffle(sorted.begin(), sorted.end(), random);
        order.Sort(sorted);
        ASSERT_TRUE(sorted == members) << "after step " << step;
    }
}

}  // namespace
