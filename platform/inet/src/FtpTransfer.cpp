// FTP data connections (passive connect, active accept from the control peer only) and the handles that read
// a transfer or hold the rest of a listing.
#include "FtpConnection.h"

#include "plat/Tick.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat::inet {
namespace {

// Waits until fd is ready for events: 0, ERROR_INTERNET_OPERATION_CANCELLED or ERROR_INTERNET_TIMEOUT.
DWORD waitReady(int fd, short events, const CancelToken& cancel, uint64_t deadline) {
    for (;;) {
        if (cancel.cancelled()) return ERROR_INTERNET_OPERATION_CANCELLED;
        int waitMs = -1;
        if (deadline != UINT64_MAX) {
            uint64_t now = tickCount64();
            if (now >= deadline) return ERROR_INTERNET_TIMEOUT;
            waitMs = static_cast<int>(std::min<uint64_t>(deadline - now, 1u << 30));
        }
        pollfd fds[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
        int ready = ::poll(fds, cancel.fd() >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno != EINTR) return ERROR_INTERNET_INTERNAL_ERROR;
        if (cancel.cancelled()) return ERROR_INTERNET_OPERATION_CANCELLED;
        if (ready > 0 && fds[0].revents) return 0;
    }
}

uint64_t deadlineOf(DWORD timeoutMs) {
    return timeoutMs == 0 || timeoutMs == INFINITE ? UINT64_MAX : tickCount64() + timeoutMs;
}

socklen_t lengthOf(const sockaddr_storage& address) {
    return address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    }
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

}  // namespace

// ---- data sockets ----

FtpDataSocket::~FtpDataSocket() { ::close(m_fd); }

DWORD FtpDataSocket::connect(const sockaddr_storage& address, const CancelToken& cancel, DWORD timeoutMs,
                             std::unique_ptr<FtpDataSocket>* out) {
    int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_INTERNET_CANNOT_CONNECT;
    auto socket = std::make_unique<FtpDataSocket>(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), lengthOf(address)) != 0 && errno != EINPROGRESS) {
        return ERROR_INTERNET_CANNOT_CONNECT;
    }
    if (DWORD error = waitReady(fd, POLLOUT, cancel, deadlineOf(timeoutMs))) return error;
    int result = 0;
    socklen_t length = sizeof result;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0 || result != 0) {
        return ERROR_INTERNET_CANNOT_CONNECT;
    }
    *out = std::move(socket);
    return 0;
}

DWORD FtpDataSocket::receive(void* buffer, size_t capacity, size_t* received, const CancelToken& cancel,
                             DWORD timeoutMs) {
    *received = 0;
    uint64_t deadline = deadlineOf(timeoutMs);
    for (;;) {
        ssize_t n = ::recv(m_fd, buffer, capacity, MSG_DONTWAIT);
        if (n >= 0) {
            *received = static_cast<size_t>(n);
            return 0;
        }
        if (errno == ECONNRESET) return ERROR_INTERNET_CONNECTION_RESET;
        if (errno != EAGAIN && errno != EINTR) return ERROR_INTERNET_CONNECTION_ABORTED;
        if (DWORD error = waitReady(m_fd, POLLIN, cancel, deadline)) return error;
    }
}

bool FtpDataSocket::holdsBytes() const {
    int waiting = 0;
    return ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

FtpListener::~FtpListener() { ::close(m_fd); }

DWORD FtpListener::open(const sockaddr_storage& local, std::unique_ptr<FtpListener>* out) {
    int fd = ::socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_INTERNET_CANNOT_CONNECT;
    sockaddr_storage address = local;
    if (address.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in&>(address).sin_port = 0;
    } else {
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = 0;
    }
    socklen_t length = lengthOf(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return ERROR_INTERNET_CANNOT_CONNECT;
    }
    out->reset(new FtpListener(fd, address));
    return 0;
}

DWORD FtpListener::accept(const sockaddr_storage& peer, const CancelToken& cancel, DWORD timeoutMs,
                          std::unique_ptr<FtpDataSocket>* out) {
    uint64_t deadline = deadlineOf(timeoutMs);
    for (;;) {
        if (DWORD error = waitReady(m_fd, POLLIN, cancel, deadline)) return error;
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (!sameHost(from, peer)) {
            ::close(fd);
            continue;
        }
        *out = std::make_unique<FtpDataSocket>(fd);
        return 0;
    }
}

// ---- handles ----

FtpTransferHandle::FtpTransferHandle(const std::shared_ptr<FtpConnection>& connection,
                                     std::unique_ptr<FtpDataSocket> data, DWORD_PTR context, uint64_t size,
                                     bool sizeKnown)
    : InetHandle(INTERNET_HANDLE_TYPE_FTP_FILE, connection, context),
      m_connection(connection),
      m_data(std::move(data)),
      m_size(size),
      m_sizeKnown(sizeKnown) {}

DWORD FtpTransferHandle::readData(LPVOID buffer, DWORD size, LPDWORD read) {
    std::lock_guard<std::mutex> hold(m_readLock);
    *read = 0;
    if (closed()) return ERROR_INTERNET_OPERATION_CANCELLED;
    if (!m_data) return 0;
    size_t received = 0;
    DWORD error = m_data->receive(buffer, size, &received, cancelToken(), options().dataReceiveTimeoutMs);
    if (error) {
        m_data.reset();
        m_finished = true;
        m_connection->abandonTransfer();
        return error;
    }
    if (received > 0) {
        *read = static_cast<DWORD>(received);
        return 0;
    }
    // The end of the data: only a positive final reply makes it a complete transfer.
    m_data.reset();
    m_finished = true;
    FtpReply final;
    return m_connection->finishTransfer(final);
}

void FtpTransferHandle::onClosing() {
    if (!m_finished.exchange(true)) m_connection->abandonTransfer();
}

FtpFindHandle::FtpFindHandle(const std::shared_ptr<FtpConnection>& connection,
                             std::vector<WIN32_FIND_DATAW> entries, DWORD_PTR context)
    : InetHandle(INTERNET_HANDLE_TYPE_FTP_FIND, connection, context), m_entries(std::move(entries)) {}

DWORD FtpFindHandle::next(WIN32_FIND_DATAW& data) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_next >= m_entries.size()) return ERROR_NO_MORE_FILES;
    data = m_entries[m_next++];
    return 0;
}

}  // namespace plat::inet
