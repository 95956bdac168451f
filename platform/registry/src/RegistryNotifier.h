// The process's one watcher thread: it follows the change log of every store that someone watches and tells
// the registrations that a change concerns.
#pragma once

#include "RegistryStore.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

namespace plat::reg {

// One registration. The notifier calls review() on its own thread, never for a registration that was removed.
class Watch {
public:
    Watch(std::filesystem::path storeFile, const void* owner, int64_t seenUpTo)
        : m_storeFile(std::move(storeFile)), m_owner(owner), m_seenUpTo(seenUpTo) {}
    virtual ~Watch() = default;

    // The changes after the last look (missedSome: older changes were dropped from the log before this
    // registration saw them). Returns false when the registration has done its work and ends.
    virtual bool review(std::span<const ChangeRecord> changes, bool missedSome, RegistryStore& reader) = 0;
    // The registration ended before it fired (its key closed, or it was cancelled).
    virtual void ended() {}

    const std::filesystem::path& storeFile() const { return m_storeFile; }
    const void* owner() const { return m_owner; }
    // The registration was removed, perhaps by the notification that review() is delivering right now.
    bool removed() const { return m_removed.load(); }

private:
    friend class Notifier;
    const std::filesystem::path m_storeFile;
    const void* const m_owner;  // the key object whose last handle ends it, or null
    int64_t m_seenUpTo;          // the notifier thread's after add()
    std::atomic<bool> m_removed{false};
};

class Notifier {
public:
    static Notifier& instance();

    uint64_t add(std::shared_ptr<Watch> watch);
    // Ends a registration. Once it returns, the registration's review() is not running and will not run,
    // unless it is called from inside that review() itself.
    void remove(uint64_t id);
    void removeOwnedBy(const void* owner);
    static void removeOwnedByIfAny(const void* owner);

private:
    Notifier();
    void run();
    void ensureThread();
    void reviewStore(const std::filesystem::path& file, std::vector<std::pair<uint64_t, std::shared_ptr<Watch>>>& watches);
    void updateFileWatches(const std::vector<std::filesystem::path>& files);
    void waitForActivity();
    // Reads what inotify reported; a signal file's watch that no longer follows the file is forgotten.
    void readFileEvents();
    void endWatch(uint64_t id, std::unique_lock<std::mutex>& lock);

    std::mutex m_lock;  // guards m_watches, m_nextId, m_running, m_reviewing and m_thread
    std::condition_variable m_reviewDone;
    std::map<uint64_t, std::shared_ptr<Watch>> m_watches;
    uint64_t m_nextId = 1;
    bool m_running = false;
    uint64_t m_reviewing = 0;  // the registration whose review() runs now
    std::thread::id m_thread;

    // The notifier thread's own: a reading connection per store and the inotify watch per signal file.
    std::map<std::filesystem::path, std::unique_ptr<RegistryStore>> m_readers;
    std::map<std::filesystem::path, int> m_fileWatches;
    size_t m_wantedFileCount = 0;  // the signal files the watches should cover
    const int m_inotify;  // -1 when inotify is unavailable: the thread then polls
    const int m_wake;     // eventfd that add() and remove() write to
};

}  // namespace plat::reg
