// The pace of a download: CSpeedMeter measures the bytes per second of the whole download, IvxSpeed notices a
// section that stays far below its own normal speed, and the process-wide pause switch holds every section to
// one byte per read window.
#pragma once

#include "BaseObject.h"
#include "CompactMutex.h"
#include "TickTimer.h"

#include "plat/Types.h"

#include <mutex>

class CSpeedMeter : public CBaseObject {
public:
    // Samples of the trend check.
    static constexpr int kWindowSize = 5;
    // A sample window lasts longer than this.
    static constexpr DWORD kSampleWindowMs = 1000;

    CSpeedMeter();
    ~CSpeedMeter() override = default;

    // Every section worker adds each chunk it writes.
    void AddBytes(DWORD count);
    // The running mean once a sample has been stored since the last Reset, else the rate of the current window.
    DWORD GetSpeed();
    void Reset();

private:
    // Under m_lock: closes the window when it has lasted long enough and folds its rate into the mean.
    void update();
    // Under m_lock: bytes of the current window per second.
    DWORD windowRate(DWORD elapsedMs) const;
    // Under m_lock: whether the stored samples all lie on one side of the mean.
    bool samplesOnOneSide() const;

    CCompactMutex m_lock;  // every field below; workers add while the job and the window thread read
    LONG m_nSampleCount = 0;
    DWORD m_dwMean = 0;
    DWORD m_samples[10] = {};
    LONG m_nSlot = 0;
    CTickTimer m_now;
    CTickTimer m_windowStart;
    DWORD m_dwWindowBytes = 0;
};

// The slow-connection detector of one section worker: it learns the section's average speed over its first
// samples, then counts samples far below it; IsSlow trips once that count passes the limit. One worker owns it.
class IvxSpeed : public CBaseObject {
public:
    static constexpr int kLearnSamples = 20;
    static constexpr LONG kDefaultRatio = 3;
    static constexpr LONG kDefaultLimit = 60;
    // The limit of a section whose source does not restart slow connections.
    static constexpr LONG kNoLimit = 0x7FFFFFFF;

    IvxSpeed() = default;

    void AddSample(DWORD current);
    bool IsSlow() const { return m_nSlowCount > m_nLimit; }
    void Reset();
    // Kept only when above 1.
    void SetRatio(LONG ratio);
    // Kept only when 60 or more.
    void SetLimit(LONG limit);

    DWORD GetAverage() const { return m_dwAverage; }
    LONG GetSlowCount() const { return m_nSlowCount; }

private:
    DWORD m_dwAverage = 0;
    LONG m_nLearned = 0;
    LONG m_nSlowCount = 0;
    LONG m_nRatio = kDefaultRatio;
    LONG m_nLimit = kDefaultLimit;
};

// The "Pause All" switch of the main view and the scheduler: while it is on, every section moves one byte per
// read window and keeps its connection.
void SetGlobalPause(DWORD on);
DWORD GetGlobalPause();
