// Change notifications of the personal-information volumes. Every commit touches the volume's signal file
// (PimStore.h); inotify wakes this thread, which reads the change log through its own connection and posts one
// notification per change to each window that registered for that database. Without inotify it polls.
#include "PimNotifier.h"

#include "plat/AddressMessages.h"
#include "plat/Errors.h"
#include "plat/LastError.h"
#include "plat/Messages.h"

#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace plat::pim {
namespace {

constexpr int kPollFallbackMs = 250;

// A notification lends its record to the window, so none is ever taken from another process.
const bool kNotificationsStayInTheProcess = (declareAddressMessages({WM_DBNOTIFICATION}), true);

// The notifications posted and not yet freed: CeFreeNotification frees only these, once.
struct Outstanding {
    std::mutex lock;  // guards items
    std::map<CENOTIFICATION*, std::unique_ptr<CENOTIFICATION>> items;
};
Outstanding& outstanding() {
    static Outstanding* table = new Outstanding;  // kept to the end: windows may free late notifications
    return *table;
}

UINT notificationType(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Created:
        return DB_CEOID_CREATED;
    case ChangeKind::Deleted:
        return DB_CEOID_RECORD_DELETED;
    case ChangeKind::Changed:
        break;
    }
    return DB_CEOID_CHANGED;
}

class Watcher {
public:
    static Watcher& instance() {
        static Watcher* watcher = new Watcher;
        return *watcher;
    }

    uint64_t add(const NotifyTarget& target) {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_thread.joinable()) {
            m_stop = false;
            m_thread = std::thread([this] { run(); });
        }
        uint64_t id = m_nextId++;
        m_targets.emplace(id, target);
        if (m_inotify >= 0 && !m_watches.count(target.volumeFile)) {
            int wd = inotify_add_watch(m_inotify, PimStore::signalFile(target.volumeFile).c_str(), IN_MODIFY | IN_CLOSE_WRITE);
            m_watches.emplace(target.volumeFile, wd);
        }
        wake();
        return id;
    }

    void remove(uint64_t id) {
        std::thread ending;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_targets.erase(id);
            if (!m_targets.empty() || !m_thread.joinable()) return;
            m_stop = true;
            ending = std::move(m_thread);
            wake();
        }
        ending.join();
    }

private:
    Watcher() : m_inotify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    void wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    void run() {
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                if (m_stop) break;
                deliverChanges();
            }
            waitForActivity();
        }
        // The thread's connections end with it; the inotify watches stay for the next run.
        m_readers.clear();
    }

    void waitForActivity() {
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        int count = m_inotify >= 0 ? 2 : 1;
        ::poll(fds, count, m_inotify >= 0 ? -1 : kPollFallbackMs);
        char drain[4096];
        while (::read(m_wake, drain, sizeof(uint64_t)) > 0) {
        }
        if (m_inotify >= 0)
            while (::read(m_inotify, drain, sizeof drain) > 0) {
            }
    }

    // Under m_lock.
    void deliverChanges() {
        std::map<std::filesystem::path, std::vector<Change>> changesByFile;
        for (auto& [id, target] : m_targets) {
            auto found = changesByFile.find(target.volumeFile);
            if (found == changesByFile.end()) {
                std::vector<Change> changes;
                readChanges(target.volumeFile, oldestSeen(target.volumeFile), changes);
                found = changesByFile.emplace(target.volumeFile, std::move(changes)).first;
            }
            for (const Change& change : found->second) {
                if (change.seq <= target.seenUpTo) continue;
                target.seenUpTo = change.seq;
                if (change.database == target.database) post(target, change);
            }
        }
    }

    int64_t oldestSeen(const std::filesystem::path& file) const {
        int64_t oldest = INT64_MAX;
        for (const auto& [id, target] : m_targets)
            if (target.volumeFile == file) oldest = std::min(oldest, target.seenUpTo);
        return oldest;
    }

    void readChanges(const std::filesystem::path& file, int64_t since, std::vector<Change>& out) {
        auto& reader = m_readers[file];
        DWORD error = ERROR_SUCCESS;
        if (!reader) reader = PimStore::open(file, false, error);
        if (!reader || reader->changesSince(since, out) != ERROR_SUCCESS) out.clear();
    }

    static void post(const NotifyTarget& target, const Change& change) {
        auto notification = std::make_unique<CENOTIFICATION>();
        notification->dwSize = sizeof(CENOTIFICATION);
        notification->dwParam = target.param;
        notification->uType = notificationType(change.kind);
        notification->guid = target.guid;
        notification->oid = change.record;
        notification->oidParent = change.database;
        CENOTIFICATION* raw = notification.get();
        auto& table = outstanding();
        {
            std::lock_guard<std::mutex> g(table.lock);
            table.items.emplace(raw, std::move(notification));
        }
        if (!PostMessage(target.window, WM_DBNOTIFICATION, 0, reinterpret_cast<LPARAM>(raw))) {
            std::lock_guard<std::mutex> g(table.lock);
            table.items.erase(raw);
        }
    }

    std::mutex m_lock;  // guards m_targets, m_nextId, m_stop, m_thread and m_watches
    std::map<uint64_t, NotifyTarget> m_targets;
    uint64_t m_nextId = 1;
    bool m_stop = false;
    std::thread m_thread;
    std::map<std::filesystem::path, int> m_watches;
    std::map<std::filesystem::path, std::unique_ptr<PimStore>> m_readers;  // the watcher thread's own
    const int m_inotify;  // -1 without inotify: the thread polls
    const int m_wake;     // eventfd that add() and remove() write to
};

}  // namespace

uint64_t addNotifyTarget(const NotifyTarget& target) { return Watcher::instance().add(target); }

void removeNotifyTarget(uint64_t id) { Watcher::instance().remove(id); }

}  // namespace plat::pim

BOOL CeFreeNotification(PCENOTIFYREQUEST request, PCENOTIFICATION notification) {
    auto& table = plat::pim::outstanding();
    std::lock_guard<std::mutex> g(table.lock);
    auto found = table.items.find(notification);
    if (!notification || found == table.items.end() || (request && found->second->dwParam != request->dwParam)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    table.items.erase(found);
    return TRUE;
}
