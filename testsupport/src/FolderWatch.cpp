// A folder's touched entries through inotify, read without blocking.
#include "testsupport/FolderWatch.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace testsupport {

// Collects the names of entries touched in a folder. The constructor registers an inotify watch,
// the kernel queues events from then on, and Touched() drains that queue. Each call therefore
// returns what came since the previous one, with a name repeated for every event it had.
FolderWatch::FolderWatch(const std::filesystem::path& folder) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(m_fd, 0) << std::strerror(errno);
    constexpr uint32_t kAnyTouch = IN_CREATE | IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_DELETE | IN_ATTRIB;
    EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), kAnyTouch), 0) << folder << ": " << std::strerror(errno);
}

FolderWatch::~FolderWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

std::vector<std::string> FolderWatch::Touched() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so an empty queue ends the loop with -1 rather than a
        // wait.
        if (got <= 0) break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            names.emplace_back(event->len ? event->name : "");
            // Records vary in length: len counts the name with its padding, so the next record
            // starts right after it.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return names;
}

}  // namespace testsupport
