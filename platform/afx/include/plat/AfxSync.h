// CCriticalSection: the framework's recursive in-process lock.
#pragma once

#include "plat/Types.h"

#include <mutex>

class CCriticalSection {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // The owning thread may lock again; each Lock needs its Unlock. A critical section has no time-out:
    // Lock(timeout) waits as long as Lock() does, as on the original platform.
    BOOL Lock() {
        m_mutex.lock();
        return TRUE;
    }
    BOOL Lock(DWORD timeoutMs) {
        (void)timeoutMs;
        return Lock();
    }
    BOOL Unlock() {
        m_mutex.unlock();
        return TRUE;
    }

private:
    std::recursive_mutex m_mutex;
};
