// Freezing a folder through its inode flags (FS_IOC_SETFLAGS) or its mode.
#include "testsupport/FrozenFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

// Makes a folder refuse new, removed and renamed entries until thaw(). Root is not stopped by mode
// bits, so it sets the immutable inode flag; other users cut the mode to read and search. m_held
// records whether that worked, and thaw() acts only then.
FrozenFolder::FrozenFolder(const fs::path& folder) : m_folder(folder) {
    if (::geteuid() == 0) {
        m_held = setImmutable(true);
    } else {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, ec);
        m_held = !ec;
    }
}

void FrozenFolder::thaw() {
    if (!m_held) return;
    // Cleared first, so a second thaw() does nothing.
    m_held = false;
    if (::geteuid() == 0) {
        setImmutable(false);
    } else {
        std::error_code ec;
        fs::permissions(m_folder, fs::perms::owner_all, ec);
    }
}

bool FrozenFolder::setImmutable(bool on) const {
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // The other flags are written back as they were read.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return done;
}

}  // namespace testsupport
