// Keys that grow along the download list.
#include "ListOrder.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The room left between two members numbered afresh: inserts at one place halve it, so a renumbering follows
// only after about thirty of them there.
constexpr int64_t kKeyGap = int64_t{1} << 32;

}  // namespace

// The member must already stand at `at`. Its key comes from the nearest keyed members on either
// side, or is 0 when there are none.
void CListOrder::Inserted(const std::vector<CRefPtr>& list, size_t at) {
    const auto index = static_cast<std::ptrdiff_t>(at);
    int64_t before = 0, after = 0;
    const bool hasBefore = nearestKey(list, index - 1, -1, before);
    const bool hasAfter = nearestKey(list, index + 1, 1, after);
    int64_t key = 0;
    if (hasBefore && hasAfter) {
        // Neighbours keyed 4 and 6 leave room for 5, but 4 and 5 leave none. The new member is
        // already in the list, so renumbering gives it a key too.
        if (after - before < 2) return renumber(list);
        key = before + (after - before) / 2;
    } else if (hasBefore) {
        key = before + kKeyGap;
    } else if (hasAfter) {
        key = after - kKeyGap;
    }
    m_keys[list[at].Get()] = key;
}

// The list must already be in its new order, because a member that loses its key here gets another
// from the neighbours at its present index.
void CListOrder::Swapped(const std::vector<CRefPtr>& list, size_t first, size_t second) {
    const auto one = m_keys.find(list[first].Get());
    const auto other = m_keys.find(list[second].Get());
    ++m_generation;
    if (one != m_keys.end() && other != m_keys.end()) {
        std::swap(one->second, other->second);
        return;
    }
    // One of them has no key (a deletion's stand-in): the other takes one from its new neighbours.
    for (size_t at : {first, second})
        if (m_keys.erase(list[at].Get())) Inserted(list, at);
}

bool CListOrder::KeyOf(const CRefCounted* member, int64_t& key) const {
    const auto found = m_keys.find(member);
    if (found == m_keys.end()) return false;
    key = found->second;
    return true;
}

void CListOrder::Sort(std::vector<CRefPtr>& downloads) const {
    // Members without a key must go first: at() in the comparison would throw on them.
    std::erase_if(downloads, [this](const CRefPtr& d) { return !m_keys.count(d.Get()); });
    std::sort(downloads.begin(), downloads.end(),
              [this](const CRefPtr& a, const CRefPtr& b) { return m_keys.at(a.Get()) < m_keys.at(b.Get()); });
}

void CListOrder::renumber(const std::vector<CRefPtr>& list) {
    ++m_generation;
    m_keys.clear();
    std::unordered_set<const CRefCounted*> twice;
    for (size_t i = 0; i < list.size(); ++i)
        if (!m_keys.emplace(list[i].Get(), static_cast<int64_t>(i) * kKeyGap).second) twice.insert(list[i].Get());
    // Erased only after the loop: dropping a repeated pointer at its second occurrence would let a
    // third one key it again.
    for (const CRefCounted* member : twice) m_keys.erase(member);
}

// `from` may lie just outside the list, at -1 or its size: the result is then false and `key`
// stays untouched.
bool CListOrder::nearestKey(const std::vector<CRefPtr>& list, std::ptrdiff_t from, std::ptrdiff_t step,
                            int64_t& key) const {
    for (std::ptrdiff_t i = from; i >= 0 && i < static_cast<std::ptrdiff_t>(list.size()); i += step) {
        const auto found = m_keys.find(list[static_cast<size_t>(i)].Get());
        if (found == m_keys.end()) continue;
        key = found->second;
        return true;
    }
    return false;
}
