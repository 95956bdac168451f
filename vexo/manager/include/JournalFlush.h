// When a journal's appends reach the disk itself. An append is in the system's cache at once, so a kill of the
// program loses none of it; forcing it to the disk costs far more than the append, and a queue of short downloads
// appends every few milliseconds: one flush covers what was appended over up to kJournalFlushDelayMs. A power cut
// within that time finds the journal as it was before those appends (a torn append ends it where it tears).
#pragma once

#include "plat/Types.h"

#include <chrono>
#include <optional>

inline constexpr ULONGLONG kJournalFlushDelayMs = 1000;

// Since when a journal holds appends not yet forced to the disk.
class CUnflushedAppends {
public:
    void Appended() {
        if (!m_since) m_since = std::chrono::steady_clock::now();
    }
    void Flushed() { m_since.reset(); }
    bool Any() const { return m_since.has_value(); }
    // Once the appends have stopped (the caller's proof: the list's save appended nothing, the records' burst ended
    // with none since the last) no later append will share the flush; otherwise the oldest must have waited the delay.
    bool Due(bool appendsStopped) const {
        return m_since && (appendsStopped || std::chrono::steady_clock::now() - *m_since >= m_delay);
    }
    void SetDelay(std::chrono::milliseconds delay) { m_delay = delay; }

private:
    std::optional<std::chrono::steady_clock::time_point> m_since;
    std::chrono::milliseconds m_delay{kJournalFlushDelayMs};
};
