// CCritSec: a plain critical section (one guards the choice of a unique local file name).
#pragma once

#include "plat/Sync.h"

class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_section); }
    virtual ~CCritSec() { DeleteCriticalSection(&m_section); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};
