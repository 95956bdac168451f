// The wake-up of blocked network calls.
#include "CancelToken.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace plat::inet {

CancelToken::CancelToken() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CancelToken::~CancelToken() {
    if (m_fd >= 0) ::close(m_fd);
}

void CancelToken::cancel() {
    if (m_cancelled.exchange(true)) return;
    uint64_t one = 1;
    if (m_fd >= 0) (void)!::write(m_fd, &one, sizeof one);
}

}  // namespace plat::inet
