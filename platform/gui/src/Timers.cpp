// SetTimer and KillTimer. The timers live in the queue of the thread that gets their WM_TIMER.
#include "MessageQueue.h"
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Tick.h"
#include "plat/Timers.h"

#include <algorithm>

namespace plat {
namespace {

// Thread timers get ids of their own, far from the small ids programs give their window timers.
constexpr UINT_PTR kFirstThreadTimerId = 0x7FFF0000;

std::shared_ptr<MessageQueue> queueFor(HWND hwnd) {
    if (!hwnd) return currentQueuePtr();
    auto window = findOrFail(hwnd, kNotTheDesktop);
    if (!window) return nullptr;
    return window->queue;
}

}  // namespace
}  // namespace plat

using namespace plat;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapseMs, TIMERPROC proc) {
    auto queue = queueFor(hwnd);
    if (!queue) return 0;
    elapseMs = std::clamp<UINT>(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    KernelLock g;
    if (queue->ended) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    auto existing = std::find_if(queue->timers.begin(), queue->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == idEvent; });
    UINT_PTR id = idEvent;
    if (existing == queue->timers.end() && !hwnd) {
        id = kFirstThreadTimerId;
        while (std::any_of(queue->timers.begin(), queue->timers.end(),
                           [&](const Timer& t) { return !t.hwnd && t.id == id; }))
            ++id;
    }
    const Timer timer{hwnd, id, elapseMs, proc, tickCount64() + elapseMs};
    if (existing != queue->timers.end()) *existing = timer;
    else queue->timers.push_back(timer);
    // A waiting thread works out its sleep again, when the new timer is due before that sleep ends (the test
    // clock's moves wake the thread anyway; they do not shorten its sleep).
    if (TestClock::installed() || timer.dueMs < queue->sleepsUntilTick) queue->arrived(kRecheckBit);
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent) {
    auto queue = queueFor(hwnd);
    if (!queue) return FALSE;
    std::lock_guard<std::mutex> g(kernelMutex());
    const size_t removed =
        std::erase_if(queue->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == idEvent; });
    if (!removed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
