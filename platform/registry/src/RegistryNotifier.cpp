// The watcher thread. Every committed change touches the store's signal file; inotify on that file wakes the
// thread in whatever process watches, which then reads the change log from where each registration left off.
// Without inotify, or should an event be lost, the thread also looks once in a while on its own.
#include "RegistryNotifier.h"

#include "plat/Errors.h"
#include "plat/Threads.h"

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace plat::reg {
namespace {

// With inotify on every store's signal file the thread sleeps until a change; the rare look of its own is only a
// safety net. A signal file not watched yet (not made yet, or replaced) is looked for each second.
constexpr int kSafetyPollMs = 60000;
constexpr int kUnwatchedFilePollMs = 1000;
constexpr int kPlainPollMs = 100;  // without inotify

void drain(int fd) {
    if (fd < 0) return;
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

std::atomic<Notifier*> g_created{nullptr};  // set once the notifier exists

}  // namespace

Notifier& Notifier::instance() {
    static Notifier* notifier = [] {
        auto* made = new Notifier;  // lives to the end: registrations may outlast static objects
        g_created.store(made);
        return made;
    }();
    return *notifier;
}

void Notifier::removeOwnedByIfAny(const void* owner) {
    // Closing a key must not bring up the notifier's descriptors in a process that never watched anything.
    if (Notifier* notifier = g_created.load()) notifier->removeOwnedBy(owner);
}

Notifier::Notifier()
    : m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

uint64_t Notifier::add(std::shared_ptr<Watch> watch) {
    std::lock_guard<std::mutex> g(m_lock);
    uint64_t id = m_nextId++;
    m_watches.emplace(id, std::move(watch));
    ensureThread();
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    return id;
}

void Notifier::ensureThread() {
    if (m_running) return;
    m_running = true;
    // It ends by itself once nothing is watched.
    startDetachedThread([this] {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_thread = std::this_thread::get_id();
        }
        run();
    });
}

void Notifier::remove(uint64_t id) {
    std::unique_lock<std::mutex> lock(m_lock);
    endWatch(id, lock);
}

void Notifier::removeOwnedBy(const void* owner) {
    std::unique_lock<std::mutex> lock(m_lock);
    std::vector<uint64_t> owned;
    for (auto& [id, watch] : m_watches)
        if (watch->owner() == owner) owned.push_back(id);
    for (uint64_t id : owned) endWatch(id, lock);
}

void Notifier::endWatch(uint64_t id, std::unique_lock<std::mutex>& lock) {
    auto it = m_watches.find(id);
    if (it == m_watches.end()) return;
    auto watch = std::move(it->second);
    m_watches.erase(it);
    watch->m_removed.store(true);
    // From inside its own review() there is nothing to wait for; from elsewhere, let a running one finish.
    if (std::this_thread::get_id() != m_thread) m_reviewDone.wait(lock, [&] { return m_reviewing != id; });
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    lock.unlock();
    watch->ended();
    watch.reset();
    lock.lock();
}

void Notifier::run() {
    for (;;) {
        std::map<std::filesystem::path, std::vector<std::pair<uint64_t, std::shared_ptr<Watch>>>> byStore;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_watches.empty()) {
                // Cleared under the lock: a thread started after this one may use them at once.
                updateFileWatches({});
                m_running = false;
                m_thread = std::thread::id();
                return;
            }
            for (auto& [id, watch] : m_watches) byStore[watch->storeFile()].emplace_back(id, watch);
        }
        std::vector<std::filesystem::path> files;
        for (auto& entry : byStore) files.push_back(entry.first);
        updateFileWatches(files);
        // The file watches are in place before the logs are read, so no change falls between the two.
        for (auto& [file, watches] : byStore) reviewStore(file, watches);
        waitForActivity();
    }
}

void Notifier::updateFileWatches(const std::vector<std::filesystem::path>& files) {
    for (auto it = m_fileWatches.begin(); it != m_fileWatches.end();) {
        if (std::find(files.begin(), files.end(), it->first) != files.end()) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(m_inotify, it->second);
        it = m_fileWatches.erase(it);
    }
    for (auto it = m_readers.begin(); it != m_readers.end();) {
        if (std::find(files.begin(), files.end(), it->first) == files.end())
            it = m_readers.erase(it);
        else
            ++it;
    }
    m_wantedFileCount = files.size();
    if (m_inotify < 0) return;
    for (const auto& file : files) {
        if (m_fileWatches.count(file)) continue;
        int wd = ::inotify_add_watch(m_inotify, RegistryStore::signalFile(file).c_str(), IN_MODIFY);
        if (wd >= 0) m_fileWatches[file] = wd;  // a missing file is tried again on the next round
    }
}

void Notifier::reviewStore(const std::filesystem::path& file,
                           std::vector<std::pair<uint64_t, std::shared_ptr<Watch>>>& watches) {
    auto& reader = m_readers[file];
    if (!reader) {
        LONG error = ERROR_SUCCESS;
        reader = RegistryStore::openFile(file, error);
        if (!reader) return;
    }
    int64_t from = watches.front().second->m_seenUpTo;
    for (auto& entry : watches) from = std::min(from, entry.second->m_seenUpTo);
    std::vector<ChangeRecord> records;
    if (reader->changesSince(from, records) != ERROR_SUCCESS || records.empty()) return;

    for (auto& [id, watch] : watches) {
        const int64_t seenUpTo = watch->m_seenUpTo;
        auto first = std::find_if(records.begin(), records.end(),
                                  [seenUpTo](const ChangeRecord& r) { return r.seq > seenUpTo; });
        if (first == records.end()) continue;
        bool missedSome = first->seq > watch->m_seenUpTo + 1;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (!m_watches.count(id)) continue;
            m_reviewing = id;
        }
        bool keep = watch->review(std::span<const ChangeRecord>(&*first, records.end() - first), missedSome, *reader);
        watch->m_seenUpTo = records.back().seq;
        std::lock_guard<std::mutex> g(m_lock);
        m_reviewing = 0;
        m_reviewDone.notify_all();
        if (!keep) m_watches.erase(id);
    }
}

void Notifier::waitForActivity() {
    pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
    nfds_t count = m_inotify >= 0 ? 2 : 1;
    const int timeoutMs = m_inotify < 0                              ? kPlainPollMs
                          : m_fileWatches.size() < m_wantedFileCount ? kUnwatchedFilePollMs
                                                                     : kSafetyPollMs;
    ::poll(fds, count, timeoutMs);
    drain(m_wake);
    readFileEvents();
}

void Notifier::readFileEvents() {
    if (m_inotify < 0) return;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(m_inotify, buffer, sizeof buffer)) > 0;) {
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // The kernel dropped the watch (its file was deleted and let go): the next round watches whatever file
            // the path names then, and looks each second until there is one.
            if (event->mask & IN_IGNORED)
                std::erase_if(m_fileWatches, [&](const auto& watch) { return watch.second == event->wd; });
            at += sizeof(inotify_event) + event->len;
        }
    }
}

}  // namespace plat::reg
