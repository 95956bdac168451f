// Holds a CCritSec for a scope, or until Unlock.
#pragma once

#include "CritSec.h"

class CCritSecGuard {
public:
    explicit CCritSecGuard(CCritSec& section) : m_section(&section) { section.Enter(); }
    ~CCritSecGuard() { Unlock(); }
    CCritSecGuard(const CCritSecGuard&) = delete;
    CCritSecGuard& operator=(const CCritSecGuard&) = delete;

    // Leaves the section early; the guard then does nothing more.
    void Unlock() {
        if (m_section) m_section->Leave();
        m_section = nullptr;
    }

private:
    CCritSec* m_section;
};
