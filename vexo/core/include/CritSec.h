// CCritSec: a plain critical section (one guards the choice of a unique local file name). It is recursive, and a
// leave by a thread that does not hold it is ignored. Every listed download's engine holds several, so one lives
// in its own few bytes: entering a free section is one atomic step, and a waiter sleeps on the section's word.
#pragma once

#include "plat/KernelObject.h"
#include "plat/Types.h"

#include <atomic>
#include <cstdint>

class CCritSec {
public:
    CCritSec() = default;
    virtual ~CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Enter() {
        const DWORD self = GetCurrentThreadId();
        if (m_holder.load(std::memory_order_relaxed) == self) {
            ++m_depth;
            return;
        }
        lockWord();
        m_holder.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    void Leave() {
        if (m_holder.load(std::memory_order_relaxed) != GetCurrentThreadId()) return;
        if (--m_depth > 0) return;
        m_holder.store(kNoHolder, std::memory_order_relaxed);
        // The wake goes by the word's address only: the next holder may destroy the section at once.
        if (m_word.exchange(kFree, std::memory_order_release) == kContended) m_word.notify_one();
    }

private:
    static constexpr DWORD kNoHolder = 0;
    static constexpr std::uint32_t kFree = 0;
    static constexpr std::uint32_t kHeld = 1;
    static constexpr std::uint32_t kContended = 2;  // held, and a thread may wait for it

    void lockWord() {
        std::uint32_t state = kFree;
        if (m_word.compare_exchange_strong(state, kHeld, std::memory_order_acquire)) return;
        if (state != kContended) state = m_word.exchange(kContended, std::memory_order_acquire);
        while (state != kFree) {
            m_word.wait(kContended, std::memory_order_relaxed);
            state = m_word.exchange(kContended, std::memory_order_acquire);
        }
    }

    std::atomic<std::uint32_t> m_word{kFree};
    // Only the holder writes its id here, so a thread that reads its own id holds the section.
    std::atomic<DWORD> m_holder{kNoHolder};
    int m_depth = 0;  // the holder's only
};
