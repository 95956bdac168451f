// The install lock: an flock on a file of the layer's run-time folder of the device root, which the kernel lets go
// when the holder dies, so that a killed install never keeps the next one out.
#include "DeviceLock.h"

#include "plat/DeviceRoot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace cabinstall {

DeviceLock::~DeviceLock() {
    if (m_fd >= 0) ::close(m_fd);
}

bool DeviceLock::take() {
    const auto folder = plat::runtimeFolder();
    if (!folder.empty())
        m_fd = ::open((folder / "cabinstall.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        std::fprintf(stderr, "cabinstall: the device's install lock cannot be had (%s); nothing was changed\n",
                     folder.empty() ? "the layer's run-time folder is refused" : std::strerror(errno));
        return false;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) {
        std::printf("another install or removal is running on this device; waiting for it to end\n");
        std::fflush(stdout);
    }
    int taken = -1;
    while ((taken = ::flock(m_fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (taken == 0) return true;
    std::fprintf(stderr, "cabinstall: the device's install lock cannot be had (%s); nothing was changed\n",
                 std::strerror(errno));
    return false;
}

}  // namespace cabinstall
