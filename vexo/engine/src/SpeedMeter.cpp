// Speed of a whole download, the slow-connection detector, and the global pause switch.
#include "SpeedMeter.h"

#include "AppLog.h"

#include <atomic>

namespace {

// Turns byte counts into a speed, judges whether a connection has become slow, and keeps one
// process-wide pause value. CSpeedMeter counts bytes in a time window; update closes the window
// once it is long enough and blends its rate into a running mean. IvxSpeed first learns an average
// from its early samples, then counts later ones that fall far below it.
std::atomic<DWORD> g_globalPause{0};

DWORD perSecond(DWORD bytes, DWORD elapsedMs) {
    return static_cast<DWORD>(static_cast<double>(bytes) / elapsedMs * 1000.0);
}

}  // namespace

CSpeedMeter::CSpeedMeter() {
    m_now.Restart();
    m_windowStart.Restart();
}

void CSpeedMeter::AddBytes(DWORD count) {
    std::lock_guard hold(m_lock);
    // An expired window is closed first, so the new bytes count towards the next one.
    update();
    m_dwWindowBytes += count;
}

DWORD CSpeedMeter::GetSpeed() {
    std::lock_guard hold(m_lock);
    update();
    // Until the first window closes there is no mean, so the rate of the open window is given
    // instead.
    if (m_nSlot > 0) return m_dwMean;
    m_now.Restart();
    return windowRate(m_now.Since(m_windowStart));
}

void CSpeedMeter::Reset() {
    std::lock_guard hold(m_lock);
    m_windowStart.Restart();
    m_dwWindowBytes = 0;
    m_nSlot = 0;
    m_dwMean = 0;
    m_nSampleCount = 0;
}

void CSpeedMeter::update() {
    m_now.Restart();
    const DWORD elapsed = m_now.Since(m_windowStart);
    if (elapsed <= kSampleWindowMs) return;
    if (m_nSlot > kWindowSize) {
        // A steady trend: the old mean says nothing about the new level, so it starts afresh.
        if (samplesOnOneSide()) m_nSampleCount = 0;
        m_nSlot = 0;
    }
    const DWORD sample = windowRate(elapsed);
    m_samples[m_nSlot++] = sample;
    if (m_nSampleCount == 0) m_dwMean = sample;
    const double n = ++m_nSampleCount;
    // Each sample weighs 1/n: a mean of 1000 with a fourth sample of 2000 becomes 750 + 500 =
    // 1250.
    m_dwMean = static_cast<DWORD>(m_dwMean * (n - 1) / n + sample / n);
    m_windowStart.Restart();
    m_dwWindowBytes = 0;
}

DWORD CSpeedMeter::windowRate(DWORD elapsedMs) const {
    return elapsedMs == 0 ? 0 : perSecond(m_dwWindowBytes, elapsedMs);
}

bool CSpeedMeter::samplesOnOneSide() const {
    bool allAtLeast = true;
    bool allAtMost = true;
    for (int i = 0; i < kWindowSize; ++i) {
        allAtLeast = allAtLeast && m_samples[i] >= m_dwMean;
        allAtMost = allAtMost && m_samples[i] <= m_dwMean;
    }
    return allAtLeast || allAtMost;
}

void IvxSpeed::AddSample(DWORD current) {
    if (m_nLearned < kLearnSamples) {
        // 64-bit: the learned sum of fast links does not fit in 32 bits.
        const ULONGLONG sum = current + static_cast<ULONGLONG>(m_nLearned) * m_dwAverage;
        m_dwAverage = static_cast<DWORD>(sum / static_cast<ULONGLONG>(m_nLearned + 1));
        ++m_nLearned;
        AppLog().Log(LOG_DEBUG, u"IvxSpeed: speed:%lu avg:%lu", static_cast<DWORD>(m_nLearned), m_dwAverage);
        return;
    }
    AppLog().Log(LOG_DEBUG, u"IvxSpeed: speed avg:%lu, current:%lu ", m_dwAverage, current);
    // Whole-number division: with an average of 1000 and a ratio of 4, a sample of 300 gives 3 and
    // clears the count, while 250 gives 4 and counts as slow. Zero is tested first to avoid
    // dividing by it, and counts as slow.
    if (current != 0 && m_dwAverage / current < static_cast<DWORD>(m_nRatio)) m_nSlowCount = 0;
    else ++m_nSlowCount;
}

void IvxSpeed::Reset() {
    m_dwAverage = 0;
    m_nLearned = 0;
    m_nSlowCount = 0;
}

void IvxSpeed::SetRatio(LONG ratio) {
    // At a ratio of 1 a sample equal to the average would already count as slow, so such values
    // are ignored.
    if (ratio > 1) m_nRatio = ratio;
}

void IvxSpeed::SetLimit(LONG limit) {
    if (limit >= kDefaultLimit) m_nLimit = limit;
}

void SetGlobalPause(DWORD on) { g_globalPause = on; }

DWORD GetGlobalPause() { return g_globalPause; }
