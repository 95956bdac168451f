// The entries of an appended journal (the download list's, the records'): after a header, one entry after another,
// each [u32 bytes][u64 hash][body]. A torn last entry (what a kill amid an append leaves) ends the journal; a
// damaged entry with whole ones after it is stepped over to the next whole one.
#pragma once

#include "plat/AfxString.h"
#include "plat/Types.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

inline constexpr size_t kJournalEntryHeadBytes = sizeof(DWORD) + sizeof(uint64_t);

// What an entry's writer guarantees of it: the step-over takes a length for an entry only within these bounds and
// when the body has the shape the writer gives it, before a byte of it is hashed, so that looking past damage
// costs about one look at each byte, not a hash of megabytes at each.
struct JournalEntryRules {
    size_t smallestBody = 1;
    size_t largestBody = 0;
    // Cheap: counts and lengths only, nothing decoded.
    std::function<bool(const BYTE* body, size_t size)> shapeFits;
};

struct JournalEntry {
    size_t at = 0;    // its head
    size_t body = 0;  // its body
    size_t end = 0;   // the byte after it
    // Damage stepped over just before it: the damaged entry's head (0 when none).
    size_t damagedAt = 0;
};

class CJournalEntries {
public:
    CJournalEntries(const std::vector<BYTE>& journal, size_t start, JournalEntryRules rules)
        : m_journal(journal), m_at(start), m_rules(std::move(rules)) {}

    // The next whole entry; false at the journal's end (a torn end included).
    bool Next(JournalEntry& entry);
    // The end of the last whole entry returned, or the start when none was.
    size_t WholeThrough() const { return m_wholeThrough; }
    // Whether an entry was stepped over as damaged.
    bool SteppedOverDamage() const { return m_damaged; }

private:
    bool wholeAt(size_t at, size_t& end) const;

    const std::vector<BYTE>& m_journal;
    size_t m_at;
    size_t m_wholeThrough = m_at;
    bool m_damaged = false;
    JournalEntryRules m_rules;
};

// Reads fields out of a journal's bytes, each only while they last.
class CJournalReader {
public:
    CJournalReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    bool u32(DWORD& value) { return take(&value, sizeof value); }
    bool bytes(const BYTE*& at, size_t count) {
        if (m_size - m_offset < count) return false;
        at = m_data + m_offset;
        m_offset += count;
        return true;
    }
    // A counted UTF-16 text as AppendLenCString writes it; the null text reads as an empty one.
    bool text(CString& value);
    bool atEnd() const { return m_offset == m_size; }

private:
    bool take(void* out, size_t count) {
        const BYTE* at = nullptr;
        if (!bytes(at, count)) return false;
        std::memcpy(out, at, count);
        return true;
    }
    const BYTE* m_data;
    size_t m_size;
    size_t m_offset = 0;
};
