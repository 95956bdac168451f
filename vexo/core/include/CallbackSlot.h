// One receiver of a source's events that other threads call: a change of receiver returns only once no other thread
// is still inside the receiver it replaced, so its owner may be freed right after removing it.
#pragma once

#include "plat/Types.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

void DispatchPendingMessages();

// Every listed download holds slots, yet only the few that run are ever called: the slots share a small table of
// locks and condition variables instead of carrying their own, and a thread notes the slots it is inside itself.
namespace callback_slot {

struct Shared {
    std::mutex lock;
    std::condition_variable left;  // a call left one of the slots of this lock
};
// The shared lock and condition of the slot at that address.
Shared& sharedOf(const void* slot);
// The calling thread entered or left the slot's receiver; how many of its calls are inside that slot now.
void noteEntered(const void* slot);
void noteLeft(const void* slot);
unsigned insideHere(const void* slot);

}  // namespace callback_slot

template <class Func>
class CCallbackSlot {
public:
    CCallbackSlot() = default;
    CCallbackSlot(const CCallbackSlot&) = delete;
    CCallbackSlot& operator=(const CCallbackSlot&) = delete;

    // A thread inside the old receiver may be sending to the caller's thread: the wait keeps its messages flowing.
    void Set(Func func, void* context) {
        callback_slot::Shared& shared = callback_slot::sharedOf(this);
        const unsigned own = callback_slot::insideHere(this);
        std::unique_lock hold(shared.lock);
        m_func = func;
        m_context = context;
        while (m_inside > own) {
            hold.unlock();
            DispatchPendingMessages();
            hold.lock();
            shared.left.wait_for(hold, std::chrono::milliseconds(kPumpStepMs), [&] { return m_inside <= own; });
        }
    }

    // Changes the receiver without waiting for calls in progress: for a receiver that finds its subject again at
    // each call, so that a call begun before the change does no harm, and whose changer may hold a lock such a
    // call takes. A call sees the old receiver with its context or the new one with its own, never a mix.
    void Replace(Func func, void* context) {
        std::lock_guard hold(callback_slot::sharedOf(this).lock);
        m_func = func;
        m_context = context;
    }

    bool IsSet() {
        std::lock_guard hold(callback_slot::sharedOf(this).lock);
        return m_func != nullptr;
    }

    // Calls the receiver with the arguments and its context; `none` when there is no receiver.
    template <class... Args>
    int Call(int none, Args... args) {
        Func func;
        void* context;
        if (!enter(func, context)) return none;
        Leave leave{*this};
        return func(args..., context);
    }

    // The same for a receiver that answers nothing.
    template <class... Args>
    void Notify(Args... args) {
        Func func;
        void* context;
        if (!enter(func, context)) return;
        Leave leave{*this};
        func(args..., context);
    }

private:
    static constexpr int kPumpStepMs = 10;

    struct Leave {
        CCallbackSlot& slot;
        ~Leave() { slot.leave(); }
    };

    bool enter(Func& func, void*& context) {
        {
            std::lock_guard hold(callback_slot::sharedOf(this).lock);
            if (!m_func) return false;
            func = m_func;
            context = m_context;
            ++m_inside;
        }
        callback_slot::noteEntered(this);
        return true;
    }

    void leave() {
        callback_slot::noteLeft(this);
        callback_slot::Shared& shared = callback_slot::sharedOf(this);
        std::lock_guard hold(shared.lock);
        --m_inside;
        shared.left.notify_all();
    }

    Func m_func = nullptr;   // under the shared lock
    void* m_context = nullptr;  // under the shared lock
    unsigned m_inside = 0;   // under the shared lock: calls in progress, of every thread
};
