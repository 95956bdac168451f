// Per-thread message queues, sent messages between threads, and the wait that pumps sent messages.
#include "MessageQueue.h"

#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Threads.h"
#include "plat/Tick.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace plat {
namespace {

// Gives a thread its message queue on first use and carries calls between threads as SentMessage
// objects. A sender puts its message on the target's sent list and sleeps in waitWithQueue; the
// target takes it in handleIncomingSent, deliver runs the task or window procedure, and complete
// stores the result and wakes the sender. The registry finds queues by thread id through weak
// pointers, while the thread's own holder keeps its queue alive. The sent and posted lists change
// under kernelMutex(), the map under its own lock, and the two locks are taken one after the
// other, not nested.
struct QueueRegistry {
    std::mutex lock;  // guards byThread
    std::map<DWORD, std::weak_ptr<MessageQueue>> byThread;
};
// Allocated once and never deleted, so a thread whose holder is destroyed late in process exit
// still finds a valid lock and map.
QueueRegistry& registry() {
    static QueueRegistry* r = new QueueRegistry;
    return *r;
}

void endQueue(const std::shared_ptr<MessageQueue>& queue);

// Ends the thread's queue when the thread ends: senders waiting on it are released with an error.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    ~QueueHolder() {
        if (queue) endQueue(queue);
    }
};
thread_local QueueHolder t_holder;

// May run twice for a thread, from the exit hook and from the holder's destructor; the ended flag
// makes the second run return at once. Setting ended and emptying the lists in one locked step
// means a sender either has its message failed here or sees ended and does not queue it.
void endQueue(const std::shared_ptr<MessageQueue>& queue) {
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard<std::mutex> g(kernelMutex());
        if (queue->ended) return;
        queue->ended = true;
        pending.swap(queue->sent);
        // Settle waiters have already left the sent list, so they are added here or their senders
        // would not be woken.
        pending.insert(pending.end(), queue->settleWaiters.begin(), queue->settleWaiters.end());
        queue->settleWaiters.clear();
        queue->posted.clear();
        queue->input.clear();
        queue->timers.clear();
        for (auto& message : pending) {
            message->replied = true;
            message->failed = true;
            message->error = ERROR_INVALID_WINDOW_HANDLE;
            message->stateChanged();
        }
    }
    {
        std::lock_guard<std::mutex> g(registry().lock);
        registry().byThread.erase(queue->threadId);
    }
    // Runs with neither lock held and after ended is set, so postTask and sendAcrossThreads
    // already refuse new work while the windows go.
    dropWindowsOfThread(queue->threadId);
}

// The first answer wins: when the sender has timed out and marked the message replied, a late
// result is dropped here. onAnswered runs under the kernel lock, before waiters are told.
void complete(SentMessage& message, LRESULT result, bool failed, DWORD error) {
    KernelLock g;
    if (message.replied) return;
    message.replied = true;
    message.result = result;
    message.failed = failed;
    message.error = error;
    if (message.onAnswered) message.onAnswered();
    message.stateChanged();
}

void deliver(MessageQueue& queue, const std::shared_ptr<SentMessage>& message) {
    // Not answered yet, only parked: answerIfSettledLocked replies once the thread has nothing
    // left to do, or endQueue fails it.
    if (message->answerWhenSettled) {
        std::lock_guard<std::mutex> g(kernelMutex());
        queue.settleWaiters.push_back(message);
        return;
    }
    // Works as a stack: a procedure that itself waits can handle another sent message, which is
    // pushed above this one and popped first. The raw pointer stays valid because the caller holds
    // the message until deliver returns.
    queue.inbound.push_back(message.get());
    LRESULT result = 0;
    bool failed = false;
    DWORD error = 0;
    if (message->task) {
        result = message->task();
    } else {
        // Looked up only now, since the window may have been destroyed while the message waited.
        auto window = findWindow(message->hwnd);
        if (!window || window->threadId != queue.threadId) {
            failed = true;
            error = ERROR_INVALID_WINDOW_HANDLE;
        } else {
            result = callWindowProcedure(window, message->message, message->wParam, message->lParam);
        }
    }
    queue.inbound.pop_back();
    complete(*message, result, failed, error);
}

// Under kernelMutex(): a thread that waits for posted messages with none left, no input and no quit has handled
// everything posted to it, also what that posted in turn; those waiting for this are answered.
void answerIfSettledLocked(MessageQueue& queue, UINT wakeMask) {
    // A wait without QS_POSTMESSAGE, such as the one inside sendAcrossThreads, proves nothing
    // about posted messages, so it answers nobody.
    if (!(wakeMask & QS_POSTMESSAGE) || queue.settleWaiters.empty()) return;
    if (!queue.posted.empty() || !queue.input.empty() || queue.quitPosted) return;
    for (auto& waiter : queue.settleWaiters) {
        waiter->replied = true;
        waiter->stateChanged();
    }
    queue.settleWaiters.clear();
}

// Monotonic time for wait deadlines and activity stamps, kept apart from tickCount64(), which the
// timers go by.
uint64_t steadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// Worked out from what the queue holds now, not from what arrived since the last look. A pending
// quit counts as a posted message, and input that is neither a key nor a mouse move counts as a
// button. Call it under the kernel lock, as the lists are read directly.
UINT MessageQueue::presentBits() const {
    UINT bits = 0;
    if (!posted.empty() || quitPosted) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!sent.empty()) bits |= QS_SENDMESSAGE;
    for (const MSG& m : input) {
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) bits |= QS_KEY;
        else if (m.message == WM_MOUSEMOVE) bits |= QS_MOUSEMOVE;
        else bits |= QS_MOUSEBUTTON;
    }
    if (paintPending) bits |= QS_PAINT;
    const uint64_t now = tickCount64();
    for (const Timer& t : timers)
        if (t.dueMs <= now) bits |= QS_TIMER;
    return bits;
}

// Bits add up until something clears them, so an arrival before the thread sleeps is still noticed
// by its next wait.
void MessageQueue::arrived(UINT bits) {
    changeBits |= bits;
    stateChanged();
}

// Judged against the waitMask and waitForPresent that waitWithQueue sets before sleeping. The
// remembered QS_SENDMESSAGE bit is masked out, so a sent message already handled does not wake the
// thread again.
bool MessageQueue::isSignalledFor(DWORD) const {
    // Sent messages count while they wait, whatever the thread saw before; they are never left unhandled.
    UINT bits = changeBits & ~QS_SENDMESSAGE & (QS_ALLINPUT | kRecheckBit);
    if (waitForPresent) bits |= presentBits();
    if (!sent.empty()) bits |= QS_SENDMESSAGE;
    return (bits & waitMask) != 0;
}

MessageQueue& currentQueue() { return *currentQueuePtr(); }

// The kernel's exit hooks run before a thread's handle is signalled, so whoever waits for a thread finds its
// windows gone; the holder's destructor covers threads that end without them.
void endQueueOfEndingThread() {
    // Searched for in the registry, so a thread that never had a queue does not get one made just
    // to end it.
    std::shared_ptr<MessageQueue> queue;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto it = registry().byThread.find(GetCurrentThreadId());
        if (it != registry().byThread.end()) queue = it->second.lock();
    }
    if (queue) endQueue(queue);
}

std::shared_ptr<MessageQueue> currentQueuePtr() {
    if (!t_holder.queue) {
        // The static's initializer runs once per process, so the hook is added once however many
        // threads create queues.
        static const bool hooked = (addThreadExitHook(endQueueOfEndingThread), true);
        (void)hooked;
        installTimerClockListener();
        auto queue = std::make_shared<MessageQueue>(GetCurrentThreadId());
        queue->lastActivityMs = steadyMs();
        {
            std::lock_guard<std::mutex> g(registry().lock);
            registry().byThread[queue->threadId] = queue;
        }
        t_holder.queue = std::move(queue);
    }
    return t_holder.queue;
}

// Asks without creating a queue, unlike currentQueuePtr().
bool currentThreadHasQueue() { return t_holder.queue != nullptr; }

// Null for a thread with no queue or an ended one. The queue can still end right after this
// returns, so those who add to it check ended again under the lock.
std::shared_ptr<MessageQueue> queueOfThread(DWORD threadId) {
    std::shared_ptr<MessageQueue> queue;
    {
        std::lock_guard<std::mutex> g(registry().lock);
        auto it = registry().byThread.find(threadId);
        if (it != registry().byThread.end()) queue = it->second.lock();
    }
    if (!queue) return nullptr;
    std::lock_guard<std::mutex> g(kernelMutex());
    return queue->ended ? nullptr : queue;
}

// A snapshot of owning pointers, so callers can lock kernelMutex() for each queue after the
// registry lock is released. It may include a queue that has just ended but is not yet erased.
std::vector<std::shared_ptr<MessageQueue>> allQueues() {
    std::vector<std::shared_ptr<MessageQueue>> out;
    std::lock_guard<std::mutex> g(registry().lock);
    for (auto& [id, weak] : registry().byThread)
        if (auto q = weak.lock()) out.push_back(std::move(q));
    return out;
}

void handleIncomingSent(MessageQueue& queue) {
    queue.lastActivityMs = steadyMs();
    for (;;) {
        // One message per locked step; the lock is free during delivery because the procedure may
        // send, post or wait itself. Messages arriving meanwhile are picked up by the next round.
        std::shared_ptr<SentMessage> message;
        {
            std::lock_guard<std::mutex> g(kernelMutex());
            if (queue.sent.empty()) return;
            message = std::move(queue.sent.front());
            queue.sent.pop_front();
            // Set in the same step as the removal, so a sender that times out can tell whether its
            // message is still in the sent list.
            message->started = true;
        }
        deliver(queue, message);
    }
}

// Returns without waiting for the task. True means only that it was queued: if the thread ends
// first, endQueue discards it unrun.
bool postTask(const std::shared_ptr<MessageQueue>& queue, std::function<void()> task) {
    auto message = std::make_shared<SentMessage>();
    message->notifyOnly = true;
    message->task = [task = std::move(task)]() -> LRESULT {
        task();
        return 0;
    };
    KernelLock g;
    if (queue->ended) return false;
    queue->sent.push_back(std::move(message));
    queue->arrived(QS_SENDMESSAGE);
    return true;
}

bool sendAcrossThreads(const std::shared_ptr<MessageQueue>& target, std::shared_ptr<SentMessage> message,
                       DWORD timeoutMs, bool handleOwnSent) {
    {
        KernelLock g;
        if (target->ended) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        target->sent.push_back(message);
        target->arrived(QS_SENDMESSAGE);
    }
    const std::shared_ptr<WaitableObject> objects[] = {message};
    // With a wake mask of 0 only the reply or the timeout ends this wait. When handleOwnSent is
    // set, messages sent to this thread are still run meanwhile, so two threads sending to each
    // other do not block for good.
    const DWORD r = waitWithQueue(objects, false, timeoutMs, 0, false, nullptr, handleOwnSent);
    std::lock_guard<std::mutex> g(kernelMutex());
    // Checked again under the lock, because a reply may land between the timeout and this point;
    // it then counts as answered.
    if (!message->replied) {
        // Not answered in time: a message not yet picked up is withdrawn; one being handled runs on, unheard.
        if (!message->started) std::erase(target->sent, message);
        else std::erase(target->settleWaiters, message);
        message->replied = true;
        message->failed = true;
        message->error = r == WAIT_TIMEOUT ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE;
    }
    if (message->failed) {
        SetLastError(message->error);
        return false;
    }
    return true;
}

// On the queue's own thread fn is called directly and the timeout plays no part. result is written
// only on success. After a timeout, an fn already started keeps running, so what it refers to must
// outlive this call.
bool callOnThread(const std::shared_ptr<MessageQueue>& queue, const std::function<LRESULT()>& fn, LRESULT& result,
                  DWORD timeoutMs) {
    if (!queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (queue->threadId == GetCurrentThreadId()) {
        result = fn();
        return true;
    }
    auto message = std::make_shared<SentMessage>();
    message->task = fn;
    if (!sendAcrossThreads(queue, message, timeoutMs, true)) return false;
    result = message->result;
    return true;
}

// The queue is waited on as one more object after the caller's, so with two objects a return of
// WAIT_OBJECT_0 + 2 means queue input. Wakes that do not match wakeMask are dealt with here and
// the wait goes on.
DWORD waitWithQueue(std::span<const std::shared_ptr<WaitableObject>> objects, bool waitAll, DWORD timeoutMs,
                    UINT wakeMask, bool presentMode, const MessageFilter* timerFilter, bool handleSent) {
    auto queue = currentQueuePtr();
    const DWORD queueIndex = static_cast<DWORD>(objects.size());
    const bool forever = timeoutMs == INFINITE;
    // Fixed once, so extra rounds do not lengthen the wait: with a timeout of 500 and 200 ms spent
    // on sent messages, the next slice is 300.
    const uint64_t deadline = steadyMs() + (forever ? 0 : timeoutMs);
    // A caller that asks for QS_SENDMESSAGE is told of sent messages instead of having them run
    // here.
    const bool runSentHere = handleSent && !(wakeMask & QS_SENDMESSAGE);

    std::vector<std::shared_ptr<WaitableObject>> all(objects.begin(), objects.end());
    all.push_back(queue);

    for (;;) {
        if (runSentHere) handleIncomingSent(*queue);
        const uint64_t now = steadyMs();
        DWORD slice = forever ? INFINITE : static_cast<DWORD>(deadline > now ? deadline - now : 0);
        {
            KernelLock g;
            if (wakeMask & QS_TIMER) {
                // A timer coming due signals nothing by itself, so it is looked for before each
                // sleep. One due in 40 ms cuts a slice of 1000 to 40; under a TestClock the clock
                // listener wakes the queue instead.
                if (auto due = nextTimerDueLocked(*queue, timerFilter)) {
                    const uint64_t tick = tickCount64();
                    if (*due <= tick) return WAIT_OBJECT_0 + queueIndex;
                    if (!TestClock::installed()) slice = std::min<uint64_t>(slice, *due - tick);
                }
            }
            answerIfSettledLocked(*queue, wakeMask);
            // kRecheckBit is in the mask whatever the caller asked for, so a clock change ends the
            // sleep and the timers are looked at again.
            queue->waitMask = wakeMask | kRecheckBit | (handleSent ? QS_SENDMESSAGE : 0);
            queue->waitForPresent = presentMode;
            queue->sleepsUntilTick = slice == INFINITE ? UINT64_MAX : tickCount64() + slice;
        }
        ++queue->waitingDepth;
        const DWORD r = waitForObjects(all, waitAll, slice);
        --queue->waitingDepth;
        queue->lastActivityMs = steadyMs();
        if (r == WAIT_FAILED) return r;
        if (r == WAIT_TIMEOUT) {
            // A slice shortened for a timer is not the caller's timeout; the next round finds the
            // timer due and returns it.
            if (!forever && steadyMs() >= deadline) return WAIT_TIMEOUT;
            continue;
        }
        const DWORD index = r >= WAIT_ABANDONED_0 ? r - WAIT_ABANDONED_0 : r - WAIT_OBJECT_0;
        if (index != queueIndex || waitAll) return r;
        bool wanted;
        {
            std::lock_guard<std::mutex> g(kernelMutex());
            const UINT bits = (presentMode ? queue->presentBits() : 0) | (queue->changeBits & ~QS_SENDMESSAGE) |
                              (queue->sent.empty() ? 0 : QS_SENDMESSAGE);
            // Cleared once seen, or the next sleep would end at once. The bit is not part of the
            // wanted test, so the caller does not hear of it.
            queue->changeBits &= ~kRecheckBit;
            wanted = (bits & wakeMask & QS_ALLINPUT) != 0;
        }
        if (wanted) return r;
    }
}

MessageFilter makeFilter(HWND hwnd, UINT min, UINT max) {
    MessageFilter filter;
    filter.min = min;
    filter.max = max;
    // The handle -1 asks for messages posted to the thread itself, with no window.
    if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        filter.threadOnly = true;
        return filter;
    }
    filter.hwnd = hwnd;
    if (hwnd) {
        std::lock_guard<std::mutex> g(windowLock());
        if (Window* w = findLocked(hwnd)) {
            // The subtree is gathered once, so child windows created later are not covered by this
            // filter.
            std::vector<Window*> tree;
            collectSubtreeLocked(w, tree);
            for (Window* t : tree) filter.windows.insert(t->handle);
        } else {
            // A handle that no longer exists still narrows the filter to itself, rather than
            // letting messages of other windows through.
            filter.windows.insert(hwnd);
        }
    }
    return filter;
}

// A range of 0 to 0 means no limit. A filter for WM_TIMER alone gives QS_TIMER plus the sent and
// posted bits, so keys, mouse and painting do not wake the thread.
UINT wakeMaskForFilter(const MessageFilter& filter) {
    if (filter.min == 0 && filter.max == 0) return QS_ALLINPUT;
    UINT mask = QS_SENDMESSAGE;
    auto overlaps = [&](UINT lo, UINT hi) { return filter.min <= hi && filter.max >= lo; };
    if (overlaps(WM_KEYFIRST, WM_KEYLAST)) mask |= QS_KEY;
    if (overlaps(WM_MOUSEFIRST, WM_MOUSELAST)) mask |= QS_MOUSE;
    if (overlaps(WM_PAINT, WM_PAINT)) mask |= QS_PAINT;
    if (overlaps(WM_TIMER, WM_TIMER)) mask |= QS_TIMER;
    mask |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;  // posted messages may carry any number, and WM_QUIT always comes
    return mask;
}

// The result may lie in the past, which means the timer is due now; it is empty when no timer
// passes the filter. A null filter lets every timer through.
std::optional<uint64_t> nextTimerDueLocked(const MessageQueue& queue, const MessageFilter* filter) {
    std::optional<uint64_t> earliest;
    for (const Timer& t : queue.timers) {
        if (filter && !(filter->acceptsNumber(WM_TIMER) && filter->acceptsWindow(t.hwnd))) continue;
        if (!earliest || t.dueMs < *earliest) earliest = t.dueMs;
    }
    return earliest;
}

// Picks the longest overdue timer, the first in the list on a tie. With an interval of 100, a
// timer due at 1000 and taken at 1350 is next due at 1450. Without remove it stays due, so the
// next look finds it again.
bool takeDueTimerLocked(MessageQueue& queue, const MessageFilter& filter, bool remove, MSG& out) {
    if (!filter.acceptsNumber(WM_TIMER)) return false;
    const uint64_t now = tickCount64();
    Timer* chosen = nullptr;
    for (Timer& t : queue.timers) {
        if (t.dueMs > now || !filter.acceptsWindow(t.hwnd)) continue;
        if (!chosen || t.dueMs < chosen->dueMs) chosen = &t;
    }
    if (!chosen) return false;
    out = MSG{chosen->hwnd, WM_TIMER, chosen->id, reinterpret_cast<LPARAM>(chosen->proc),
              static_cast<DWORD>(now), POINT{0, 0}};
    // However many periods passed, one WM_TIMER; the next period starts now.
    if (remove) chosen->dueMs = now + chosen->intervalMs;
    return true;
}

// Registered once per process. When the test clock reports a change, queues with timers get the
// recheck bit, and their sleeping threads compare due times again in waitWithQueue.
void installTimerClockListener() {
    static const int id = TestClock::addListener([] {
        for (auto& queue : allQueues()) {
            std::lock_guard<std::mutex> g(kernelMutex());
            if (!queue->timers.empty()) queue->arrived(kRecheckBit);
        }
    });
    (void)id;
}

}  // namespace plat
