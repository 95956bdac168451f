// The wake-up of blocked network calls.
#include "CancelToken.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat::inet {

namespace {

void signal(int fd) {
    const uint64_t one = 1;
    (void)!::write(fd, &one, sizeof one);
}

}  // namespace

CancelToken::~CancelToken() {
    const int fd = m_fd.load();
    if (fd >= 0) ::close(fd);
}

int CancelToken::fd() const {
    int current = m_fd.load();
    if (current != kNotMade) return current;
    const int made = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!m_fd.compare_exchange_strong(current, made)) {
        if (made >= 0) ::close(made);
        return current;
    }
    // A cancel that came before the eventfd was there had nothing to write to.
    if (made >= 0 && m_cancelled.load()) signal(made);
    return made;
}

void CancelToken::cancel() {
    if (m_cancelled.exchange(true)) return;
    const int fd = m_fd.load();
    if (fd >= 0) signal(fd);
}

}  // namespace plat::inet
