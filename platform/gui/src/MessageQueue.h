// Internal: the message queue every thread gets on first use, the sent-message record, and the wait that
// every blocking call of the window system goes through.
#pragma once

#include "plat/GuiTypes.h"
#include "plat/KernelObject.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace plat {

// Not a queue status bit of the platform: wakes a waiting thread so that it looks at its timers again.
constexpr UINT kRecheckBit = 0x8000;
// Windows caps a queue at this many posted messages.
constexpr size_t kMaxPostedMessages = 10000;

// A message sent from another thread (or an internal call to run on the window's thread). Waitable: it is
// signalled once answered.
class SentMessage : public WaitableObject {
public:
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> task;  // runs instead of the window procedure
    bool notifyOnly = false;        // nobody waits for the answer
    bool answerWhenSettled = false; // answered once the thread has run out of posted and input messages
    std::shared_ptr<void> keepAlive;  // what lParam points into, when the sender cannot keep it
    // Run on the receiving thread under kernelMutex() as the procedure's answer is given, before that thread goes
    // on: a sender that passes the answer further learns it owes it before the process can end.
    std::function<void()> onAnswered;

    // under kernelMutex()
    bool started = false;
    bool replied = false;
    bool failed = false;
    DWORD error = 0;
    LRESULT result = 0;

    bool isSignalledFor(DWORD) const override { return replied; }
    Take takeFor(DWORD) override { return Take::Acquired; }
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT intervalMs = 0;
    TIMERPROC proc = nullptr;
    uint64_t dueMs = 0;
};

// Which messages a GetMessage/PeekMessage call accepts.
struct MessageFilter {
    HWND hwnd = nullptr;
    bool threadOnly = false;                  // hwnd was (HWND)-1
    std::unordered_set<HWND> windows;         // hwnd and its descendants, when hwnd is given
    UINT min = 0;
    UINT max = 0;

    bool acceptsNumber(UINT message) const { return (min == 0 && max == 0) || (message >= min && message <= max); }
    bool acceptsWindow(HWND target) const {
        if (threadOnly) return target == nullptr;
        if (!hwnd) return true;
        return windows.count(target) != 0;
    }
    bool accepts(const MSG& msg) const { return acceptsNumber(msg.message) && acceptsWindow(msg.hwnd); }
};
MessageFilter makeFilter(HWND hwnd, UINT min, UINT max);
UINT wakeMaskForFilter(const MessageFilter& filter);

class MessageQueue : public WaitableObject {
public:
    explicit MessageQueue(DWORD threadId) : threadId(threadId) {}
    const DWORD threadId;

    // under kernelMutex()
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<std::shared_ptr<SentMessage>> settleWaiters;  // delivered, answered at the next settled wait
    bool quitPosted = false;
    int quitCode = 0;
    bool paintPending = false;   // some window of the thread may have something to paint
    UINT changeBits = 0;         // what arrived since the thread last looked
    UINT waitMask = 0;           // what the thread's current wait is for
    bool waitForPresent = false; // MWMO_INPUTAVAILABLE: what is there counts, not only what is new
    // When the thread's last wait ends by itself (its time-out or its first timer), on the tick clock; stale
    // while the thread runs, which costs at most a needless look.
    uint64_t sleepsUntilTick = 0;
    std::vector<Timer> timers;
    bool ended = false;

    // Under kernelMutex(): the kinds of messages that are in the queue now.
    UINT presentBits() const;
    // Under kernelMutex(): records an arrival and wakes the thread.
    void arrived(UINT bits);

    bool isSignalledFor(DWORD) const override;
    Take takeFor(DWORD) override { return Take::Acquired; }

    // Liveness, read by other threads.
    std::atomic<uint64_t> lastActivityMs{0};
    std::atomic<int> waitingDepth{0};

    // under windowLock()
    HWND focus = nullptr;
    HWND active = nullptr;

    // Owner thread only.
    std::vector<SentMessage*> inbound;  // sent messages being handled, innermost last
    DWORD lastMessageTime = 0;
    POINT lastMessagePos{0, 0};
    BYTE keyState[256] = {};
};

// The calling thread's queue, created on first use.
MessageQueue& currentQueue();
std::shared_ptr<MessageQueue> currentQueuePtr();
// The queue of a thread, or null when the thread has none or has ended.
std::shared_ptr<MessageQueue> queueOfThread(DWORD threadId);
std::vector<std::shared_ptr<MessageQueue>> allQueues();
// Whether the calling thread already has a queue (without creating one).
bool currentThreadHasQueue();

// Runs every message waiting to be sent to this thread.
void handleIncomingSent(MessageQueue& queue);

// Posts an internal call to run on the queue's thread at its next look at the queue.
bool postTask(const std::shared_ptr<MessageQueue>& queue, std::function<void()> task);
// Runs fn on the thread of the queue and waits for it (handling this thread's sent messages meanwhile).
// false with ERROR_INVALID_WINDOW_HANDLE when that thread has ended, or ERROR_TIMEOUT when it did not answer in
// time (fn may still run later, so it must own what it touches).
bool callOnThread(const std::shared_ptr<MessageQueue>& queue, const std::function<LRESULT()>& fn, LRESULT& result,
                  DWORD timeoutMs = INFINITE);

// Sends to a queue of another thread and waits. Returns false with the last error on failure or time-out.
bool sendAcrossThreads(const std::shared_ptr<MessageQueue>& target, std::shared_ptr<SentMessage> message,
                       DWORD timeoutMs, bool handleOwnSent);

// The one wait of the window system: the objects, plus this thread's queue for wakeMask. Returns
// WAIT_OBJECT_0 + i for an object, WAIT_OBJECT_0 + objects.size() for the queue, WAIT_TIMEOUT or WAIT_FAILED.
// With handleSent, messages sent to this thread are run during the wait (unless wakeMask asks to see them).
DWORD waitWithQueue(std::span<const std::shared_ptr<WaitableObject>> objects, bool waitAll, DWORD timeoutMs,
                    UINT wakeMask, bool presentMode, const MessageFilter* timerFilter, bool handleSent);

// Under kernelMutex(): the earliest due time of a timer the filter accepts.
std::optional<uint64_t> nextTimerDueLocked(const MessageQueue& queue, const MessageFilter* filter);
// Under kernelMutex(): takes a due timer as a WM_TIMER message.
bool takeDueTimerLocked(MessageQueue& queue, const MessageFilter& filter, bool remove, MSG& out);
// The test clock moved: wake the threads that have timers.
void installTimerClockListener();

}  // namespace plat
