// Posting, sending, retrieving and dispatching window messages.
#include "MessageQueue.h"
#include "NonClient.h"
#include "WindowTable.h"

#include "plat/Errors.h"
#include "plat/Input.h"
#include "plat/LastError.h"
#include "plat/Messages.h"
#include "plat/Tick.h"

#include <chrono>

namespace plat {

// Defined with the input and paint code.
void noteInputTaken(MessageQueue& queue, const MSG& msg);
void routeKeyInput(MessageQueue& queue, MSG& msg);
bool mouseActivationAllows(const MSG& msg);
bool takePaintMessage(MessageQueue& queue, const MessageFilter& filter, MSG& out);
POINT cursorPosition();

namespace {

// Applies to sends with SMTO_ABORTIFHUNG only; isWindowThreadResponsive() takes its limit from its
// caller.
constexpr DWORD kHungAfterMs = 5000;  // as the platform judges a thread that stopped looking at its queue

struct RemoteHandlerSlot {
    std::mutex lock;  // guards handler
    std::shared_ptr<RemoteWindowHandler> handler;
};
// The slot is allocated once and not deleted, so threads still running while the process shuts
// down do not meet a destroyed mutex.
RemoteHandlerSlot& remoteSlot() {
    static RemoteHandlerSlot* slot = new RemoteHandlerSlot;
    return *slot;
}

bool postToQueue(const std::shared_ptr<MessageQueue>& queue, const MSG& msg) {
    KernelLock g;
    // Tested under the same lock as the push, so a message cannot slip into a queue that has just
    // been marked ended.
    if (queue->ended) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // With 9,999 messages waiting one more is accepted; with 10,000 the post fails and the queue
    // stays as it was.
    if (queue->posted.size() >= kMaxPostedMessages) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    queue->posted.push_back(msg);
    queue->arrived(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    return true;
}

// Time and cursor position are those of the post, not of the retrieval; GetMessageTime() and
// GetMessagePos() later report them once the message has been removed.
MSG makeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{hwnd, message, wParam, lParam, GetTickCount(), cursorPosition()};
}

// A thread inside a wait counts as responsive however long it sleeps. Otherwise its last activity
// must be younger than the limit: with 5000, an age of 4999 ms passes and 5000 does not.
// lastActivityMs has to be kept on this same steady clock, in milliseconds.
bool isResponsive(const MessageQueue& queue, DWORD hungAfterMs) {
    using namespace std::chrono;
    const uint64_t now =
        static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    return queue.waitingDepth > 0 || now - queue.lastActivityMs < hungAfterMs;
}

// Takes a posted or input message, or WM_QUIT.
bool takeQueued(MessageQueue& queue, const MessageFilter& filter, bool remove, MSG& out, bool& isInput) {
    std::lock_guard<std::mutex> g(kernelMutex());
    // kRecheckBit survives the mask because timers are not looked at here, so the request to look
    // at them is still open.
    queue.changeBits &= kRecheckBit;  // the thread has looked: nothing counts as new any more
    // The oldest accepted message wins; those the filter refuses keep their place. The erase
    // invalidates the iterator, so the function returns right after it.
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!filter.accepts(*it)) continue;
        out = *it;
        if (remove) queue.posted.erase(it);
        return true;
    }
    for (auto it = queue.input.begin(); it != queue.input.end(); ++it) {
        if (!filter.accepts(*it)) continue;
        out = *it;
        isInput = true;
        if (remove) queue.input.erase(it);
        return true;
    }
    // The quit flag is looked at only when no accepted posted or input message is left, and the
    // filter is not asked. After PostQuitMessage(3) followed by a post that the filter accepts,
    // the posted message comes out first, then WM_QUIT with wParam 3.
    if (queue.quitPosted) {
        out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), POINT{0, 0}};
        if (remove) queue.quitPosted = false;
        return true;
    }
    return false;
}

// One look at the queue, in fixed order: sent messages are run, then posted, input, quit, paint
// and timer messages are tried. The first hit ends the search, so a steady flow of posted messages
// holds back painting and timers.
bool peekFiltered(MSG& out, const MessageFilter& filter, bool remove) {
    MessageQueue& queue = currentQueue();
    for (;;) {
        // Runs with no lock taken here, since window procedures may post or send in turn. It comes
        // first so that what they post is already seen by this look.
        handleIncomingSent(queue);
        bool isInput = false;
        bool found = takeQueued(queue, filter, remove, out, isInput);
        if (found && isInput) routeKeyInput(queue, out);
        // These steps act on input really taken from the queue; a mere peek must not trigger them,
        // or they would run again when the message is removed.
        if (found && isInput && remove) {
            noteInputTaken(queue, out);
            // The message has already left the queue, so going round again drops it and looks for
            // the next one from the start.
            if (!mouseActivationAllows(out)) continue;
            routeNonClientInput(out);
        }
        if (!found) found = takePaintMessage(queue, filter, out);
        if (!found) {
            std::lock_guard<std::mutex> g(kernelMutex());
            found = takeDueTimerLocked(queue, filter, remove, out);
        }
        // A peek without removal leaves the values behind GetMessageTime() and GetMessagePos()
        // alone.
        if (found && remove) {
            queue.lastMessageTime = out.time;
            queue.lastMessagePos = out.pt;
        }
        return found;
    }
}

// Null means no restriction by window, and -1 stands for messages that carry no window, so neither
// is looked up.
bool validFilterWindow(HWND hwnd) {
    if (!hwnd || hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return true;
    return findWindow(hwnd) != nullptr;
}

}  // namespace

// A null handler takes the remote side away. If the slot held the last reference to the old
// handler, its destructor runs under this lock and must not call remoteWindowHandler().
void setRemoteWindowHandler(std::shared_ptr<RemoteWindowHandler> handler) {
    std::lock_guard<std::mutex> g(remoteSlot().lock);
    remoteSlot().handler = std::move(handler);
}

// Returns a counted reference, so callers use the handler outside the lock and it outlives a
// replacement made during their call.
std::shared_ptr<RemoteWindowHandler> remoteWindowHandler() {
    std::lock_guard<std::mutex> g(remoteSlot().lock);
    return remoteSlot().handler;
}

// False also covers a window that is not found or has no queue, not just a thread that stopped
// responding.
bool isWindowThreadResponsive(HWND hwnd, DWORD hungAfterMs) {
    auto window = findWindow(hwnd);
    return window && window->queue && isResponsive(*window->queue, hungAfterMs);
}

bool waitForWindowThreadToSettle(HWND hwnd, DWORD timeoutMs) {
    auto window = findWindow(hwnd);
    if (!window) return false;
    if (window->isDesktop || !window->queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // A thread blocked here could not run out of its own messages, so waiting for itself would not
    // end.
    if (window->threadId == GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    // Sent, so that it reaches a thread whatever it is busy with; the thread answers it only once settled.
    auto request = std::make_shared<SentMessage>();
    request->hwnd = hwnd;
    request->answerWhenSettled = true;
    // Messages sent to the calling thread are still run during the wait, so the other thread can
    // finish work that needs an answer from here.
    return sendAcrossThreads(window->queue, request, timeoutMs, true);
}

// Declared ahead for sendMessageHolding(); the default arguments may appear only once, so the
// definition below leaves them out.
bool sendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs, LRESULT& result,
               std::shared_ptr<void> keepAlive = nullptr, std::function<void()> onAnswered = {});

// Serves local windows only: the remote handler's send has no parameter for keepAlive or
// onAnswered.
bool sendMessageHolding(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        std::shared_ptr<void> keepAlive, LRESULT& result, std::function<void()> onAnswered) {
    if (!isLocalWindowHandle(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return sendLocal(hwnd, message, wParam, lParam, flags, timeoutMs, result, std::move(keepAlive),
                     std::move(onAnswered));
}

// Sends to a local window; false with the last error on failure.
bool sendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs, LRESULT& result,
               std::shared_ptr<void> keepAlive, std::function<void()> onAnswered) {
    WNDPROC proc = nullptr;
    auto window = findWindow(hwnd, &proc);
    if (!window) return false;
    if (window->isDesktop) {
        result = 0;
        return true;
    }
    // A window ends only once its own thread answered its last messages: on that thread the look-up holds for the call.
    if (window->threadId == GetCurrentThreadId()) {
        // A direct call that bypasses the queue: neither the time-out nor the flags have any
        // effect on the caller's own thread.
        result = callFoundProcedure(hwnd, proc, message, wParam, lParam);
        if (onAnswered) onAnswered();
        return true;
    }
    // Judged once, before sending. A thread that stops responding afterwards is caught by
    // timeoutMs alone.
    if ((flags & SMTO_ABORTIFHUNG) && !isResponsive(*window->queue, kHungAfterMs)) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    // Shared, because after a time-out this function returns while the receiving thread may still
    // hold the record.
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->keepAlive = std::move(keepAlive);
    sent->onAnswered = std::move(onAnswered);
    // With SMTO_BLOCK this thread does not run messages sent to it while it waits.
    if (!sendAcrossThreads(window->queue, sent, timeoutMs, !(flags & SMTO_BLOCK))) return false;
    result = sent->result;
    return true;
}

}  // namespace plat

using namespace plat;

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
    // A post returns before the message is handled, so pointers into the caller's memory could be
    // dangling by then.
    if (messageCarriesPointers(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    if (hwnd == HWND_BROADCAST) {
        // Each window gets its own post, and a full queue at one of them does not stop the others;
        // the broadcast reports TRUE regardless.
        for (HWND target : localTopLevelHandles()) PostMessage(target, message, wParam, lParam);
        if (auto remote = remoteWindowHandler()) remote->broadcastPost(message, wParam, lParam);
        return TRUE;
    }
    if (!isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        if (!remote) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return remote->post(hwnd, message, wParam, lParam) ? TRUE : FALSE;
    }
    auto window = findWindow(hwnd);
    if (!window) return FALSE;
    if (window->isDesktop) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return postToQueue(window->queue, makeMsg(hwnd, message, wParam, lParam)) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (messageCarriesPointers(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    // A thread posting to itself gets its queue created here; another thread must already have
    // one, or the post fails.
    auto queue = threadId == GetCurrentThreadId() ? currentQueuePtr() : queueOfThread(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    if (!postToQueue(queue, makeMsg(nullptr, message, wParam, lParam))) {
        // The caller named a thread, not a window, so the error for an ended queue is translated;
        // a full queue keeps ERROR_NOT_ENOUGH_QUOTA.
        if (GetLastError() == ERROR_INVALID_WINDOW_HANDLE) SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    MessageQueue& queue = currentQueue();
    std::lock_guard<std::mutex> g(kernelMutex());
    // A flag rather than a queue entry, so the limit on posted messages does not apply. A second
    // call before WM_QUIT is retrieved only replaces the exit code.
    queue.quitPosted = true;
    queue.quitCode = exitCode;
    queue.arrived(QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
}

// A return of 0 may be the procedure's answer, a failure or a broadcast, whose single answers are
// dropped.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (hwnd == HWND_BROADCAST) {
        for (HWND target : localTopLevelHandles()) sendLocal(target, message, wParam, lParam, SMTO_NORMAL, INFINITE, result);
        if (auto remote = remoteWindowHandler()) remote->broadcastSend(message, wParam, lParam, SMTO_NORMAL, INFINITE);
        return 0;
    }
    if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        if (!remote) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return remote->send(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, result) ? result : 0;
    }
    return sendLocal(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, result) ? result : 0;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           DWORD_PTR* resultOut) {
    LRESULT result = 0;
    bool ok;
    if (hwnd == HWND_BROADCAST) {
        // The time-out applies to each window in turn: with 1000 ms, three windows on threads that
        // do not answer can take about three seconds.
        for (HWND target : localTopLevelHandles()) sendLocal(target, message, wParam, lParam, flags, timeoutMs, result);
        if (auto remote = remoteWindowHandler()) remote->broadcastSend(message, wParam, lParam, flags, timeoutMs);
        result = 0;
        ok = true;
    } else if (hwnd && !isLocalWindowHandle(hwnd)) {
        auto remote = remoteWindowHandler();
        ok = remote && remote->send(hwnd, message, wParam, lParam, flags, timeoutMs, result);
        if (!remote) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    } else {
        ok = sendLocal(hwnd, message, wParam, lParam, flags, timeoutMs, result);
    }
    // On failure *resultOut is left untouched.
    if (!ok) return 0;
    if (resultOut) *resultOut = static_cast<DWORD_PTR>(result);
    return 1;
}

BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Broadcasts and windows that are not local are posted instead, so there the limits of
    // PostMessage() apply.
    if (hwnd == HWND_BROADCAST || (hwnd && !isLocalWindowHandle(hwnd))) return PostMessage(hwnd, message, wParam, lParam);
    auto window = findWindow(hwnd);
    if (!window) return FALSE;
    if (window->threadId == GetCurrentThreadId()) {
        callWindowProcedure(window, message, wParam, lParam);
        return TRUE;
    }
    // Tested only after the same-thread case: that call finishes before returning, so its pointers
    // stay valid.
    if (messageCarriesPointers(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->notifyOnly = true;
    std::lock_guard<std::mutex> g(kernelMutex());
    if (window->queue->ended) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    window->queue->sent.push_back(std::move(sent));
    window->queue->arrived(QS_SENDMESSAGE);
    return TRUE;
}

BOOL InSendMessage() {
    // Asked first so that the mere question does not create a queue.
    if (!currentThreadHasQueue()) return FALSE;
    auto& inbound = currentQueue().inbound;
    // Only the innermost message counts: while an internal task or a notification runs inside a
    // message sent by another thread, the answer is FALSE.
    return !inbound.empty() && !inbound.back()->task && !inbound.back()->notifyOnly;
}

// Answers the innermost sent message early, so its sender can go on while the procedure is still
// running here.
BOOL ReplyMessage(LRESULT result) {
    if (!currentThreadHasQueue()) return FALSE;
    auto& inbound = currentQueue().inbound;
    if (inbound.empty() || inbound.back()->task || inbound.back()->notifyOnly) return FALSE;
    SentMessage* message = inbound.back();
    std::lock_guard<std::mutex> g(kernelMutex());
    if (message->replied) return FALSE;
    message->replied = true;
    message->result = result;
    // Called with kernelMutex() held, so the callback must not lock it again. It runs before
    // stateChanged() wakes the sender.
    if (message->onAnswered) message->onAnswered();
    message->stateChanged();
    return TRUE;
}

// Returns -1 on bad arguments, which a plain truth test takes for success; WM_QUIT gives FALSE
// with msg filled in.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!validFilterWindow(hwnd)) return -1;
    const MessageFilter filter = makeFilter(hwnd, filterMin, filterMax);
    const UINT wakeMask = wakeMaskForFilter(filter);
    for (;;) {
        if (peekFiltered(*msg, filter, true)) return msg->message != WM_QUIT ? TRUE : FALSE;
        // The end of a wait does not promise an accepted message, hence the loop. What arrives
        // between the peek and the wait stays recorded in changeBits, so it is not missed.
        waitWithQueue({}, false, INFINITE, wakeMask, false, &filter, true);
    }
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!validFilterWindow(hwnd)) return FALSE;
    // Only PM_REMOVE is read from removeFlags; other bits have no effect.
    return peekFiltered(*msg, makeFilter(hwnd, filterMin, filterMax), (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a timer that still exists may call its procedure.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        // Window, id and procedure must all match, so a WM_TIMER retrieved before its timer was
        // removed calls nothing.
        bool alive = false;
        {
            MessageQueue& queue = currentQueue();
            std::lock_guard<std::mutex> g(kernelMutex());
            for (const Timer& t : queue.timers)
                alive |= t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
        }
        // Called after the lock is released, as the procedure may itself set timers or post
        // messages.
        if (alive) proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    // Thread messages have no window to go to and are dropped here; a message loop has to handle
    // them before dispatching.
    if (!msg->hwnd) return 0;
    auto window = findWindow(msg->hwnd);
    if (!window || window->isDesktop) return 0;
    return callWindowProcedure(window, msg->message, msg->wParam, msg->lParam);
}

BOOL WaitMessage() {
    waitWithQueue({}, false, INFINITE, QS_ALLINPUT, false, nullptr, true);
    return TRUE;
}

// The low word tells what is in the queue, the high word what is new since the last look. With
// QS_POSTMESSAGE (0x0008) and one fresh post, the first call gives 0x00080008 and a second
// 0x00000008.
DWORD GetQueueStatus(UINT flags) {
    MessageQueue& queue = currentQueue();
    handleIncomingSent(queue);
    std::lock_guard<std::mutex> g(kernelMutex());
    const UINT present = queue.presentBits() & flags;
    const UINT changed = queue.changeBits & flags & QS_ALLINPUT;
    // Clears the news of every kind, including kinds the caller did not ask for in flags.
    queue.changeBits &= kRecheckBit;
    return (static_cast<DWORD>(changed) << 16) | present;
}

DWORD GetMessagePos() {
    const POINT pt = currentQueue().lastMessagePos;
    // Each coordinate keeps its low 16 bits, so callers must read them as signed: (-5, 10) becomes
    // 0x000AFFFB.
    return static_cast<DWORD>(MAKELONG(pt.x, pt.y));
}

LONG GetMessageTime() { return static_cast<LONG>(currentQueue().lastMessageTime); }

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeoutMs, DWORD wakeMask, DWORD flags) {
    // The queue takes one of the wait slots, so one object fewer than MAXIMUM_WAIT_OBJECTS is
    // allowed; a result of WAIT_OBJECT_0 + count means the queue.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<WaitableObject>> objects;
    for (DWORD i = 0; i < count; ++i) {
        // The references held in objects keep them alive through the wait, even if another thread
        // closes a handle meanwhile.
        auto object = lookupHandleAs<WaitableObject>(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }
    // Masking with QS_ALLINPUT keeps kRecheckBit, which is internal, out of a caller's reach.
    return waitWithQueue(objects, (flags & MWMO_WAITALL) != 0, timeoutMs, wakeMask & QS_ALLINPUT,
                         (flags & MWMO_INPUTAVAILABLE) != 0, nullptr, true);
}

// Without MWMO_INPUTAVAILABLE only new arrivals end the wait: messages already seen but left in
// the queue do not, so callers should empty it first.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs, DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, timeoutMs, wakeMask, waitAll ? MWMO_WAITALL : 0);
}
