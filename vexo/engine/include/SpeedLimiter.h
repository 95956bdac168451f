// The download's speed limit, one for all its sections: a token bucket that fills at the limit and holds at most
// a small burst. A section reads only while the bucket is not in debt and pays for what it read, so the sections
// together keep to the limit in every second, whatever their number.
#pragma once

#include "CompactMutex.h"

#include "plat/Types.h"

#include <cstdint>
#include <mutex>

class CSpeedLimiter {
public:
    // The burst the bucket holds, as a share of the limit: 1/50 of a second's bytes.
    static constexpr DWORD kBurstDivisor = 50;
    // A read asks for at most this share of a second's bytes divided among the readers, so reads that start
    // together overshoot by less than that share.
    static constexpr DWORD kReadDivisor = 64;
    // Reads never ask for less than this (or the limit when it is lower): smaller ones would cost more calls
    // than the tightness of a low limit is worth.
    static constexpr DWORD kSmallestRead = 64;

    // Milliseconds of the clock the sections pass in (monotonic, the real time even under a test clock).
    static uint64_t NowMs();

    // Bytes per second; all ones (kNoSpeedLimit) for none. The bucket starts with its burst.
    void SetLimit(DWORD bytesPerSecond, uint64_t nowMs);
    bool IsLimited() const;
    // The sections that read at once, among which a read's allowance is shared.
    void SetReaders(int readers);
    // Milliseconds a reader waits at nowMs before it may read: 0 while the bucket is not in debt.
    DWORD WaitBeforeRead(uint64_t nowMs);
    // The most a read may ask for: all ones without a limit.
    DWORD ReadAllowance() const;
    // Pays for bytes that arrived at nowMs.
    void Take(DWORD bytes, uint64_t nowMs);

private:
    void refill(uint64_t nowMs);
    double burst() const { return static_cast<double>(m_limit) / kBurstDivisor; }

    mutable CCompactMutex m_lock;  // every field below
    DWORD m_limit = 0xFFFFFFFFu;
    int m_readers = 1;
    double m_tokens = 0;  // bytes that may still arrive now; negative: the debt of reads already made
    uint64_t m_lastMs = 0;
};
