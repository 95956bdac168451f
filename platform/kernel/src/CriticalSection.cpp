// Critical sections: recursive locks that remember their holder, so that a leave by another thread cannot
// release someone else's hold.
#include "plat/Sync.h"

#include <atomic>
#include <mutex>

namespace plat {
namespace {

class CriticalSectionLock {
public:
    void enter() {
        const DWORD self = GetCurrentThreadId();
        if (m_holder.load() == self) {
            ++m_depth;
            return;
        }
        m_mutex.lock();
        hold(self);
    }

    bool tryEnter() {
        const DWORD self = GetCurrentThreadId();
        if (m_holder.load() == self) {
            ++m_depth;
            return true;
        }
        if (!m_mutex.try_lock()) return false;
        hold(self);
        return true;
    }

    void leave() {
        if (m_holder.load() != GetCurrentThreadId()) return;
        if (--m_depth > 0) return;
        m_holder.store(noHolder);
        m_mutex.unlock();
    }

private:
    static constexpr DWORD noHolder = 0;

    void hold(DWORD self) {
        m_holder.store(self);
        m_depth = 1;
    }

    std::mutex m_mutex;
    // Only the holder writes m_holder, so a thread that reads its own id there holds the section.
    std::atomic<DWORD> m_holder{noHolder};
    DWORD m_depth = 0;  // written and read only by the holder, under m_mutex
};

CriticalSectionLock& lockOf(LPCRITICAL_SECTION section) {
    return *static_cast<CriticalSectionLock*>(section->LockImpl);
}

}  // namespace
}  // namespace plat

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    section->LockImpl = new plat::CriticalSectionLock;  // owned by the section until DeleteCriticalSection
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<plat::CriticalSectionLock*>(section->LockImpl);
    section->LockImpl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    plat::lockOf(section).enter();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return plat::lockOf(section).tryEnter() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    plat::lockOf(section).leave();
}
