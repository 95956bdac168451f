// Reading an appended journal entry by entry, stepping over damage.
#include "JournalEntries.h"

#include "DataFile.h"
#include "ListStamp.h"

#include <cstring>

bool CJournalEntries::wholeAt(size_t at, size_t& end) const {
    const size_t size = m_journal.size();
    // Testing at first keeps size - at from wrapping below zero.
    if (at > size || size - at < kJournalEntryHeadBytes) return false;
    DWORD bytes = 0;
    uint64_t hash = 0;
    std::memcpy(&bytes, m_journal.data() + at, sizeof bytes);
    std::memcpy(&hash, m_journal.data() + at + sizeof bytes, sizeof hash);
    if (bytes < m_rules.smallestBody || bytes > m_rules.largestBody) return false;
    if (bytes > size - at - kJournalEntryHeadBytes) return false;
    const BYTE* body = m_journal.data() + at + kJournalEntryHeadBytes;
    // The shape is tried before the hash because Next may call this at every byte after damage,
    // and hashing each candidate body would cost far more.
    if (m_rules.shapeFits && !m_rules.shapeFits(body, bytes)) return false;
    if (HashBytes(body, bytes) != hash) return false;
    end = at + kJournalEntryHeadBytes + bytes;
    return true;
}

// Moves to the next whole entry; false means none is left, and stays so on later calls.
bool CJournalEntries::Next(JournalEntry& entry) {
    const size_t size = m_journal.size();
    if (m_at >= size) return false;
    size_t end = 0;
    size_t damagedAt = 0;
    if (!wholeAt(m_at, end)) {
        // Its length may be the damaged part: every later byte may begin the next whole entry.
        size_t next = m_at + 1;
        while (next < size && !wholeAt(next, end)) ++next;
        // None follows: the broken one was the journal's torn end.
        if (next >= size) {
            // A torn end does not set m_damaged, and m_wholeThrough keeps the end of the last
            // whole entry.
            m_at = size;
            return false;
        }
        // With a broken entry at 24 and the next whole one at 80, damagedAt is 24 and entry.at is
        // 80; damagedAt stays 0 when nothing was skipped.
        damagedAt = m_at;
        m_damaged = true;
        m_at = next;
    }
    entry.at = m_at;
    entry.body = m_at + kJournalEntryHeadBytes;
    entry.end = end;
    entry.damagedAt = damagedAt;
    m_at = m_wholeThrough = end;
    return true;
}

// A null text reads as an empty one; on false, value is unchanged.
bool CJournalReader::text(CString& value) {
    DWORD count = 0;
    if (!u32(count)) return false;
    if (count == kNullTextCount) {
        value.Empty();
        return true;
    }
    const BYTE* chars = nullptr;
    // The count is bounded before it sizes the read and the string.
    if (count > kMaxTextCount || !bytes(chars, static_cast<size_t>(count) * sizeof(WCHAR))) return false;
    plat::wstring text(count, u'\0');
    std::memcpy(text.data(), chars, static_cast<size_t>(count) * sizeof(WCHAR));
    value = CString(std::move(text));
    return true;
}
