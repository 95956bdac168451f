// CListOrder: a key for each listed download that grows along the download list, so that the few downloads a
// queue pass looks at are put in list order without a walk of the list.
#pragma once

#include "RefPtr.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// Kept by the list's owner under the lock of the list, at each change of the list.
class CListOrder {
public:
    // The member at index at was just inserted: it takes a key between its neighbours' (the whole list is
    // numbered again when there is no room between them).
    void Inserted(const std::vector<CRefPtr>& list, size_t at);
    void Erased(const CRefCounted* member) { m_keys.erase(member); }
    // A deletion's stand-in took a member's place. It may hold several places, so it has no key either.
    void Replaced(const CRefCounted* member, const CRefCounted* standIn) {
        m_keys.erase(member);
        m_keys.erase(standIn);
    }
    // The members at indexes first and second exchanged places.
    void Swapped(const std::vector<CRefPtr>& list, size_t first, size_t second);
    void Clear() {
        m_keys.clear();
        ++m_generation;
    }
    bool Contains(const CRefCounted* member) const { return m_keys.count(member) != 0; }
    // The member's key; FALSE when it has none.
    bool KeyOf(const CRefCounted* member, int64_t& key) const;
    // Grows whenever a member's key changes (an exchange, a renumbering): keys read before then are stale.
    uint64_t Generation() const { return m_generation; }
    // The downloads in list order; those not listed are left out.
    void Sort(std::vector<CRefPtr>& downloads) const;

private:
    void renumber(const std::vector<CRefPtr>& list);
    // The key of the nearest member from index from on, going by step, that has one (a member listed twice, such
    // as a deletion's stand-in, has none).
    bool nearestKey(const std::vector<CRefPtr>& list, std::ptrdiff_t from, std::ptrdiff_t step, int64_t& key) const;

    std::unordered_map<const CRefCounted*, int64_t> m_keys;
    uint64_t m_generation = 0;
};
