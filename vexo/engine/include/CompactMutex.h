// A mutex of four bytes for the fields of objects that a downloads list holds by the thousand, where a std::mutex
// takes forty: uncontended, locking and unlocking are one atomic operation each; a waiter sleeps on the word.
#pragma once

#include <atomic>
#include <cstdint>

class CCompactMutex {
public:
    CCompactMutex() = default;
    CCompactMutex(const CCompactMutex&) = delete;
    CCompactMutex& operator=(const CCompactMutex&) = delete;

    void lock() {
        std::uint32_t state = kFree;
        if (m_state.compare_exchange_strong(state, kHeld, std::memory_order_acquire)) return;
        // Taken: say that a thread waits, so that the holder's unlock wakes one, and sleep until it is free.
        if (state != kContended) state = m_state.exchange(kContended, std::memory_order_acquire);
        while (state != kFree) {
            m_state.wait(kContended, std::memory_order_relaxed);
            state = m_state.exchange(kContended, std::memory_order_acquire);
        }
    }

    bool try_lock() {
        std::uint32_t state = kFree;
        return m_state.compare_exchange_strong(state, kHeld, std::memory_order_acquire);
    }

    // The wake goes by the word's address only, so the owner may destroy the mutex once another thread holds it.
    void unlock() {
        if (m_state.exchange(kFree, std::memory_order_release) == kContended) m_state.notify_one();
    }

private:
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kContended = 2;  // held, and a thread may wait for it
    std::atomic<std::uint32_t> m_state{kFree};
};
