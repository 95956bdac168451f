// Point-to-point message queues. Their state lives under the kernel lock, so that a wait on a queue handle and a
// read or write through it always see the same queue.
#include "plat/MsgQueue.h"

#include "plat/Errors.h"
#include "plat/KernelObject.h"
#include "plat/LastError.h"
#include "plat/Text.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <unordered_map>
#include <vector>

namespace plat {
namespace {

// Names may hold at most MAX_PATH - 2 characters counting the terminating NUL.
constexpr size_t kMaxQueueNameLength = MAX_PATH - 3;

// Needed ahead because the two types refer to each other. An end shares ownership of its queue,
// while the queue keeps plain pointers to its ends, so a queue lives as long as some end does and
// no ownership cycle arises.
class MsgQueueEnd;

struct Message {
    std::vector<BYTE> bytes;
    bool alert = false;
};

// One queue and the handles' ends attached to it. Every member is under kernelMutex().
class MsgQueue {
public:
    // Limits and flags are copied once and stay const; later handles to the same queue cannot
    // change them.
    MsgQueue(wstring name, const MSGQUEUEOPTIONS& options)
        : m_name(std::move(name)),
          m_flags(options.dwFlags),
          m_maxMessages(options.dwMaxMessages),
          m_maxMessageBytes(options.cbMaxMessage) {}

    const wstring m_name;  // empty for an unnamed queue
    const DWORD m_flags;
    const DWORD m_maxMessages;  // 0: no limit but kUnlimitedMsgQueueBytes
    const DWORD m_maxMessageBytes;

    std::deque<Message> m_messages;
    // Sum of the sizes of all waiting messages. Every push and pop must keep it in step, as it is
    // what bounds a queue without a message limit.
    size_t m_bytes = 0;
    // The highest number of messages that ever waited at once; reading does not lower it.
    DWORD m_peakMessages = 0;
    // Not owned. Each end removes itself in detach() before it is destroyed, so no pointer here
    // dangles.
    std::vector<MsgQueueEnd*> m_ends;
    // Wakes the calls blocked in ReadMsgQueue/WriteMsgQueue; they wait with kernelMutex().
    std::condition_variable m_changed;

    bool allowBroken() const { return (m_flags & MSGQUEUE_ALLOW_BROKEN) != 0; }
    // With a limit of 2 the queue is full once two messages wait; with a limit of 0 it is never
    // full by count.
    bool full() const { return m_maxMessages != 0 && m_messages.size() >= m_maxMessages; }
    // Looking at the front is enough, because an alert is only ever put there, and only when none
    // is there yet.
    bool hasAlert() const { return !m_messages.empty() && m_messages.front().alert; }
    size_t countEnds(bool readers) const;
    // The contents or the set of ends changed: every waiter looks again.
    void changed();
};

// What a queue handle stands for: one side of a queue.
class MsgQueueEnd final : public WaitableObject {
public:
    MsgQueueEnd(std::shared_ptr<MsgQueue> queue, bool reader) : m_queue(std::move(queue)), m_reader(reader) {}
    // Covers an end that is still attached when its last reference goes; after onHandleClosed has
    // detached it there is nothing left to do.
    ~MsgQueueEnd() override {
        std::lock_guard<std::mutex> lock(kernelMutex());
        if (m_attached) detach();
    }

    // A reader's handle is signalled while messages wait, a writer's while there is room. A
    // detached end is never signalled. The writer of a queue without a message limit is signalled
    // all the time it is attached.
    bool isSignalledFor(DWORD) const override {
        if (!m_attached) return false;
        return m_reader ? !m_queue->m_messages.empty() : !m_queue->full();
    }
    // Reading, not waiting, consumes a message.
    Take takeFor(DWORD) override { return Take::Acquired; }

    void onHandleClosed(bool lastHandle) override {
        // Duplicated handles share one end, so it leaves the queue only with the last of them.
        if (!lastHandle) return;
        std::lock_guard<std::mutex> lock(kernelMutex());
        if (m_attached) detach();
    }

    // Under kernelMutex().
    void attach();
    void detach();

    const std::shared_ptr<MsgQueue> m_queue;
    const bool m_reader;
    bool m_attached = false;  // under kernelMutex(); false once its last handle is closed
};

// Named queues that have at least one end. Under kernelMutex().
std::unordered_map<wstring, std::weak_ptr<MsgQueue>>& namedQueues() {
    static auto* queues = new std::unordered_map<wstring, std::weak_ptr<MsgQueue>>;
    return *queues;
}

// Passing true counts the reading ends, false the writing ones.
size_t MsgQueue::countEnds(bool readers) const {
    size_t n = 0;
    for (const MsgQueueEnd* end : m_ends) n += end->m_reader == readers ? 1 : 0;
    return n;
}

// Two kinds of waiters need telling: waits on a handle through stateChanged, and blocked reads and
// writes through the condition variable. Call it under kernelMutex() after the state is updated.
void MsgQueue::changed() {
    for (MsgQueueEnd* end : m_ends) end->stateChanged();
    m_changed.notify_all();
}

void MsgQueueEnd::attach() {
    m_queue->m_ends.push_back(this);
    m_attached = true;
    m_queue->changed();
}

void MsgQueueEnd::detach() {
    MsgQueue& queue = *m_queue;
    // Removed before changed() runs, so that the calls it wakes no longer count this end and can
    // notice that the other side is gone.
    std::erase(queue.m_ends, this);
    m_attached = false;
    if (queue.m_ends.empty() && !queue.m_name.empty()) {
        auto& names = namedQueues();
        auto it = names.find(queue.m_name);
        // The name is freed with the last end, even if messages are still waiting. The comparison
        // makes sure that only this queue's own entry is erased, not that of a newer queue under
        // the same name.
        if (it != names.end() && it->second.lock().get() == &queue) names.erase(it);
    }
    // Also wakes calls still blocked through this very end; they find m_attached false and fail
    // with ERROR_INVALID_HANDLE.
    queue.changed();
}

// A time limit given in milliseconds, INFINITE or 0.
class Deadline {
public:
    explicit Deadline(DWORD timeoutMs)
        : m_timeoutMs(timeoutMs), m_at(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
    bool expired() const {
        if (m_timeoutMs == INFINITE) return false;
        // A limit of 0 has expired from the start, so the caller looks once and never blocks.
        return m_timeoutMs == 0 || std::chrono::steady_clock::now() >= m_at;
    }
    // May return early or without cause, so callers must test their condition again in a loop.
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& changed) const {
        if (m_timeoutMs == INFINITE)
            changed.wait(lock);
        else
            changed.wait_until(lock, m_at);
    }

private:
    DWORD m_timeoutMs;
    std::chrono::steady_clock::time_point m_at;
};

// The last error is set after the insert, so that ERROR_ALREADY_EXISTS reaches the caller together
// with a usable handle.
HANDLE publish(std::shared_ptr<MsgQueueEnd> end, DWORD lastError) {
    HANDLE handle = insertHandle(std::move(end));
    SetLastError(lastError);
    return handle;
}

BOOL fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace
}  // namespace plat

using plat::kernelMutex;

HANDLE CreateMsgQueue(LPCWSTR lpszName, LPMSGQUEUEOPTIONS lpOptions) {
    if (!lpOptions || lpOptions->dwSize < sizeof(MSGQUEUEOPTIONS) || lpOptions->cbMaxMessage == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const plat::wstring name(plat::view(lpszName));
    if (name.size() > plat::kMaxQueueNameLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool reader = lpOptions->bReadAccess != FALSE;
    try {
        // Declared before the lock: an end must never be destroyed while the kernel lock is held.
        std::shared_ptr<plat::MsgQueueEnd> end;
        DWORD result = ERROR_SUCCESS;
        {
            std::lock_guard<std::mutex> lock(kernelMutex());
            std::shared_ptr<plat::MsgQueue> queue;
            if (!name.empty()) {
                auto& names = plat::namedQueues();
                // lock() gives null for an entry whose queue is already gone; such a name counts
                // as free and its entry is overwritten below.
                if (auto it = names.find(name); it != names.end()) queue = it->second.lock();
            }
            if (queue) {
                // The existing queue keeps its own limits and flags; from the options only the
                // access direction is still used.
                result = ERROR_ALREADY_EXISTS;
            } else {
                // Flags are checked only for a new queue, since an existing one ignores them.
                if (lpOptions->dwFlags & ~DWORD{MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN}) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return nullptr;
                }
                queue = std::make_shared<plat::MsgQueue>(name, *lpOptions);
                if (!name.empty()) plat::namedQueues()[name] = queue;
            }
            end = std::make_shared<plat::MsgQueueEnd>(std::move(queue), reader);
            // Attached under the same lock that found or created the queue, so the queue cannot
            // lose its last end and its name in between.
            end->attach();
        }
        return plat::publish(std::move(end), result);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
}

HANDLE OpenMsgQueue(HANDLE hSrcProc, HANDLE hMsgQ, LPMSGQUEUEOPTIONS lpOptions) {
    if (!lpOptions || lpOptions->dwSize < sizeof(MSGQUEUEOPTIONS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto source = plat::lookupHandleAs<plat::MsgQueueEnd>(hMsgQ);
    if (!source) return nullptr;
    try {
        auto end = std::make_shared<plat::MsgQueueEnd>(source->m_queue, lpOptions->bReadAccess != FALSE);
        {
            std::lock_guard<std::mutex> lock(kernelMutex());
            // The source handle may have been closed since the lookup. On this return the lock is
            // released before end is destroyed, which matters because the end's destructor takes
            // the same lock.
            if (!source->m_attached) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            end->attach();
        }
        return plat::publish(std::move(end), ERROR_SUCCESS);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
}

BOOL ReadMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbBufferSize, LPDWORD lpNumberOfBytesRead, DWORD dwTimeout,
                  DWORD* pdwFlags) {
    if (!lpBuffer || cbBufferSize == 0 || !lpNumberOfBytesRead) return plat::fail(ERROR_INVALID_PARAMETER);
    auto end = plat::lookupHandleAs<plat::MsgQueueEnd>(hMsgQ);
    if (!end) return FALSE;
    if (!end->m_reader) return plat::fail(ERROR_ACCESS_DENIED);

    plat::Message message;
    {
        const plat::Deadline deadline(dwTimeout);
        plat::MsgQueue& queue = *end->m_queue;
        std::unique_lock<std::mutex> lock(kernelMutex());
        for (;;) {
            if (!end->m_attached) return plat::fail(ERROR_INVALID_HANDLE);
            // Tested before the check for writers, so messages left behind can still be read after
            // the last writer has closed.
            if (!queue.m_messages.empty()) break;
            // Unless broken queues are allowed, a read with no writer attached fails at once
            // instead of waiting for one.
            if (!queue.allowBroken() && queue.countEnds(false) == 0) return plat::fail(ERROR_PIPE_NOT_CONNECTED);
            if (deadline.expired()) return plat::fail(ERROR_TIMEOUT);
            // The kernel lock is released during the wait, so anything may have changed on return
            // and all tests start over.
            deadline.wait(lock, queue.m_changed);
        }
        message = std::move(queue.m_messages.front());
        queue.m_messages.pop_front();
        // Uses the size of the message just moved out, which leaves the total exact. The change
        // that follows may wake writers waiting for room.
        queue.m_bytes -= message.bytes.size();
        queue.changed();
    }

    // The copy runs outside the kernel lock. The message has already left the queue, so what does
    // not fit is lost: 10 bytes read into a 4-byte buffer deliver 4, report 4 and fail with
    // ERROR_INSUFFICIENT_BUFFER.
    const size_t copied = std::min<size_t>(message.bytes.size(), cbBufferSize);
    if (copied) std::memcpy(lpBuffer, message.bytes.data(), copied);
    *lpNumberOfBytesRead = static_cast<DWORD>(copied);
    if (pdwFlags) *pdwFlags = message.alert ? MSGQUEUE_MSGALERT : 0;
    if (copied < message.bytes.size()) return plat::fail(ERROR_INSUFFICIENT_BUFFER);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WriteMsgQueue(HANDLE hMsgQ, LPVOID lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags) {
    if (!lpBuffer || cbDataSize == 0) return plat::fail(ERROR_INVALID_PARAMETER);
    auto end = plat::lookupHandleAs<plat::MsgQueueEnd>(hMsgQ);
    if (!end) return FALSE;
    if (end->m_reader) return plat::fail(ERROR_ACCESS_DENIED);
    plat::MsgQueue& queue = *end->m_queue;
    // The limit is fixed at creation, so it can be checked before copying.
    if (cbDataSize > queue.m_maxMessageBytes) return plat::fail(ERROR_INSUFFICIENT_BUFFER);

    plat::Message message;
    try {
        const BYTE* data = static_cast<const BYTE*>(lpBuffer);
        // Copied before the lock is taken, so the kernel lock is not held while a large message is
        // allocated and filled.
        message.bytes.assign(data, data + cbDataSize);
    } catch (const std::bad_alloc&) {
        return plat::fail(ERROR_OUTOFMEMORY);
    }

    const plat::Deadline deadline(dwTimeout);
    std::unique_lock<std::mutex> lock(kernelMutex());
    for (;;) {
        if (!end->m_attached) return plat::fail(ERROR_INVALID_HANDLE);
        // Checked before the room in the queue, so a write with no reader attached fails even when
        // there is space, unless broken queues are allowed.
        if (!queue.allowBroken() && queue.countEnds(true) == 0) return plat::fail(ERROR_PIPE_NOT_CONNECTED);
        if (queue.m_maxMessages == 0) {
            // The byte limit is not waited for: a message that would exceed it fails at once,
            // whatever the timeout.
            if (queue.m_bytes + cbDataSize > plat::kUnlimitedMsgQueueBytes) return plat::fail(ERROR_OUTOFMEMORY);
            break;
        }
        if (!queue.full()) break;
        if (deadline.expired()) return plat::fail(ERROR_TIMEOUT);
        deadline.wait(lock, queue.m_changed);
    }
    try {
        // Only one alert waits at a time; it goes before every other message.
        if ((dwFlags & MSGQUEUE_MSGALERT) && !queue.hasAlert()) {
            message.alert = true;
            queue.m_messages.push_front(std::move(message));
        } else {
            // A further alert sent while one is waiting ends up here as an ordinary message, with
            // alert still false, so its reader does not see the flag.
            queue.m_messages.push_back(std::move(message));
        }
    } catch (const std::bad_alloc&) {
        return plat::fail(ERROR_OUTOFMEMORY);
    }
    // Counted only after the push has succeeded, so a failed one leaves the total alone. The size
    // comes from the argument because the message has been moved from.
    queue.m_bytes += cbDataSize;
    queue.m_peakMessages = std::max(queue.m_peakMessages, static_cast<DWORD>(queue.m_messages.size()));
    queue.changed();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// All values are taken under one lock, so message count, peak and numbers of ends belong to the
// same moment.
BOOL GetMsgQueueInfo(HANDLE hMsgQ, LPMSGQUEUEINFO lpInfo) {
    if (!lpInfo || lpInfo->dwSize < sizeof(MSGQUEUEINFO)) return plat::fail(ERROR_INVALID_PARAMETER);
    auto end = plat::lookupHandleAs<plat::MsgQueueEnd>(hMsgQ);
    if (!end) return FALSE;
    const plat::MsgQueue& queue = *end->m_queue;
    std::lock_guard<std::mutex> lock(kernelMutex());
    lpInfo->dwFlags = queue.m_flags;
    lpInfo->dwMaxMessages = queue.m_maxMessages;
    lpInfo->cbMaxMessage = queue.m_maxMessageBytes;
    lpInfo->dwCurrentMessages = static_cast<DWORD>(queue.m_messages.size());
    lpInfo->dwMaxQueueMessages = queue.m_peakMessages;
    lpInfo->wNumReaders = static_cast<WORD>(queue.countEnds(true));
    lpInfo->wNumWriters = static_cast<WORD>(queue.countEnds(false));
    return TRUE;
}

BOOL CloseMsgQueue(HANDLE hMsgQ) {
    // Checked first so that a handle to some other kind of object is refused here rather than
    // closed.
    if (!plat::lookupHandleAs<plat::MsgQueueEnd>(hMsgQ)) return FALSE;
    return CloseHandle(hMsgQ);
}
