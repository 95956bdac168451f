// A wake-up for a thread that looks at its work on a cadence: Notify ends its wait at once, so work that starts
// or ends is seen without waiting out the cadence, which stays the longest wait.
#pragma once

#include "plat/Types.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class CWakeSignal {
public:
    CWakeSignal() = default;
    // Waits for a NotifyAfter still under way on another thread, whose change let this signal's owner go.
    ~CWakeSignal() { std::lock_guard hold(m_lock); }
    CWakeSignal(const CWakeSignal&) = delete;
    CWakeSignal& operator=(const CWakeSignal&) = delete;

    // Called after the state the waiter looks at has changed.
    void Notify() {
        NotifyAfter([] {});
    }

    // Makes the change and wakes the waiter, both under the lock: nothing of the signal is touched once the lock
    // is let go, so a change that lets the waiter destroy the signal's owner may be the owner's last touch.
    template <class Change>
    void NotifyAfter(Change change) {
        std::lock_guard hold(m_lock);
        change();
        m_pending = true;
        m_wake.notify_all();
    }

    // Returns after ms, or at once when Notify came since the last wait.
    void Wait(DWORD ms) {
        std::unique_lock hold(m_lock);
        m_wake.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_pending; });
        m_pending = false;
    }

    // Returns once done() holds; done is asked again at every Notify and at least every stepMs.
    template <class Done>
    void WaitUntil(Done done, DWORD stepMs) {
        std::unique_lock hold(m_lock);
        while (!done()) m_wake.wait_for(hold, std::chrono::milliseconds(stepMs));
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_pending = false;  // under m_lock
};
