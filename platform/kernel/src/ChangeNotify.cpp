// Folder change notifications over inotify. Each notification owns a small watcher thread that sleeps in poll()
// until the kernel reports a change or the last handle closes; a change that the filter names signals the
// handle through the shared wait mechanism and, when asked for, is kept as a FILE_NOTIFY_INFORMATION record.
#include "FileInternal.h"
#include "plat/DeviceRoot.h"
#include "plat/Errors.h"
#include "plat/LastError.h"

#include <cstring>
#include <deque>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace plat::files;

namespace plat::files {
namespace {

constexpr DWORD kNameFilters = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
constexpr DWORD kContentFilters = FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE;
// Attribute, time and security changes all reach Linux as IN_ATTRIB (the layer's side data is an attribute too).
constexpr DWORD kMetadataFilters = FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY |
                                   FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                   FILE_NOTIFY_CHANGE_LAST_ACCESS;
constexpr DWORD kAllFilters = kNameFilters | kContentFilters | kMetadataFilters | FILE_NOTIFY_CHANGE_CEGETINFO;
// Records beyond this many bytes are dropped; the handle is still signalled, as when the original's buffer overflows.
constexpr size_t kRecordLimit = 64 * 1024;
constexpr size_t kRecordHeader = offsetof(FILE_NOTIFY_INFORMATION, FileName);

struct Record {
    DWORD action;
    wstring name;
    size_t size() const { return (kRecordHeader + name.size() * sizeof(WCHAR) + 3) & ~size_t(3); }
};

struct Watch {
    fs::path host;
    wstring prefix;  // the folder's path below the watched folder, with a trailing '\'; empty for the folder itself
};

class ChangeNotification : public WaitableObject {
public:
    ChangeNotification(bool subtree, DWORD filter) : m_subtree(subtree), m_filter(filter) {}
    ~ChangeNotification() override {
        stop();
        if (m_inotify >= 0) ::close(m_inotify);
        if (m_wake >= 0) ::close(m_wake);
    }

    DWORD start(const fs::path& folder) {
        m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        m_wake = ::eventfd(0, EFD_CLOEXEC);
        if (m_inotify < 0 || m_wake < 0) return errorFromErrno(errno);
        m_atDeviceRoot = folder == deviceRoot();
        {
            std::lock_guard<std::mutex> g(m_lock);
            bool announced = false;
            if (!addWatches(folder, wstring(), false, announced)) return errorFromErrno(errno);
        }
        m_thread = std::thread([this] { run(); });
        return ERROR_SUCCESS;
    }

    void onHandleClosed(bool lastHandle) override {
        if (lastHandle) stop();
    }

    bool isSignalledFor(DWORD) const override { return m_signalled; }
    // A satisfied wait leaves the handle signalled; only FindNextChangeNotification asks for the next change.
    Take takeFor(DWORD) override { return Take::Acquired; }

    void rearm() {
        std::lock_guard<std::mutex> g(kernelMutex());
        m_signalled = m_changedSinceSignal;
        m_changedSinceSignal = false;
    }

    BOOL takeRecords(LPVOID buffer, DWORD bufferLength, LPDWORD bytesReturned, LPDWORD bytesAvailable) {
        std::lock_guard<std::mutex> g(m_lock);
        DWORD written = 0;
        auto* out = static_cast<BYTE*>(buffer);
        FILE_NOTIFY_INFORMATION* previous = nullptr;
        while (buffer && !m_records.empty() && written + m_records.front().size() <= bufferLength) {
            const Record& record = m_records.front();
            auto* info = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(out + written);
            std::memset(info, 0, record.size());
            info->Action = record.action;
            info->FileNameLength = static_cast<DWORD>(record.name.size() * sizeof(WCHAR));
            std::memcpy(info->FileName, record.name.data(), info->FileNameLength);
            if (previous) previous->NextEntryOffset = static_cast<DWORD>(reinterpret_cast<BYTE*>(info) -
                                                                         reinterpret_cast<BYTE*>(previous));
            previous = info;
            written += static_cast<DWORD>(record.size());
            m_recordBytes -= record.size();
            m_records.pop_front();
        }
        if (bytesReturned) *bytesReturned = written;
        if (bytesAvailable) *bytesAvailable = static_cast<DWORD>(m_recordBytes);
        if (buffer && bufferLength && written == 0 && !m_records.empty()) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        return TRUE;
    }

private:
    uint32_t eventMask() const {
        uint32_t mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
        if (m_subtree || (m_filter & kNameFilters)) mask |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        if (m_filter & kContentFilters) mask |= IN_MODIFY;
        if (m_filter & kMetadataFilters) mask |= IN_ATTRIB;
        if (m_filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) mask |= IN_ACCESS;
        return mask;
    }

    // Under m_lock: watches the folder and, for a subtree, every folder below it. False when the folder itself
    // cannot be watched (errno says why). With announce, what the folder already holds is reported as added: it
    // appeared in a new folder before the watch on that folder could see it.
    bool addWatches(const fs::path& folder, const wstring& prefix, bool announce, bool& changed) {
        int wd = ::inotify_add_watch(m_inotify, folder.c_str(), eventMask());
        if (wd < 0) return false;
        m_watches[wd] = Watch{folder, prefix};
        if (!m_subtree) return true;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            const std::string hostName = entry.path().filename().string();
            if (isHidden(folder, hostName)) continue;
            const bool isFolder = entry.is_directory(ec) && !entry.is_symlink(ec);
            const wstring name = prefix + fromUtf8(hostName);
            if (announce && (m_filter & (isFolder ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME))) {
                queueRecord(Record{FILE_ACTION_ADDED, name});
                changed = true;
            }
            if (isFolder) addWatches(entry.path(), name + u'\\', announce, changed);
        }
        return true;
    }

    bool isHidden(const fs::path& folder, std::string_view name) const {
        return name == ".plat" && folder == deviceRoot();
    }

    void stop() {
        if (!m_thread.joinable()) return;
        const uint64_t one = 1;
        while (::write(m_wake, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }

    void run() {
        alignas(inotify_event) char buffer[16 * 1024];
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents) return;
            ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
            if (n > 0) handleBatch(buffer, static_cast<size_t>(n));
        }
    }

    void handleBatch(const char* buffer, size_t length) {
        std::vector<const inotify_event*> events;
        for (size_t at = 0; at + sizeof(inotify_event) <= length;) {
            auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            events.push_back(event);
            at += sizeof(inotify_event) + event->len;
        }
        bool changed = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (const auto* event : events) changed |= handleEvent(*event, events);
        }
        if (changed) signal();
    }

    // Under m_lock: true when the event is a change the filter names.
    bool handleEvent(const inotify_event& event, const std::vector<const inotify_event*>& batch) {
        if (event.mask & IN_Q_OVERFLOW) return true;
        auto watch = m_watches.find(event.wd);
        if (watch == m_watches.end()) return false;
        if (event.mask & IN_IGNORED) {
            m_watches.erase(watch);
            return false;
        }
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return watch->second.prefix.empty();
        const std::string hostName = event.len ? event.name : "";
        if (hostName.empty() || (watch->second.prefix.empty() && m_atDeviceRoot && hostName == ".plat")) return false;

        // Copies: the watch map may change below.
        const fs::path folder = watch->second.host;
        const wstring name = watch->second.prefix + fromUtf8(hostName);
        bool changed = false;
        if (const DWORD action = actionFor(event, batch)) {
            queueRecord(Record{action, name});
            changed = true;
        }
        if (m_subtree && (event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)))
            addWatches(folder / hostName, name + u'\\', true, changed);
        return changed;
    }

    // The action the event stands for, or 0 when the filter does not ask for it.
    DWORD actionFor(const inotify_event& event, const std::vector<const inotify_event*>& batch) const {
        const DWORD nameFilter = (event.mask & IN_ISDIR) ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME;
        auto pairedWith = [&](uint32_t otherKind) {
            for (const auto* other : batch)
                if ((other->mask & otherKind) && other->cookie == event.cookie) return true;
            return false;
        };
        if (event.mask & IN_CREATE) return (m_filter & nameFilter) ? FILE_ACTION_ADDED : 0;
        if (event.mask & IN_DELETE) return (m_filter & nameFilter) ? FILE_ACTION_REMOVED : 0;
        if (event.mask & IN_MOVED_FROM) {
            if (!(m_filter & nameFilter)) return 0;
            return pairedWith(IN_MOVED_TO) ? FILE_ACTION_RENAMED_OLD_NAME : FILE_ACTION_REMOVED;
        }
        if (event.mask & IN_MOVED_TO) {
            if (!(m_filter & nameFilter)) return 0;
            return pairedWith(IN_MOVED_FROM) ? FILE_ACTION_RENAMED_NEW_NAME : FILE_ACTION_ADDED;
        }
        if (event.mask & IN_MODIFY) return (m_filter & kContentFilters) ? FILE_ACTION_MODIFIED : 0;
        if (event.mask & IN_ATTRIB) return (m_filter & kMetadataFilters) ? FILE_ACTION_MODIFIED : 0;
        if (event.mask & IN_ACCESS) return (m_filter & FILE_NOTIFY_CHANGE_LAST_ACCESS) ? FILE_ACTION_MODIFIED : 0;
        return 0;
    }

    // Under m_lock.
    void queueRecord(Record record) {
        if (!(m_filter & FILE_NOTIFY_CHANGE_CEGETINFO) || m_recordBytes + record.size() > kRecordLimit) return;
        m_recordBytes += record.size();
        m_records.push_back(std::move(record));
    }

    void signal() {
        std::lock_guard<std::mutex> g(kernelMutex());
        if (m_signalled) {
            m_changedSinceSignal = true;
            return;
        }
        m_signalled = true;
        stateChanged();
    }

    const bool m_subtree;
    const DWORD m_filter;
    int m_inotify = -1;         // set before the thread starts
    int m_wake = -1;            // set before the thread starts; written once to stop the thread
    bool m_atDeviceRoot = false;  // set before the thread starts
    std::thread m_thread;
    std::mutex m_lock;                 // guards m_watches, m_records and m_recordBytes
    std::map<int, Watch> m_watches;    // under m_lock
    std::deque<Record> m_records;      // under m_lock
    size_t m_recordBytes = 0;          // under m_lock
    bool m_signalled = false;          // under kernelMutex()
    bool m_changedSinceSignal = false;  // under kernelMutex()
};

}  // namespace
}  // namespace plat::files

HANDLE FindFirstChangeNotificationW(LPCWSTR pathName, BOOL watchSubtree, DWORD notifyFilter) {
    DWORD error = ERROR_SUCCESS;
    ResolvedPath resolved;
    struct stat st;
    if (!pathName || (notifyFilter & ~kAllFilters) || !(notifyFilter & ~FILE_NOTIFY_CHANGE_CEGETINFO))
        error = ERROR_INVALID_PARAMETER;
    if (!error) error = resolvePath(plat::view(pathName), NameUse::Plain, resolved);
    if (!error) error = statEntry(resolved, st);
    if (!error && !S_ISDIR(st.st_mode)) error = ERROR_DIRECTORY;
    auto notification = std::make_shared<ChangeNotification>(watchSubtree != FALSE, notifyFilter);
    if (!error) error = notification->start(resolved.host);
    if (error) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return plat::insertHandle(std::move(notification));
}

BOOL FindNextChangeNotification(HANDLE changeHandle) {
    auto notification = plat::lookupHandleAs<ChangeNotification>(changeHandle);
    if (!notification) return FALSE;
    notification->rearm();
    return TRUE;
}

BOOL FindCloseChangeNotification(HANDLE changeHandle) {
    if (!plat::lookupHandleAs<ChangeNotification>(changeHandle)) return FALSE;
    return CloseHandle(changeHandle);
}

BOOL CeGetFileNotificationInfo(HANDLE changeHandle, DWORD, LPVOID buffer, DWORD bufferLength, LPDWORD bytesReturned,
                               LPDWORD bytesAvailable) {
    auto notification = plat::lookupHandleAs<ChangeNotification>(changeHandle);
    if (!notification) return FALSE;
    return notification->takeRecords(buffer, bufferLength, bytesReturned, bytesAvailable);
}
