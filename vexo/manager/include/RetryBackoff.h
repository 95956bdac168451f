// The wait before each further try of a write that keeps failing: the first, then twice as long after each further
// failure up to the most, and the first again once a try worked. Space that comes back is used within seconds, and
// a disk that stays full is not hammered.
#pragma once

#include "plat/Types.h"

#include <algorithm>

class CRetryBackoff {
public:
    CRetryBackoff(DWORD firstMs, DWORD mostMs) { SetDelays(firstMs, mostMs); }

    void SetDelays(DWORD firstMs, DWORD mostMs) {
        m_first = m_next = firstMs;
        m_most = std::max(firstMs, mostMs);
    }
    // A try failed: the wait before the next one.
    DWORD Failed() {
        const DWORD wait = m_next;
        m_next = m_next > m_most / 2 ? m_most : m_next * 2;
        return wait;
    }
    // A try worked: the next failure waits the first delay again.
    void Worked() { m_next = m_first; }

private:
    DWORD m_first = 0;
    DWORD m_next = 0;
    DWORD m_most = 0;
};
