// Case-insensitive look-ups of host names without listing the folder each time: the folders looked in lately are
// kept as sets of names by folded form, and the kernel's change events (inotify) keep them current, whoever
// changes the folder. Where inotify is not available a look-up lists the folder.
#include "FolderNames.h"

#include "plat/CaseFold.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

namespace fs = std::filesystem;

namespace plat::files {
namespace {

// Folders kept at once; the one unused longest goes first.
constexpr size_t kMaxFolders = 64;
constexpr uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                              IN_ONLYDIR;
// The folder itself is gone, moved, or no longer watched: what is kept of it no longer holds.
constexpr uint32_t kFolderEnded = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

using NameSet = std::set<std::string>;  // host names with one folded form, in byte order

// Every name in folder by folded form; nothing when the folder cannot be read.
std::optional<std::unordered_map<wstring, NameSet>> listFolder(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::unordered_map<wstring, NameSet> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names[foldCase(fromUtf8(name))].emplace(name);
    }
    ::closedir(dir);
    return names;
}

std::string firstOf(const std::unordered_map<wstring, NameSet>& names, wstring_view name) {
    const auto found = names.find(foldCase(name));
    return found == names.end() || found->second.empty() ? std::string() : *found->second.begin();
}

class FolderNames {
public:
    FolderNames() : m_events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

    // st: the folder's stat() taken at the time of the call.
    std::string find(const fs::path& folder, const struct stat& st, wstring_view name) {
        std::lock_guard hold(m_lock);
        if (m_events < 0) return listed(folder, name);
        applyEvents();
        Folder* kept = keptFolder(folder, st);
        if (!kept) return listed(folder, name);
        kept->lastUse = ++m_uses;
        return firstOf(kept->names, name);
    }

private:
    struct Folder {
        int watch = -1;
        dev_t device = 0;
        ino_t inode = 0;
        uint64_t lastUse = 0;
        std::unordered_map<wstring, NameSet> names;
    };

    static std::string listed(const fs::path& folder, wstring_view name) {
        const auto names = listFolder(folder);
        return names ? firstOf(*names, name) : std::string();
    }

    // The kept names of the folder at this path, watched from before they were listed; null when it cannot be
    // watched (the caller lists it).
    Folder* keptFolder(const fs::path& folder, const struct stat& st) {
        const auto found = m_folders.find(folder.native());
        if (found != m_folders.end() && found->second.device == st.st_dev && found->second.inode == st.st_ino)
            return &found->second;
        if (found != m_folders.end()) forget(found, true);
        if (m_folders.size() >= kMaxFolders) forgetLeastUsed();
        const int watch = ::inotify_add_watch(m_events, folder.c_str(), kWatched);
        if (watch < 0) return nullptr;
        // The same folder under another path shares the watch: one of them is kept.
        if (const auto other = m_byWatch.find(watch); other != m_byWatch.end()) forget(m_folders.find(other->second), false);
        auto names = listFolder(folder);
        if (!names) {
            ::inotify_rm_watch(m_events, watch);
            return nullptr;
        }
        Folder& kept = m_folders[folder.native()];
        kept = Folder{watch, st.st_dev, st.st_ino, 0, std::move(*names)};
        m_byWatch[watch] = folder.native();
        return &kept;
    }

    void forget(std::unordered_map<std::string, Folder>::iterator folder, bool unwatch) {
        if (folder == m_folders.end()) return;
        if (unwatch) ::inotify_rm_watch(m_events, folder->second.watch);
        m_byWatch.erase(folder->second.watch);
        m_folders.erase(folder);
    }

    void forgetLeastUsed() {
        auto oldest = m_folders.begin();
        for (auto it = m_folders.begin(); it != m_folders.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        forget(oldest, true);
    }

    void forgetAll() {
        while (!m_folders.empty()) forget(m_folders.begin(), true);
    }

    // Every change queued since the last look; the kernel queues a change before the call that made it returns.
    void applyEvents() {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = ::read(m_events, buffer, sizeof buffer);
            if (got <= 0) break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                apply(*event);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void apply(const inotify_event& event) {
        // Changes were lost: nothing kept can be trusted.
        if (event.mask & IN_Q_OVERFLOW) return forgetAll();
        const auto path = m_byWatch.find(event.wd);
        if (path == m_byWatch.end()) return;
        const auto folder = m_folders.find(path->second);
        if (event.mask & kFolderEnded) return forget(folder, !(event.mask & IN_IGNORED));
        if (event.len == 0) return;
        const std::string name(event.name);
        NameSet& names = folder->second.names[foldCase(fromUtf8(name))];
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) names.insert(name);
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) names.erase(name);
    }

    std::mutex m_lock;  // everything below
    const int m_events;
    std::unordered_map<std::string, Folder> m_folders;  // by host path
    std::unordered_map<int, std::string> m_byWatch;     // watch -> host path
    uint64_t m_uses = 0;
};

// Never destroyed: look-ups may run on threads still going at the process's exit.
FolderNames& folderNames() {
    static auto* names = new FolderNames;
    return *names;
}

}  // namespace

std::string findEntryIgnoringCase(const fs::path& folder, wstring_view name) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {};
    return folderNames().find(folder, st, name);
}

std::string findEntryIgnoringCase(const fs::path& folder, const struct stat& folderStat, wstring_view name) {
    return folderNames().find(folder, folderStat, name);
}

}  // namespace plat::files
