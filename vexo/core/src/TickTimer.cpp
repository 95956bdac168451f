// CTickTimer: stamps of the system tick counter and the time between two of them.
#include "TickTimer.h"

#include "plat/Tick.h"

CTickTimer::CTickTimer() : m_dwStamp(GetTickCount()) {}

DWORD CTickTimer::Restart() {
    m_dwStamp = GetTickCount();
    return m_dwStamp;
}

DWORD CTickTimer::Since(const CTickTimer& other) const {
    // Unsigned subtraction is exact across one wrap of the 32-bit counter.
    return m_dwStamp - other.m_dwStamp;
}
