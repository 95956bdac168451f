// The token bucket of a download's speed limit.
#include "SpeedLimiter.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Holds a download to a byte rate with a bucket of tokens, one for each byte. WaitBeforeRead gives
// the pause that is due, ReadAllowance the size of a read, and Take books the bytes, which may
// push the count below zero. Elapsed time pays that debt back in refill, which relies on its
// caller to hold m_lock.
constexpr DWORD kNoLimit = 0xFFFFFFFFu;

}  // namespace

uint64_t CSpeedLimiter::NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void CSpeedLimiter::SetLimit(DWORD bytesPerSecond, uint64_t nowMs) {
    std::lock_guard hold(m_lock);
    // Setting the same limit again must not hand out a fresh burst.
    if (bytesPerSecond == m_limit) return;
    // A limit of nothing at all would stop the download for good: the least is a byte a second.
    m_limit = std::max<DWORD>(bytesPerSecond, 1);
    m_tokens = m_limit == kNoLimit ? 0 : burst();
    m_lastMs = nowMs;
}

bool CSpeedLimiter::IsLimited() const {
    std::lock_guard hold(m_lock);
    return m_limit != kNoLimit;
}

DWORD CSpeedLimiter::WaitBeforeRead(uint64_t nowMs) {
    std::lock_guard hold(m_lock);
    if (m_limit == kNoLimit) return 0;
    refill(nowMs);
    if (m_tokens >= 0) return 0;
    // Rounded up so the debt is paid when the wait ends: -500 tokens at 1000 bytes a second give
    // 500 ms.
    return static_cast<DWORD>(std::ceil(-m_tokens * 1000.0 / m_limit));
}

void CSpeedLimiter::SetReaders(int readers) {
    std::lock_guard hold(m_lock);
    // ReadAllowance divides by this count, so it stays at 1 or more.
    m_readers = std::max(readers, 1);
}

DWORD CSpeedLimiter::ReadAllowance() const {
    std::lock_guard hold(m_lock);
    if (m_limit == kNoLimit) return kNoLimit;
    const DWORD share = m_limit / kReadDivisor / static_cast<DWORD>(m_readers);
    return std::max(share, std::min(kSmallestRead, m_limit));
}

void CSpeedLimiter::Take(DWORD bytes, uint64_t nowMs) {
    std::lock_guard hold(m_lock);
    if (m_limit == kNoLimit) return;
    refill(nowMs);
    m_tokens -= bytes;
}

void CSpeedLimiter::refill(uint64_t nowMs) {
    // The times are unsigned, so an earlier nowMs would wrap to a huge gain.
    if (nowMs <= m_lastMs) return;
    m_tokens = std::min(burst(), m_tokens + static_cast<double>(nowMs - m_lastMs) * m_limit / 1000.0);
    m_lastMs = nowMs;
}
