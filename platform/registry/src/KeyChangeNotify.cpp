// RegNotifyChangeKeyValue: one change of a key (or of its subtree) signals an event once.
#include "RegistryKey.h"
#include "RegistryNotifier.h"

#include "plat/LastError.h"
#include "plat/Sync.h"

#include <condition_variable>
#include <functional>

namespace plat::reg {
namespace {

// Turns one notification request into a one-shot watch. RegNotifyChangeKeyValue checks the filter
// and the key, notes the number of the store's last change, and hands the Notifier a
// KeyChangeWatch. The notifier's thread later passes that watch the records after the noted
// number; the first one that concerns the key fires a callback, which sets the caller's event or
// wakes the blocked caller. The number must be read before the watch is added, so that a change
// committed between the two steps is still reported.
constexpr DWORD kKnownFilters = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                                REG_NOTIFY_CHANGE_SECURITY;
// Accepted in a filter but without effect on matching: concerns() never tests it.
constexpr DWORD kThreadAgnostic = 0x10000000;

class KeyChangeWatch : public Watch {
public:
    KeyChangeWatch(std::filesystem::path file, const void* owner, int64_t seenUpTo, wstring keyPath, bool subtree,
                   DWORD filter, std::function<void()> signal)
        : Watch(std::move(file), owner, seenUpTo),
          m_keyPath(std::move(keyPath)),
          m_subtree(subtree),
          m_filter(filter),
          m_signal(std::move(signal)) {}

    // Missed records may have concerned this key, so a gap counts as a change. Returning false
    // makes the notifier drop the watch, which keeps it to one firing.
    bool review(std::span<const ChangeRecord> changes, bool missedSome, RegistryStore&) override {
        bool fired = missedSome || std::any_of(changes.begin(), changes.end(),
                                               [&](const ChangeRecord& r) { return concerns(r); });
        if (fired) m_signal();
        return !fired;
    }
    // Closing the key ends the request and signals, so that a waiter does not wait for nothing.
    void ended() override { m_signal(); }

private:
    bool inScope(const wstring& path) const {
        return path == m_keyPath || (m_subtree && isBelow(path, m_keyPath));
    }
    // Losing the watched key itself, or a key above it, fires whatever the filter: a watch on
    // "a\b" ends when "a" is deleted. Deletions further down need the subtree flag and the name
    // filter.
    bool concerns(const ChangeRecord& r) const {
        switch (r.kind) {
        case ChangeKind::KeyDeleted:
            return r.keyPath == m_keyPath || isBelow(m_keyPath, r.keyPath) ||
                   (inScope(r.keyPath) && (m_filter & REG_NOTIFY_CHANGE_NAME));
        case ChangeKind::SubkeyNames:
            return inScope(r.keyPath) && (m_filter & REG_NOTIFY_CHANGE_NAME);
        case ChangeKind::Values:
            return inScope(r.keyPath) && (m_filter & REG_NOTIFY_CHANGE_LAST_SET);
        }
        return false;
    }

    const wstring m_keyPath;
    const bool m_subtree;
    const DWORD m_filter;
    const std::function<void()> m_signal;
};

// The caller's event, held through a handle of our own so that it outlives the caller's handle.
class EventSignal {
public:
    // A failed duplication leaves a null handle, which valid() reports.
    explicit EventSignal(HANDLE event) {
        if (!DuplicateHandle(nullptr, event, nullptr, &m_event, 0, FALSE, DUPLICATE_SAME_ACCESS)) m_event = nullptr;
    }
    ~EventSignal() {
        if (m_event) CloseHandle(m_event);
    }
    bool valid() const { return m_event != nullptr; }
    void signal() const { SetEvent(m_event); }

private:
    HANDLE m_event = nullptr;
};

// What a synchronous request waits on.
struct Rendezvous {
    std::mutex lock;  // guards done
    std::condition_variable changed;
    bool done = false;
    // Setting done under the lock keeps a waiter from missing the wake-up between its test and its
    // sleep.
    void signal() {
        std::lock_guard<std::mutex> g(lock);
        done = true;
        changed.notify_all();
    }
};

}  // namespace
}  // namespace plat::reg

using namespace plat::reg;

LONG RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, HANDLE hEvent, BOOL fAsynchronous) {
    // At least one known filter bit is required; kThreadAgnostic alone is refused.
    if ((dwNotifyFilter & ~(kKnownFilters | kThreadAgnostic)) || !(dwNotifyFilter & kKnownFilters))
        return ERROR_INVALID_PARAMETER;
    if (fAsynchronous && !hEvent) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG rc = resolveKey(hKey, key); rc != ERROR_SUCCESS) return rc;
    if (LONG rc = requireAccess(key, KEY_NOTIFY); rc != ERROR_SUCCESS) return rc;
    int64_t seenUpTo = 0;
    if (LONG rc = key.store->lastChange(seenUpTo); rc != ERROR_SUCCESS) return rc;
    const void* owner = key.object.get();  // a predefined root never closes: its request lasts until it fires

    if (fAsynchronous) {
        // The handle checks may alter the last error, but this call reports only through its
        // result.
        DWORD savedError = GetLastError();
        auto event = std::make_shared<EventSignal>(hEvent);
        bool isEvent = event->valid() && plat::lookupWaitable(hEvent);
        SetLastError(savedError);
        if (!isEvent) return ERROR_INVALID_HANDLE;
        // The owner is passed as a bare address, compared and not followed, so the watch does not
        // keep the key object alive.
        Notifier::instance().add(std::make_shared<KeyChangeWatch>(key.store->file(), owner, seenUpTo, key.ref.path,
                                                                  bWatchSubtree, dwNotifyFilter,
                                                                  [event] { event->signal(); }));
        return ERROR_SUCCESS;
    }
    // Shared with the callback, because the notifier's thread may still be inside signal() when
    // this call returns. hEvent is not used on this path.
    auto rendezvous = std::make_shared<Rendezvous>();
    Notifier::instance().add(std::make_shared<KeyChangeWatch>(key.store->file(), owner, seenUpTo, key.ref.path,
                                                              bWatchSubtree, dwNotifyFilter,
                                                              [rendezvous] { rendezvous->signal(); }));
    std::unique_lock<std::mutex> lock(rendezvous->lock);
    rendezvous->changed.wait(lock, [&] { return rendezvous->done; });
    return ERROR_SUCCESS;
}
