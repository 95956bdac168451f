// CTickTimer: a millisecond stopwatch on the system tick counter, correct across its 32-bit wrap.
#pragma once

#include "BaseObject.h"

#include "plat/Types.h"

class CTickTimer : public CBaseObject {
public:
    CTickTimer();

    // Stamps the current tick count again and returns it.
    DWORD Restart();
    // Milliseconds from other's stamp to this one's. Callers restart a temporary timer and ask it for the time
    // since a stored one.
    DWORD Since(const CTickTimer& other) const;

private:
    DWORD m_dwStamp;  // a GetTickCount value; a timer belongs to one thread at a time
};
